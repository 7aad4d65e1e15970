// The noise analyser: the averaging rule while the history fills and once
// it is full, colours relative to the highest average, restarts on a new
// frame size, a turn or disabling, and the noisier region of a simulated
// sensor found through the frame controller.

#include "settingrig.h"
#include "vtndevicehid_p.h"
#include "vtnframecontroller.h"
#include "vtnnoiseanalyzer.h"
#include "vtnnoisehistory.h"
#include "vtnsimframes.h"

#include <QSignalSpy>
#include <QtTest>

#include <numeric>

namespace {

// Every pixel holds the same value, so each cell of the history gets the same sample on each frame
// and any one cell can stand for all of them.
QImage constantFrame(const QSize& size, int value)
{
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(uint(value));
    return image;
}

// The rule as the analyser states it, on a list: the average of the values
// held before this frame while filling, of the full history afterwards.
int referenceAverage(QList<int>& history, int value)
{
    // n is the count held before this frame. Once 31 are held, the oldest is dropped before the
    // append, so the list never grows past 31. The sum over the first n then covers all 31 values,
    // the new one included. While filling, it covers only the earlier ones: values 10 then 20 give
    // 0 then 10.
    const int n = history.size();
    if (n > 30)
        history.removeFirst();
    history.append(value);
    // The first frame has nothing before it, so its average is 0.
    if (n == 0)
        return 0;
    return std::accumulate(history.begin(), history.begin() + n, 0) / n;
}

} // namespace

class TestNoiseAnalyzer : public QObject
{
    Q_OBJECT

private slots:
    void firstFrameIsGreen()
    {
        VTNNoiseHistory history;
        history.addFrame(constantFrame(QSize(4, 3), 80));
        QCOMPARE(history.depth(), 1);
        QCOMPARE(history.average(2, 1), 0);
        QCOMPARE(history.highestAverage(), 0);
        // With no history the highest average is 0, and the hue is 100, the green end.
        QCOMPARE(history.hue(2, 1), 100);
        QCOMPARE(history.colorImage().pixel(0, 0), QColor::fromHsv(100, 170, 150).rgba());
    }

    void secondFrameOfFiftyIsRed()
    {
        VTNNoiseHistory history;
        history.addFrame(constantFrame(QSize(4, 3), 50));
        history.addFrame(constantFrame(QSize(4, 3), 50));
        // Only the frame before counts, giving 50. That is also the highest average, so the hue is
        // 0, the red end.
        QCOMPARE(history.average(3, 2), 50);
        QCOMPARE(history.hue(3, 2), 0);
        QCOMPARE(history.colorImage().pixel(3, 2), QColor::fromHsv(0, 170, 150).rgba());
    }

    void averagesFollowTheRule_data()
    {
        QTest::addColumn<int>("frames");
        // 31 frames is the last frame still filling (30 held before it); 32 is the first that
        // drops the oldest.
        QTest::newRow("filling") << 10;
        QTest::newRow("the 31st frame") << 31;
        QTest::newRow("the 32nd frame, full") << 32;
        QTest::newRow("long after") << 100;
    }

    void averagesFollowTheRule()
    {
        QFETCH(int, frames);
        VTNNoiseHistory history;
        QList<int> reference;
        int expected = 0;
        for (int f = 0; f < frames; ++f) {
            // The values run 11, 48, 85, 122, 159, 196, 33 and so on. A window that starts one
            // frame off therefore gives a different average.
            const int value = (f * 37 + 11) % 200; // varying, so the window matters
            expected = referenceAverage(reference, value);
            history.addFrame(constantFrame(QSize(2, 2), value));
            QVERIFY(history.depth() <= VTNNoiseHistory::kDepth);
        }
        QCOMPARE(history.average(1, 1), expected);
        // The depth stops at 31: after 100 frames it is still 31.
        QCOMPARE(history.depth(), qMin(frames, 31));
    }

    void coloursRelativeToTheHighest()
    {
        // Cell (0,0) averages 20, cell (1,0) 80 and the highest: levels 25 and 100.
        QImage frame(QSize(2, 1), QImage::Format_Grayscale8);
        frame.scanLine(0)[0] = 20;
        frame.scanLine(0)[1] = 80;
        VTNNoiseHistory history;
        history.addFrame(frame);
        history.addFrame(frame);
        QCOMPARE(history.highestAverage(), 80);
        // The hues fit 100 minus the level: 20 of 80 is level 25, so hue 75; 80 of 80 is level
        // 100, so hue 0.
        QCOMPARE(history.hue(0, 0), 75);
        QCOMPARE(history.hue(1, 0), 0);
    }

