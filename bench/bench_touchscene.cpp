// Touch scene speed: what one touch report 13 costs the simulator (the
// demo, and twenty fingers on long paths), and reading a scene file of the
// largest accepted size. Run by hand: build/bench/bench_touchscene

#include "vtnsimscenefile.h"
#include "vtnsimtouchscene.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

// The coordinate range every touch report is built for.
const QSize kRange(8200, 4650);

// Microseconds per report, averaged over `reports` polls 30 ms apart.
double perReport(const VTNSimTouchScene& scene, int reports)
{
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    for (int k = 0; k < reports; ++k)
        bytes += scene.touchReport(qint64(k) * VTNSimTouchScene::kReportPeriod, kRange).size();
    const double us = timer.nsecsElapsed() / 1000.0 / reports;
    return bytes > 0 ? us : -1;
}

// Each finger starts at x = 300f + 100 (finger 2 at 700), then even stretches are moves and odd
// ones circles with an extra 0.25; m = 3 of f0 gives "circle f0 90-120 103 103 0.25".
QString longPaths(int fingers, int moves)
{
    QString text;
    for (int f = 0; f < fingers; ++f) {
        text += QStringLiteral("finger f%1 %2 100\n").arg(f).arg(300 * f + 100);
        for (int m = 0; m < moves; ++m)
            text += QStringLiteral("%1 f%2 %3-%4 %5 %6%7\n")
                        .arg(m % 2 ? QStringLiteral("circle") : QStringLiteral("move"))
                        .arg(f)
                        .arg(m * 30)
                        .arg(m * 30 + 30)
                        .arg(300 * f + 100 + m % 200)
                        .arg(100 + m % 4000)
                        .arg(m % 2 ? QStringLiteral(" 0.25") : QString());
    }
    return text;
}

} // namespace

int main()
{
    const VTNSimTouchScene demo = VTNSimTouchScene::demo();
    std::printf("demo scene:                         %8.2f us per report\n", perReport(demo, 10000));

    // Each scene is polled over 2 * moves reports.
    for (int moves : {100, 2000}) {
        const VTNSimSceneFile::Result r = VTNSimSceneFile::parse(longPaths(20, moves));
        if (!r.isValid()) {
            std::printf("%s\n", qPrintable(r.error));
            return 1;
        }
        std::printf("20 fingers, %5d path stretches each: %8.2f us per report\n", moves,
                    perReport(r.scene, 2 * moves));
    }

    QString large;
    int n = 0;
    // Lines are added until the text is within 100 characters of the size limit; n = 1 gives
    // "finger f1 1 1 up 2".
    while (large.size() < VTNSimSceneFile::kMaxFileSize - 100) {
        ++n;
        large += QStringLiteral("finger f%1 %2 %3 up %4\n").arg(n).arg(n % 8000).arg(n % 4000).arg(n % 5000 + 1);
    }
    // Only the parse is timed, not building the text.
    QElapsedTimer timer;
    timer.start();
    const VTNSimSceneFile::Result r = VTNSimSceneFile::parse(large);
    std::printf("1 MB scene file, %d fingers:       %8.1f ms to read (%s)\n", n, timer.nsecsElapsed() / 1e6,
                r.isValid() ? "valid" : qPrintable(r.error));
    return 0;
}
