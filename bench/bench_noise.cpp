// The noise analyser's work per frame on a PALVO 70 (236 x 134 = 31,624
// cells), run by hand: build/bench/bench_noise
//
// Per frame: the history update (ring of 31 values and running sum per
// cell, the averages, the highest one) and the colouring into the upload
// image, as VTNNoiseAnalyzer does it on the window's thread. Frames are the
// simulator's untouched sensor with a noisier region. Goal: at most 2 ms.

#include "vtnnoisehistory.h"
#include "vtnsimframes.h"

#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

int main()
{
    const QSize cells(236, 134);
    VTNSimFrameConfig config;
    config.noisyRegion = QRect(150, 40, 60, 50);
    const VTNSimFramePainter painter(cells, QSize(11650, 6600), true, config);

    // A set of distinct frames, made before the clock runs.
    std::vector<QImage> frames;
    for (quint32 n = 0; n < 64; ++n) {
        const QByteArray stream = painter.paint({}, true, 1, n);
        QImage image(cells, QImage::Format_Grayscale8);
        for (int y = 0; y < cells.height(); ++y)
            std::memcpy(image.scanLine(y), stream.constData() + y * cells.width(), std::size_t(cells.width()));
        frames.push_back(image);
    }

    VTNNoiseHistory history;
    QImage colours;
    // Warm-up: the history fills and the arrays are touched once.
    for (int i = 0; i < 40; ++i) {
        history.addFrame(frames[std::size_t(i) % frames.size()]);
        history.paint(colours);
    }

    constexpr int kRounds = 2000;
    std::vector<double> times;
    times.reserve(kRounds);
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        const QImage& frame = frames[std::size_t(i) % frames.size()];
        timer.start();
        history.addFrame(frame);
        history.paint(colours);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double t : times)
        total += t;
    std::printf("noise analyser, PALVO 70 (%d cells), %d frames\n", cells.width() * cells.height(), kRounds);
    std::printf("  update + colouring per frame: mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms (goal <= 2 ms)\n",
                total / kRounds, times[times.size() / 2], times[times.size() * 99 / 100], times.back());
    // The noisier region must stand out: its cells average well above the rest.
    std::printf("  highest average %d, a quiet cell %d, a noisy cell %d\n", history.highestAverage(),
                history.average(20, 20), history.average(180, 60));
    return 0;
}
