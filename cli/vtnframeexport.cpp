/*
 * Implements the frame command: it checks the output suffix, finds the HID controller, switches
 * its frame reader to raw or normal frames, gathers `count` frames through a local event loop and
 * writes them either as one CSV file or as one scaled, heat-coloured PNG per frame. The helpers
 * name the numbered PNG files, turn one frame into CSV text and write through QSaveFile, so the
 * target is only replaced when the whole write commits. Every failure prints a message and returns
 * a VTNCli code.
 */
#include "vtnframeexport.h"

#include "vtncli.h"
#include "vtnclicontroller.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtndevicereadframe.h"
#include "vtnframe.h"
#include "vtnframecolors.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// With one frame the path is used as given; otherwise the 1-based number goes before the complete
// suffix, e.g. "out.png" with k 0 gives "out-1.png", and "a.b.png" gives "a-1.b.png".
QString numbered(const QString& path, int k, int count)
{
    if (count == 1)
        return path;
    const QFileInfo info(path);
    const QString base = info.completeSuffix().isEmpty() ? path : path.left(path.size() - info.completeSuffix().size() - 1);
    return QStringLiteral("%1-%2.%3").arg(base).arg(k + 1).arg(info.completeSuffix());
}

// Cells are read row by row at index y * w + x, so a 2 x 2 frame gives "a,b\nc,d\n".
QByteArray csvOf(const VTNFrame& frame)
{
    QByteArray text;
    const int w = frame.size().width();
    for (int y = 0; y < frame.size().height(); ++y) {
        for (int x = 0; x < w; ++x) {
            if (x > 0)
                text += ',';
            text += QByteArray::number(frame.cellValue(unsigned(y * w + x)));
        }
        text += '\n';
    }
    return text;
}

bool writeFile(const QString& path, const QByteArray& data, QTextStream& err)
{
    QSaveFile file(path);
    // A failed open, a short write or a failed commit all report the file's error string.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        err << "Cannot write " << path << ": " << file.errorString() << "\n";
        return false;
    }
    return true;
}

} // namespace

int VTNFrameExport::run(VTNDeviceManager& manager, const QString& serial, bool raw, int count, const QString& path,
                        QTextStream& out, QTextStream& err)
{
    // Only the last suffix counts, lower-cased, so "Out.PNG" is accepted; it is checked before any
    // device is touched.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("csv")) {
        err << "--out needs a file name ending in .png or .csv, not \"" << path << "\".\n";
        return VTNCli::Usage;
    }
    VTNDeviceHID* device = VTNCliController::findHid(manager, serial, err);
    if (!device)
        return VTNCli::Failure;
    auto* reader = new VTNDeviceReadFrame(device);
    // The unique_ptr deletes the reader on every return below.
    const std::unique_ptr<VTNDeviceReadFrame> owned(reader);
    if (!reader->isUsable()) {
        err << "Frames of " << device->serialNumber() << " cannot be read: " << reader->error() << "\n";
        return VTNCli::Failure;
    }
    const VTNDeviceReadFrame::FrameType type = raw ? VTNDeviceReadFrame::Raw : VTNDeviceReadFrame::Normal;
    if (!reader->setFrameType(type)) {
        err << "Controller " << device->serialNumber() << " did not switch to " << (raw ? "raw" : "normal")
            << " frames.\n";
        return VTNCli::Failure;
    }

    std::vector<VTNFrame> frames;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reader, &VTNDeviceReadFrame::frameReady, &loop, [&](VTNFrame* frame) {
        frames.push_back(*frame);
        loop.quit();
    });
    QObject::connect(reader, &VTNDeviceReadFrame::frameDropped, &loop, [&](const QString& reason) {
        err << "A frame was dropped (" << reason << "); reading another.\n";
        loop.quit();
    });
    int attempts = 0;
    // Each pass asks for one frame; dropped frames are retried, but only up to 2 * count + 3
    // attempts, e.g. five for a single frame.
    while (int(frames.size()) < count && attempts < 2 * count + 3) {
        ++attempts;
        timeout.start(kFrameTimeoutMs);
        const std::size_t before = frames.size();
        // The loop is entered only when readFrame returns null and the reader is still reading;
        // frameReady, frameDropped or the timeout quits it.
        const bool atOnce = reader->readFrame() != nullptr;
        if (!atOnce && reader->isReading())
            loop.exec();
        // A single-shot timer that is no longer active has fired, so with no new frame this pass
        // took the full timeout; a drop leaves the timer running and the pass is retried.
        if (!timeout.isActive() && frames.size() == before) {
            err << "Controller " << device->serialNumber() << " sent no frame within " << kFrameTimeoutMs / 1000
                << " s.\n";
            return VTNCli::Failure;
        }
    }
    // The attempt limit ran out, most likely through repeated drops.
    if (int(frames.size()) < count) {
        err << "Controller " << device->serialNumber() << " broke off too many frames.\n";
        return VTNCli::Failure;
    }

    if (suffix == QLatin1String("csv")) {
        QByteArray text;
        for (std::size_t k = 0; k < frames.size(); ++k)
            text += (k > 0 ? "\n" : "") + csvOf(frames[k]);
        if (!writeFile(path, text, err))
            return VTNCli::Failure;
        out << "Wrote " << frames.size() << " frame(s) of " << frames[0].size().width() << " x "
            << frames[0].size().height() << " cells to " << path << ".\n";
        return VTNCli::Ok;
    }
    // Kesto frames are coloured from column 1 on, which leaves column 0 out.
    const int firstColumn = device->family() == VTNDevice::Kesto ? 1 : 0;
    int shift = 0;
    // The images of this pass are discarded; only what eightBit leaves in `shift` carries over to
    // the pass below.
    for (const VTNFrame& frame : frames) // one colour scale for every picture
        VTNFrameColors::eightBit(VTNFrameColors::frameImage(frame), firstColumn, &shift);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const QImage cells = VTNFrameColors::colored(
            VTNFrameColors::eightBit(VTNFrameColors::frameImage(frames[k]), firstColumn, &shift),
            VTNFrameColors::Heat);
        // Nearest-neighbour scaling makes each cell a block of kCellPixels, e.g. 40 x 30 cells
        // give 160 x 120 pixels.
        const QImage picture = cells.scaled(cells.size() * kCellPixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // `count` equals frames.size() here, because gathering stopped as soon as `count` frames
        // were in.
        const QString name = numbered(path, int(k), count);
        QSaveFile file(name);
        // A failure stops at this frame; the files already written stay.
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
            err << "Cannot write " << name << ": " << file.errorString() << "\n";
            return VTNCli::Failure;
        }
        out << "Wrote " << name << " (" << cells.width() << " x " << cells.height() << " cells shown).\n";
    }
    return VTNCli::Ok;
}
