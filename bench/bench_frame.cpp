// Frame drawing cost on the window's thread, PALVO 70 (236 x 134 cells), run
// by hand: build/bench/bench_frame
//
// 1. Decode + colour + texture preparation per frame, as the frame view
//    does it (one colour table lookup per cell into one upload image),
//    against the per-cell design: one rectangle node per cell, recoloured
//    through an HSV colour every frame (kept here only, for comparison).
// 2. With the simulator's 1 ms per feature report, how long the window's
//    thread is blocked per frame when the transfer runs on the device's
//    reader thread.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtndevicereadframe.h"
#include "vtnframe.h"
#include "vtnframecolors.h"
#include "vtnsimframes.h"
#include "vtnsimhidbackend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSGSimpleRectNode>
#include <QSGTransformNode>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Passed to forProduct below; kCells must match that product's frame, since sampleFrames builds
// its frames with it.
constexpr int kProduct = 10; // PALVO 70
const QSize kCells(236, 134);

// Ten fingers on a diagonal: finger k starts at (8 + 9k, 20 + 6k), so finger 9 is at (89, 74).
std::shared_ptr<const VTNSimTouchScene> tenFingers()
{
    QVector<VTNSimSceneObject> fingers;
    for (int k = 0; k < 10; ++k) {
        VTNSimSceneObject finger;
        finger.name = QStringLiteral("f%1").arg(k);
        finger.start.x = {8.0 + 9 * k, true};
        finger.start.y = {20.0 + 6 * k, true};
        fingers.append(finger);
    }
    return std::make_shared<const VTNSimTouchScene>(fingers, 0);
}

// Frame k is the scene's contacts at time k * 30, painted in the 11650 x 6600 range with k as the
// last argument, and its bytes are copied as they are into the frame's grey buffer.
std::vector<VTNFrame> sampleFrames(int count)
{
    VTNSimFramePainter painter(kCells, QSize(11650, 6600), true, VTNSimFrameConfig());
    const auto scene = tenFingers();
    std::vector<VTNFrame> frames;
    for (int k = 0; k < count; ++k) {
        const QByteArray cells = painter.paint(scene->contactsAt(k * 30, QSize(11650, 6600)), true, 1, quint32(k));
        VTNFrame frame(kCells, 1);
        std::memcpy(frame.dataGray(), cells.constData(), std::size_t(cells.size()));
        frames.push_back(frame);
    }
    return frames;
}

// Microseconds per frame: the view's path.
double textureDesign(const std::vector<VTNFrame>& frames, int rounds)
{
    QElapsedTimer timer;
    timer.start();
    // check ties the result to every converted image; it only grows, so the time is returned
    // unchanged.
    qint64 check = 0;
    int shift = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const VTNFrame& frame : frames) {
            const QImage image = VTNFrameColors::frameImage(frame);                   // decode (controller)
            // shift goes in by pointer on every call, so the same value is carried from frame to
            // frame.
            const QImage eight = VTNFrameColors::eightBit(image, 1, &shift);          // Kesto column
            const QImage colors = VTNFrameColors::colored(eight, VTNFrameColors::Heat); // one table lookup a cell
            // What the texture upload takes as it is (no conversion).
            const QImage upload = colors.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            check += upload.constBits()[upload.sizeInBytes() / 2];
        }
    }
    // Microseconds per frame: total ns / 1000 over rounds times frames, for example 25 rounds of
    // 20 frames gives 500 frames.
    const double us = timer.nsecsElapsed() / 1000.0 / (rounds * int(frames.size()));
    return check >= 0 ? us : -1;
}

// Microseconds per frame: one rectangle node per cell, recoloured.
double nodeDesign(const std::vector<VTNFrame>& frames, int rounds, double* buildMs)
{
    // One column fewer than the frame: node x shows image column x + 1, so column 0 is never drawn
    // (235 x 134 = 31,490 nodes).
    const int w = kCells.width() - 1;
    const int h = kCells.height();
    QElapsedTimer build;
    build.start();
    // Appended nodes keep the default OwnedByParent flag, so root deletes them all when it leaves
    // scope.
    QSGTransformNode root;
    std::vector<QSGSimpleRectNode*> cells;
    cells.reserve(std::size_t(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto* node = new QSGSimpleRectNode(QRectF(x, y, 1, 1), Qt::black);
            root.appendChildNode(node);
            cells.push_back(node);
        }
    }
    *buildMs = build.nsecsElapsed() / 1e6;

    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        for (const VTNFrame& frame : frames) {
            const QImage image = VTNFrameColors::frameImage(frame);
            for (int y = 0; y < h; ++y) {
                const uchar* line = image.constScanLine(y);
                for (int x = 0; x < w; ++x) {
                    const int v = line[x + 1];
                    // Hue is 100 - v for values up to 100 and 0 above, so 30 gives hue 70 and 140
                    // gives red.
                    cells[std::size_t(y * w + x)]->setColor(QColor::fromHsv(v > 100 ? 0 : 100 - v, 170, 150, 255));
                }
            }
        }
    }
    return timer.nsecsElapsed() / 1000.0 / (rounds * int(frames.size()));
}

