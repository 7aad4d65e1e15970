// The configuration wizard on a simulated ORVA KESTO: a whole run to its end
// with the values the controller reports, touches given back on every way
// out and never stored off in flash, the board check, the line test and its
// grid retest, the touch phase's fixed target, and waits that run on the
// clock instead of blocking the window.

#include "tunerig.h"
#include "vtnautotuneprocess.h"
#include "vtnsensortestcontroller.h"
#include "vtnsettingscontroller.h"
#include "vtntunekestocontroller.h"
#include "vtntuiocontroller.h"
#include "vtntouchmodeparking.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using Wizard = VTNTuneKestoController;

class TestTuneWizard : public QObject
{
    Q_OBJECT

private:
    // Runs the wizard until `done`; also watches the flash for "touch off".
    template <typename Done>
    bool runUntil(TuneRig& rig, Done done, bool* flashSawOff = nullptr, qint64 limit = 120000)
    {
        return rig.advanceUntil(
            [&] {
                // The flash is read on every step, not just at the end, so a "0" stored even
                // briefly is caught. Passing a null pointer skips this check.
                if (flashSawOff && rig.sim->flashValue("tcenable") == "0")
                    *flashSawOff = true;
                return done();
            },
            limit, 50);
    }

    static bool inTouchPhase(const Wizard& wizard)
    {
        // tuneProcess() can be null, so it is tested before isRunning() is called.
        return wizard.test() == Wizard::Touch && wizard.tuneProcess() && wizard.tuneProcess()->isRunning();
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy needs these enum types registered to record signals that carry them.
        qRegisterMetaType<Wizard::Test>("VTNTuneKestoController::Test");
        qRegisterMetaType<Wizard::TestStatus>("VTNTuneKestoController::TestStatus");
    }

    void wholeRun()
    {
        TuneRig rig;
        // The values the controller reports, checked after End both live and in flash.
        rig.tune.gain = 6;
        rig.tune.threshold = 29;
        QVERIFY(rig.attachTuning());
        // Touches start enabled, the mode the run must give back.
        QCOMPARE(rig.value("tcenable"), QStringLiteral("1"));
        // The window's settings controller saves ten seconds after changes.
        VTNSettingsController settings;
        // On the rig's clock, the delayed save fires only when the test advances it.
        settings.setClock(&rig.clock);
        settings.setDevice(rig.device.get());
        Wizard wizard;
        wizard.setDevice(rig.device.get());
        QVERIFY(wizard.isActive());
        QSignalSpy finished(&wizard, &Wizard::finish);
        QSignalSpy tests(&wizard, &Wizard::testChanged);

        wizard.start();
        bool flashSawOff = false;
        QVERIFY(runUntil(rig, [&] { return wizard.test() == Wizard::Touch; }, &flashSawOff));
        // Touches are off for the run; a save in the middle of it stores the
        // controller's own mode, and touches stay off.
        QCOMPARE(rig.value("tcenable"), QStringLiteral("0"));
        QVERIFY(wizard.isTouchParked());
        QVERIFY(settings.save());
        // Flash gets "1", the mode found before parking, while the live value stays "0".
        QCOMPARE(rig.sim->flashValue("tcenable"), QByteArray("1"));
        QCOMPARE(rig.value("tcenable"), QStringLiteral("0"));

        QVERIFY(runUntil(rig, [&] {
            return wizard.test() == Wizard::Calibration || wizard.test() == Wizard::Fail;
        }, &flashSawOff));
        QCOMPARE(wizard.test(), Wizard::Calibration);
        QCOMPARE(wizard.touchNoiseProgress(), 1.0f);
        QCOMPARE(wizard.touchProcess(), Wizard::DragProcess);
        // The tuning is over: touches are back before the calibration.
        QCOMPARE(rig.value("tcenable"), QStringLiteral("1"));
        QVERIFY(!wizard.isTouchParked());

        // The window's calibration is done.
        wizard.nextTest();
        QVERIFY(runUntil(rig, [&] { return wizard.test() == Wizard::End; }, &flashSawOff, 1000));
        // Passing kSaveDelay lets any pending save run, so the flash checks below see what it
        // stored.
        rig.clock.advance(VTNSettingsController::kSaveDelay + 100);
        QVERIFY(!flashSawOff);
        QCOMPARE(rig.sim->flashValue("tcenable"), QByteArray("1"));
        // What the controller tuned stays, in flash too.
        QCOMPARE(rig.value("gain"), QStringLiteral("6"));
        QCOMPARE(rig.value("th"), QStringLiteral("29"));
        QCOMPARE(rig.sim->flashValue("gain"), QByteArray("6"));
        QCOMPARE(rig.sim->flashValue("th"), QByteArray("29"));
        QCOMPARE(rig.value("tcstrong"), QString::number(rig.tune.tstrong));
        QCOMPARE(rig.value("tidlee"), QString::number(rig.tune.tidlee));

        wizard.stop();
        // stop() emits finish exactly once.
        QCOMPARE(finished.count(), 1);
        QVERIFY(rig.deviceIsFree());
        QList<int> steps;
        for (const QList<QVariant>& args : tests)
            steps << args.at(0).toInt();
        // Each step is reported once, in this order, and Fail never appears.
        QCOMPARE(steps, (QList<int>{Wizard::Start, Wizard::Hardware, Wizard::ColsRows, Wizard::Touch,
                                     Wizard::Calibration, Wizard::End}));
        // No wait blocked the window's thread.
        for (int sleep : rig.clock.sleeps())
            QVERIFY2(sleep < 1000, qPrintable(QString::number(sleep)));
    }

