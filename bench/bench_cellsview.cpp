// The cells editor's view of an ORVA KESTO (168 x 96 cells, one rectangle
// node per cell) in a 1000 x 600 item, run by hand without a display:
// QT_QPA_PLATFORM=offscreen build/bench/bench_cellsview
//
// Milliseconds per painted frame (the scene graph's sync and the software
// renderer) with a new frame each time, then with a new frame and an edit
// (one more disabled cell) each time, and how often the view made its
// nodes: once, since frames and edits only recolour them.

#include "vtncolsrowscells.h"
#include "vtndevicehid.h"
#include "vtndisablecellsview.h"
#include "vtnsimdevice.h"
#include "vtnsimhidbackend.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <memory>

namespace {

constexpr int kFrames = 60;

QImage frameImage(const QSize& cells, int k)
{
    QImage image(cells, QImage::Format_Grayscale8);
    for (int y = 0; y < cells.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < cells.width(); ++x)
            line[x] = uchar((x * 7 + y * 13 + k * 29) % 140);
    }
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    VTNSimHidBackend backend;
    backend.addController(VTNSimControllerConfig::forProduct(2));
    std::unique_ptr<VTNDeviceHID> device = openSimulatedHid(backend, nullptr);
    if (!device) {
        std::fprintf(stderr, "no simulated controller\n");
        return 1;
    }
    const QSize cells = device->frameSize();

    QQuickWindow window;
    window.resize(1000, 600);
    window.show();
    auto* view = new VTNDisableCellsView(window.contentItem());
    view->setSize(QSizeF(1000, 600));
    view->setDevice(device.get());
    view->setFrameSize(cells);
    view->setFrame(frameImage(cells, 0));

    std::vector<std::unique_ptr<VTNColsRowsCells>> off;
    QList<VTNColsRowsCells*> list;
    const auto paint = [&](bool edit) {
        QElapsedTimer timer;
        timer.start();
        for (int k = 1; k <= kFrames; ++k) {
            view->setFrame(frameImage(cells, k));
            if (edit) {
                off.push_back(std::make_unique<VTNColsRowsCells>(k % cells.width(), k % cells.height(), false,
                                                                 nullptr));
                list.append(off.back().get());
                view->setCells(list);
            }
            window.grabWindow();
        }
        return double(timer.nsecsElapsed()) / 1e6 / kFrames;
    };

    window.grabWindow(); // the first paint makes the nodes
    const double frames = paint(false);
    const double edits = paint(true);
    std::printf("%d x %d cells, 1000 x 600 item, software renderer\n", cells.width(), cells.height());
    std::printf("new frame:          %7.2f ms a paint\n", frames);
    std::printf("new frame + edit:   %7.2f ms a paint\n", edits);
    std::printf("nodes made:         %d time(s) in %d paints\n", view->nodeBuilds(), 2 * kFrames + 1);
    return 0;
}