    void sixteenBitValuesKept()
    {
        QImage frame(QSize(2, 1), QImage::Format_Grayscale16);
        reinterpret_cast<quint16*>(frame.scanLine(0))[0] = 40;    // below one 8-bit step
        reinterpret_cast<quint16*>(frame.scanLine(0))[1] = 4000;
        VTNNoiseHistory history;
        history.addFrame(frame);
        history.addFrame(frame);
        // The 16-bit value 40 is averaged as it stands. 40 of 4000 is level 1, so the hue is 99
        // rather than 100.
        QCOMPARE(history.average(0, 0), 40);
        QCOMPARE(history.average(1, 0), 4000);
        QCOMPARE(history.hue(0, 0), 99);
    }

    void newSizeRestarts()
    {
        VTNNoiseHistory history;
        for (int i = 0; i < 5; ++i)
            history.addFrame(constantFrame(QSize(4, 3), 60));
        QCOMPARE(history.average(0, 0), 60);
        // Swapping width and height counts as a new size. The history clears and this frame is the
        // first again: average 0, hue 100.
        history.addFrame(constantFrame(QSize(3, 4), 60));
        QCOMPARE(history.size(), QSize(3, 4));
        QCOMPARE(history.depth(), 1);
        QCOMPARE(history.average(2, 3), 0);
        QCOMPARE(history.hue(2, 3), 100);
    }

    void itemRestartsOnTurnAndDisable()
    {
        VTNNoiseAnalyzer analyzer;
        QSignalSpy sized(&analyzer, &VTNNoiseAnalyzer::frameSizeChanged);
        for (int i = 0; i < 3; ++i)
            analyzer.setFrame(constantFrame(QSize(5, 4), 30));
        // Three frames of one size emit frameSizeChanged only once.
        QCOMPARE(sized.count(), 1);
        QCOMPARE(analyzer.frameSize(), QSize(5, 4));
        QCOMPARE(analyzer.depth(), 3);
        QCOMPARE(analyzer.colorImage().size(), QSize(5, 4));

        // A turn empties the history, so the next frame starts again with an average of 0.
        analyzer.setRotation(90);
        QCOMPARE(analyzer.depth(), 0);
        analyzer.setFrame(constantFrame(QSize(5, 4), 30));
        QCOMPARE(analyzer.depth(), 1);
        QCOMPARE(analyzer.history().average(0, 0), 0);

        // A disabled analyser counts nothing and starts afresh when enabled.
        analyzer.setEnabled(false);
        // Frames given while disabled are not counted.
        analyzer.setFrame(constantFrame(QSize(5, 4), 30));
        QCOMPARE(analyzer.depth(), 0);
        analyzer.setEnabled(true);
        analyzer.setFrame(constantFrame(QSize(5, 4), 30));
        QCOMPARE(analyzer.depth(), 1);
    }

    void showsTheNoisierRegion()
    {
        SettingRig rig;
        QVERIFY(rig.attach(SettingRig::config(2)));
        VTNSimFrameConfig config;
        config.noisyRegion = QRect(100, 30, 40, 30);
        VTNSimFrames::install(*rig.sim, nullptr, &rig.clock, config);
        // The device is marked valid, and its reader runs without a thread. The depth of 31
        // checked right after the capture loop depends on each frame reaching the analyser without
        // the event loop running.
        rig.device->d_func()->valid = true;
        rig.device->d_func()->reader.setThreaded(false);

        VTNFrameController frames;
        frames.setDevice(rig.device.get());
        QVERIFY(frames.isActive());
        VTNNoiseAnalyzer analyzer;
        // Each frameChanged from the controller is fed straight into the analyser.
        connect(&frames, &VTNFrameController::frameChanged, &analyzer, &VTNNoiseAnalyzer::setFrame);
        // Forty captures is more than the 31 frames the history holds, so it ends full.
        for (int i = 0; i < 40; ++i)
            frames.capture();
        QCOMPARE(analyzer.frameSize(), QSize(168, 96));
        QCOMPARE(analyzer.depth(), 31);

        const VTNNoiseHistory& history = analyzer.history();
        int insideLevels = 0;
        int outsideLevels = 0;
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < 96; ++y) {
            // Column 0 is left out of both sums.
            for (int x = 1; x < 168; ++x) {
                // The region covers x from 100 to 139 and y from 30 to 59.
                if (config.noisyRegion.contains(x, y)) {
                    insideLevels += history.level(x, y);
                    ++inside;
                } else {
                    outsideLevels += history.level(x, y);
                    ++outside;
                }
            }
        }
        // The noisy cells are coloured towards red, the quiet ones green.
        QVERIFY2(insideLevels / inside > 40, qPrintable(QString::number(insideLevels / inside)));
        // Inside the region the mean level must exceed 40; outside it must stay under 15.
        QVERIFY2(outsideLevels / outside < 15, qPrintable(QString::number(outsideLevels / outside)));
    }
};

QTEST_MAIN(TestNoiseAnalyzer)
#include "tst_noiseanalyzer.moc"