    void everyWayOutGivesTouchesBack_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("tuning fails") << "failure";
        QTest::newRow("device cannot tune") << "invalid";
        QTest::newRow("device removed") << "removed";
        QTest::newRow("wizard destroyed") << "destroyed";
        QTest::newRow("another device bound") << "rebound";
    }

    void everyWayOutGivesTouchesBack()
    {
        QFETCH(QString, way);
        TuneRig rig;
        if (way == QLatin1String("failure"))
            rig.tune.failure = VTNSimTuneConfig::Failure::Noise;
        // Only the "invalid" row attaches with "10". That row expects the wizard to finish with
        // one error before any touch phase.
        QVERIFY(rig.attachTuning(2, way == QLatin1String("invalid") ? QStringLiteral("10") : QStringLiteral("20")));
        VTNSettingsController settings;
        settings.setClock(&rig.clock);
        settings.setDevice(rig.device.get());
        auto wizard = std::make_unique<Wizard>();
        wizard->setDevice(rig.device.get());
        QSignalSpy finished(wizard.get(), &Wizard::finish);
        QSignalSpy errors(wizard.get(), &Wizard::error);
        wizard->start();
        bool flashSawOff = false;

        if (way == QLatin1String("invalid")) {
            QVERIFY(runUntil(rig, [&] { return finished.count() > 0; }, &flashSawOff));
            QCOMPARE(errors.count(), 1);
        } else if (way == QLatin1String("failure")) {
            QVERIFY(runUntil(rig, [&] { return wizard->test() == Wizard::Fail; }, &flashSawOff));
        } else {
            QVERIFY(runUntil(rig, [&] { return inTouchPhase(*wizard); }, &flashSawOff));
            QCOMPARE(rig.value("tcenable"), QStringLiteral("0"));
            QVERIFY(!rig.deviceIsFree());
            // The TUIO bridge leaves the controller alone meanwhile.
            QCOMPARE(VTNTuioController::pausedSerials(), QStringList{rig.device->serialNumber()});
            if (way == QLatin1String("cancel")) {
                wizard->stop();
            } else if (way == QLatin1String("destroyed")) {
                // The wizard's own destruction must restore touches. With the wizard null, the
                // finish and parking checks below are skipped.
                wizard.reset();
            } else if (way == QLatin1String("rebound")) {
                // Unbinding the device in the middle of the run reports one error.
                wizard->setDevice(nullptr);
                QCOMPARE(errors.count(), 1);
            } else if (way == QLatin1String("removed")) {
                // The QPointer becomes null when the tuning process is deleted.
                QPointer<VTNAutoTuneProcess> tune = wizard->tuneProcess();
                emit rig.device->deviceRemoved(rig.device.get());
                QCOMPARE(finished.count(), 1);
                QCOMPARE(errors.count(), 1);
                // Removal ends the wizard at End and drops its process at once.
                QCOMPARE(wizard->test(), Wizard::End);
                QVERIFY(!wizard->tuneProcess());
                // Deleted once, later, by the wizard alone.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QVERIFY(tune.isNull());
                QVERIFY(VTNTuioController::pausedSerials().isEmpty());
                // The device is released before the save delay passes, and flash must still not
                // hold "0".
                rig.device.reset();
                rig.clock.advance(VTNSettingsController::kSaveDelay * 3);
                QVERIFY(rig.sim->flashValue("tcenable") != "0");
                return;
            }
        }
        // The failure row ends at Fail and is not required to emit finish.
        if (wizard && way != QLatin1String("failure"))
            QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.value("tcenable"), QStringLiteral("1"));
        QVERIFY(rig.deviceIsFree());
        QVERIFY(VTNTuioController::pausedSerials().isEmpty());
        if (wizard)
            QVERIFY(!wizard->isTouchParked());
        // Three save delays give any pending save time to run before flash is read.
        rig.clock.advance(VTNSettingsController::kSaveDelay * 3);
        QVERIFY(!flashSawOff);
        QVERIFY(rig.sim->flashValue("tcenable") != "0");
    }

    // Starting again in the middle of the tuning ends that run first and
    // keeps the touch mode found at the very start.
    void startAgainDuringTheTuning()
    {
        TuneRig rig;
        QVERIFY(rig.attachTuning());
        Wizard wizard;
        wizard.setDevice(rig.device.get());
        wizard.start();
        QVERIFY(runUntil(rig, [&] { return inTouchPhase(wizard); }));
        // A second start during the touch phase frees the device at once, so the first run ends
        // before start() returns.
        wizard.start();
        QVERIFY(rig.deviceIsFree());
        QVERIFY(runUntil(rig, [&] {
            return wizard.test() == Wizard::Calibration || wizard.test() == Wizard::Fail;
        }));
        QCOMPARE(wizard.test(), Wizard::Calibration);
        // Touches are on at calibration: this is the mode from before the first start, not the "0"
        // parked when the second started.
        QCOMPARE(rig.value("tcenable"), QStringLiteral("1"));
        wizard.stop();
    }

    void boardCheck_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("passes");
        QTest::newRow("0") << QByteArray("0") << true;
        QTest::newRow("2") << QByteArray("2") << true;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("garbage") << QByteArray("x") << false;
        // A firmware that does not know the command passes the check, like "0" and "2". Only "1"
        // and an unparsable answer fail.
        QTest::newRow("unknown to the firmware") << QByteArray("cosensor: Error! Unknow command!") << true;
    }

    void boardCheck()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, passes);
        TuneRig rig;
        rig.tune.cosensor = answer;
        QVERIFY(rig.attachTuning());
        Wizard wizard;
        wizard.setDevice(rig.device.get());
        wizard.start();
        QVERIFY(runUntil(rig, [&] {
            return wizard.test() == Wizard::ColsRows || wizard.testStatus() == Wizard::Error;
        }));
        QCOMPARE(wizard.test() == Wizard::ColsRows, passes);
        QCOMPARE(wizard.testStatus() == Wizard::Error, !passes);
        // The board settles on the clock, not in a sleep of the window's thread.
        for (int sleep : rig.clock.sleeps())
            QVERIFY(sleep < Wizard::kHardwareWaitMs);
        // Stopping after the check, even after an error, gives touches back.
        wizard.stop();
        QCOMPARE(rig.value("tcenable"), QStringLiteral("1"));
    }

    void gridRetest_data()
    {
        QTest::addColumn<int>("badLines");
        QTest::addColumn<bool>("retest");
        // 31 broken lines trigger a grid retest and 30 do not; needsGridRetest is checked against
        // the same numbers as a live run.
        QTest::newRow("31 lines") << 31 << true;
        QTest::newRow("30 lines") << 30 << false;
    }

    void gridRetest()
    {
        QFETCH(int, badLines);
        QFETCH(bool, retest);
        QCOMPARE(Wizard::needsGridRetest(badLines), retest);
        TuneRig rig;
        // Columns 1 through badLines are broken.
        for (int c = 1; c <= badLines; ++c)
            rig.sensor.brokenColumns << c;
        QVERIFY(rig.attachTuning());
        Wizard wizard;
        wizard.setDevice(rig.device.get());
        wizard.start();
        bool sawGrid = false;
        QVERIFY(runUntil(rig, [&] {
            // The line test's process is sampled on each step, so a grid test that comes and goes
            // is still seen.
            if (wizard.lineTest() && wizard.lineTest()->process() == VTNSensorTestController::GridTest)
                sawGrid = true;
            return wizard.test() > Wizard::ColsRows || wizard.testStatus() == Wizard::Error;
        }));
        QCOMPARE(sawGrid, retest);
        if (!retest) {
            // Without a retest the error stands, and every broken column is reported.
            QCOMPARE(wizard.testStatus(), Wizard::Error);
            QCOMPARE(wizard.lineTest()->cols().size(), badLines);
        }
        wizard.stop();
        QVERIFY(rig.deviceIsFree());
    }

    // What a save to flash stores for the touch mode the controller answers.
    void modeToSave_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("parked"); // -1: nothing parked
        QTest::addColumn<QString>("saved");
        QTest::newRow("enabled") << "1" << -1 << "1";
        QTest::newRow("disabled by the user") << "0" << -1 << "0";
        // Stand-by, "2", is saved as enabled, "1".
        QTest::newRow("stand-by") << "2" << -1 << "1";
        QTest::newRow("off for the wizard, was on") << "0" << 1 << "1";
        QTest::newRow("off for the wizard, was off") << "0" << 0 << "0";
        // While parked, the parked mode decides and the live "0" is ignored. A parked stand-by is
        // saved as "1".
        QTest::newRow("off for the wizard, was stand-by") << "0" << 2 << "1";
    }

    void modeToSave()
    {
        QFETCH(QString, current);
        QFETCH(int, parked);
        SettingRig rig;
        QVERIFY(rig.attach(SettingRig::config(2)));
        if (parked >= 0)
            VTNTouchModeParking::park(rig.device.get(), parked);
        QTEST(VTNTouchModeParking::modeToSave(rig.device.get(), current), "saved");
        VTNTouchModeParking::release(rig.device.get());
        // After release, parking no longer affects the result, so a live "0" is saved as "0".
        QCOMPARE(VTNTouchModeParking::modeToSave(rig.device.get(), QStringLiteral("0")), QStringLiteral("0"));
    }

    void fixedTarget_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QList<int>>("cols");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("fixed");
        // With 30 columns, columns 10 through 20 need a fixed target and 9 and 21 do not. With 20
        // rows, row 6 needs one and row 5 does not.
        QTest::newRow("column 10 of 30") << QSize(30, 20) << QList<int>{10} << QList<int>{} << true;
        QTest::newRow("column 9 of 30") << QSize(30, 20) << QList<int>{9} << QList<int>{} << false;
        QTest::newRow("column 20 of 30") << QSize(30, 20) << QList<int>{20} << QList<int>{} << true;
        QTest::newRow("column 21 of 30") << QSize(30, 20) << QList<int>{21} << QList<int>{} << false;
        QTest::newRow("row 6 of 20") << QSize(30, 20) << QList<int>{} << QList<int>{6} << true;
        QTest::newRow("row 5 of 20") << QSize(30, 20) << QList<int>{} << QList<int>{5} << false;
        QTest::newRow("none") << QSize(30, 20) << QList<int>{} << QList<int>{} << false;
    }

    void fixedTarget()
    {
        QFETCH(QSize, frame);
        QFETCH(QList<int>, cols);
        QFETCH(QList<int>, rows);
        QTEST(Wizard::needsFixedTarget(frame, cols, rows), "fixed");
    }

    void disabledLineInTheMiddleHoldsTheTarget()
    {
        TuneRig rig;
        rig.sensor.brokenColumns << 80; // in the middle third of 168 columns
        QVERIFY(rig.attachTuning());
        Wizard wizard;
        wizard.setDevice(rig.device.get());
        wizard.start();
        QVERIFY(runUntil(rig, [&] { return wizard.testStatus() == Wizard::Error; }));
        QCOMPARE(wizard.test(), Wizard::ColsRows);
        // The line test reports exactly the broken column 80.
        QCOMPARE(wizard.lineTest()->cols(), QList<int>{80});
        // Disabling the reported line moves the wizard on to Touch without a retest.
        wizard.disableColsRowsTest();
        QCOMPARE(wizard.test(), Wizard::Touch);
        const QByteArray mask = rig.sim->cellMask();
        // In the cell mask, byte 80 is 0 for the disabled column, while its neighbour 81 is 1.
        QCOMPARE(mask.at(80), '\0');
        QCOMPARE(mask.at(81), '\1');
        QVERIFY(runUntil(rig, [&] { return wizard.touchState() != Wizard::Undefined; }));
        // The touch phase uses FixedProcess here, not the DragProcess seen in wholeRun.
        QCOMPARE(wizard.touchProcess(), Wizard::FixedProcess);
        wizard.stop();
        QCOMPARE(rig.value("tcenable"), QStringLiteral("1"));
    }
};

QTEST_MAIN(TestTuneWizard)
#include "tst_tunewizard.moc"