// Times on the window's thread per frame; frames counts only frames that arrived through
// frameReady.
struct Blocking
{
    double guiUsPerFrame = 0;  // readFrame() plus the frame's handling
    double maxGuiUs = 0;
    double wallMsPerFrame = 0; // request to frame on the window's thread
    double requestUs = 0;      // readFrame() itself
    double medianUs = 0;
    int frames = 0;
};

// A simulated controller with 1 ms per feature report; the last interface the opener accepts is
// used, and if none is found, all zeros are returned.
Blocking guiBlocking(int count)
{
    VTNSimHidBackend backend;
    auto controller = backend.addController(VTNSimControllerConfig::forProduct(kProduct));
    VTNSimFrameConfig config;
    config.latencyMs = 1;
    VTNSimFrames::install(*controller, tenFingers(), nullptr, config);
    std::unique_ptr<VTNDeviceHID> device;
    for (const VTNHidInterfaceInfo& info : backend.enumerate()) {
        if (VTNDeviceOpener::acceptsHidInterface(info))
            device = VTNDeviceOpener::openHid(backend, info);
    }
    Blocking result;
    if (!device)
        return result;
    // Through the private data the device is marked valid, and its reader is made threaded, so
    // readFrame only queues the transfer.
    device->d_func()->valid = true;
    device->d_func()->reader.setThreaded(true);
    VTNDeviceReadFrame reader(device.get());
    reader.setFrameType(VTNDeviceReadFrame::Normal);

    QEventLoop loop;
    QElapsedTimer gui;
    qint64 guiNs = 0;
    qint64 maxNs = 0;
    qint64 handlerNs = 0;
    qint64 requestNsTotal = 0;
    std::vector<qint64> each;
    int shift = 0;
    // Times the controller's and view's handling of the arrived frame; the 1 for a null image
    // makes the result depend on colors.
    QObject::connect(&reader, &VTNDeviceReadFrame::frameReady, &loop, [&](VTNFrame* frame) {
        gui.start();
        // What the controller and the view do with it.
        const QImage colors = VTNFrameColors::colored(
            VTNFrameColors::eightBit(VTNFrameColors::frameImage(*frame), 1, &shift), VTNFrameColors::Heat);
        handlerNs = gui.nsecsElapsed() + (colors.isNull() ? 1 : 0);
        ++result.frames;
        loop.quit();
    });
    QElapsedTimer wall;
    wall.start();
    // Per frame: readFrame's own time, then a nested loop until frameReady quits it or 2 s pass,
    // in which case handlerNs stays 0.
    for (int k = 0; k < count; ++k) {
        gui.start();
        reader.readFrame();
        const qint64 requestNs = gui.nsecsElapsed();
        handlerNs = 0;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        guiNs += requestNs + handlerNs;
        requestNsTotal += requestNs;
        each.push_back(requestNs + handlerNs);
        maxNs = qMax(maxNs, requestNs + handlerNs);
    }
    if (result.frames > 0) {
        result.guiUsPerFrame = guiNs / 1000.0 / result.frames;
        result.maxGuiUs = maxNs / 1000.0;
        result.wallMsPerFrame = wall.nsecsElapsed() / 1e6 / result.frames;
        result.requestUs = requestNsTotal / 1000.0 / result.frames;
        std::sort(each.begin(), each.end());
        // The median is the middle of the sorted times: index 30 of 60.
        result.medianUs = each[each.size() / 2] / 1000.0;
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform unless the caller chose one, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const std::vector<VTNFrame> frames = sampleFrames(20);
    // 25 rounds for the texture path (500 frames) against 3 for the node path (60 frames).
    const double texture = textureDesign(frames, 25);
    double buildMs = 0;
    const double nodes = nodeDesign(frames, 3, &buildMs);
    std::printf("PALVO 70 frame (236 x 134 cells), decode + colour + texture preparation:\n");
    std::printf("  one texture, 256-colour table: %8.1f us per frame\n", texture);
    std::printf("  one node per cell (recolour):  %8.1f us per frame (+ %.1f ms to build the nodes)\n", nodes,
                buildMs);
    // The speed-up is the node path's time divided by the texture path's.
    std::printf("  speed-up: %.1fx  (goal: at most 2000 us, at least 10x)\n", nodes / texture);

    const Blocking blocking = guiBlocking(60);
    std::printf("Frames read with 1 ms per transfer (\"frirf\" and 8 reports a frame) on the reader thread:\n");
    std::printf("  window's thread blocked: %.1f us per frame on average, median %.1f us, %.1f us at most\n"
                "  (goal: at most 1000 us; the largest is a scheduling hiccup of the loaded machine, if any)\n",
                blocking.guiUsPerFrame, blocking.medianUs, blocking.maxGuiUs);
    std::printf("  of which readFrame() itself: %.1f us on average\n", blocking.requestUs);
    std::printf("  from request to frame: %.1f ms per frame (%d frames)\n", blocking.wallMsPerFrame, blocking.frames);
    return 0;
}
