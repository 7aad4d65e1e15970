// The controller's own tuning: the status texts and what they mean, which
// controllers can tune, whole simulated runs with their results, scripted
// failures, bounded polling, the device lock held while it runs, a process
// destroyed mid-run, the simulated statuses themselves and the Palvo
// family's Tune switch.

#include "tunerig.h"
#include "vtnautotuneprocess.h"
#include "vtntunepalvocontroller.h"

#include <QSignalSpy>
#include <QtTest>

// Registers the Failure enum so QTest data columns can carry it.
Q_DECLARE_METATYPE(VTNSimTuneConfig::Failure)

class TestAutoTune : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix noiseProgress() at four readable statuses, from 0 for "[0,0]" to 88 for
    // "[7,1]". Anything that is not two numbers in brackets gives -1, whether it has letters, no
    // brackets or empty brackets.
    void noiseProgress_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("progress");
        QTest::newRow("3,3") << "gain_noise [3,3]" << 44;
        QTest::newRow("7,1") << "gain_noise [7,1]" << 88;
        QTest::newRow("0,0") << "gain_noise [0,0]" << 0;
        QTest::newRow("0,3") << "gain_noise [0,3]" << 6;
        QTest::newRow("letters") << "gain_noise [a,1]" << -1;
        QTest::newRow("no fields") << "gain_noise" << -1;
        QTest::newRow("empty brackets") << "gain_noise []" << -1;
    }

    void noiseProgress()
    {
        QFETCH(QString, status);
        // noiseProgress() is static, so the parsing is checked without any device or process.
        QTEST(VTNAutoTuneProcess::noiseProgress(status), "progress");
    }

    // Each touch status maps to a fixed number, and to 0 when no word follows. "computing fail"
    // must give 6 rather than the 4 of plain "computing", so the parser has to look past the first
    // word.
    void touchState_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("state");
        QTest::newRow("down") << "gain_touch down" << 1;
        QTest::newRow("active") << "gain_touch active" << 2;
        QTest::newRow("up") << "gain_touch up" << 3;
        QTest::newRow("computing") << "gain_touch computing" << 4;
        QTest::newRow("computing fail") << "gain_touch computing fail" << 6;
        QTest::newRow("next") << "gain_touch next" << 5;
        QTest::newRow("nothing") << "gain_touch" << 0;
    }

    void touchState()
    {
        QFETCH(QString, status);
        QTEST(VTNAutoTuneProcess::touchState(status), "state");
    }

    // Two controllers are accepted: product 2 with revision "20" and product 4 with "30". Revision
    // "10", product 6 and a controller that answers "dtune" with an error text are refused.
    void validity_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QByteArray>("answer"); // empty: the simulator's own
        QTest::addColumn<bool>("valid");
        QTest::newRow("ORVA KESTO rev 2") << 2 << "20" << QByteArray() << true;
        QTest::newRow("ORVA LUMO rev 3") << 4 << "30" << QByteArray() << true;
        QTest::newRow("rev 1") << 2 << "10" << QByteArray() << false;
        QTest::newRow("PALVO 42") << 6 << "20" << QByteArray() << false;
        QTest::newRow("refused") << 2 << "20" << QByteArray("dtune: Error! Unknow command!") << false;
    }

    void validity()
    {
        QFETCH(int, product);
        QFETCH(QString, revision);
        QFETCH(QByteArray, answer);
        TuneRig rig;
        QVERIFY(rig.attachTuning(product, revision));
        // An empty answer column leaves the simulator's own dtune reply in place.
        if (!answer.isEmpty())
            rig.sim->setAnswerOverride("dtune", answer);
        VTNAutoTuneProcess process(rig.device.get());
        QTEST(process.isValid(), "valid");
        // An invalid process must still fail cleanly: start() emits processFailed exactly once and
        // leaves the device unlocked.
        if (!process.isValid()) {
            QSignalSpy failed(&process, &VTNAutoTuneProcess::processFailed);
            process.start();
            QCOMPARE(failed.count(), 1);
            QVERIFY(rig.deviceIsFree());
        }
    }

    // A full simulated run with gain 6 and threshold 27 configured, followed to its end on the
    // simulated clock.
    void wholeRun()
    {
        TuneRig rig;
        rig.tune.gain = 6;
        rig.tune.threshold = 27;
        QVERIFY(rig.attachTuning());
        VTNAutoTuneProcess process(rig.device.get());
        QVERIFY(process.isValid());
        QSignalSpy noise(&process, &VTNAutoTuneProcess::processGainNoise);
        QSignalSpy touch(&process, &VTNAutoTuneProcess::processGainTouch);
        QSignalSpy done(&process, &VTNAutoTuneProcess::processDone);
        QSignalSpy failed(&process, &VTNAutoTuneProcess::processFailed);
        process.setQueryStep(50);
        process.start();
        // Straight after start() the process is already in the noise phase and holds the device.
        QCOMPARE(process.procState(), int(VTNAutoTuneProcess::NoisePhase));
        // Other writers are kept out while the controller tunes.
        QVERIFY(process.isRunning());
        QVERIFY(!rig.deviceIsFree());

        // advanceUntil() moves the manual clock until the process stops, and fails if that takes
        // more than 60000.
        QVERIFY(rig.advanceUntil([&] { return !process.isRunning(); }, 60000));
        QCOMPARE(done.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(rig.deviceIsFree());
        QCOMPARE(process.procState(), int(VTNAutoTuneProcess::Done));

        // Progress grows to 100, each value once.
        QVERIFY(noise.count() > 5);
        // last starts at -1, so a first report of 0 still counts as an increase.
        int last = -1;
        for (const QList<QVariant>& args : noise) {
            QVERIFY(args.at(0).toInt() > last);
            last = args.at(0).toInt();
        }
        QCOMPARE(last, 100);
        QList<int> states;
        for (const QList<QVariant>& args : touch)
            states << args.at(0).toInt();
        // Two touch steps, each running down, active, up, computing, next (1 to 5), as the
        // simulated controller reports them.
        QCOMPARE(states, (QList<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));

        // The results are what the controller reports and now holds.
        QCOMPARE(process.gain(), 6);
        QCOMPARE(process.bmode(), rig.tune.bmode);
        QCOMPARE(process.threshold(), 27);
        QCOMPARE(process.tdelayn(), rig.tune.tdelayn);
        QCOMPARE(process.tidlee(), rig.tune.tidlee);
        QCOMPARE(process.tstrong(), rig.tune.tstrong);
        // The same results are read back from the controller's gain, th and tcstrong settings, so
        // the process's values must match what the controller holds.
        QCOMPARE(rig.value("gain"), QStringLiteral("6"));
        QCOMPARE(rig.value("th"), QStringLiteral("27"));
        QCOMPARE(rig.value("tcstrong"), QString::number(rig.tune.tstrong));

        // Polling ended with the run.
        const int polls = rig.count("dtune");
        rig.clock.advance(5000);
        QCOMPARE(rig.count("dtune"), polls);
    }

    // Each scripted failure ends the run with processFailed. Only the touch-step failure is
    // expected to show the "computing fail" touch state on the way.
    void scriptedFailures_data()
    {
        QTest::addColumn<VTNSimTuneConfig::Failure>("failure");
        QTest::addColumn<bool>("stepFail");
        QTest::newRow("noise") << VTNSimTuneConfig::Failure::Noise << false;
        QTest::newRow("touch step") << VTNSimTuneConfig::Failure::TouchStep << true;
        QTest::newRow("five results") << VTNSimTuneConfig::Failure::Results << false;
    }

    void scriptedFailures()
    {
        QFETCH(VTNSimTuneConfig::Failure, failure);
        QFETCH(bool, stepFail);
        TuneRig rig;
        rig.tune.failure = failure;
        QVERIFY(rig.attachTuning());
        // The gain read before the run must survive the failure unchanged.
        const QString gainBefore = rig.value("gain");
        VTNAutoTuneProcess process(rig.device.get());
        QSignalSpy touch(&process, &VTNAutoTuneProcess::processGainTouch);
        QSignalSpy done(&process, &VTNAutoTuneProcess::processDone);
        QSignalSpy failed(&process, &VTNAutoTuneProcess::processFailed);
        process.start();
        QVERIFY(rig.advanceUntil([&] { return !process.isRunning(); }, 60000));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(done.count(), 0);
        QCOMPARE(process.procState(), int(VTNAutoTuneProcess::Failed));
        QVERIFY(rig.deviceIsFree());
        bool sawStepFail = false;
        // The step-fail number is looked up through touchState() rather than written as 6, so the
        // test follows the parser's own numbering.
        for (const QList<QVariant>& args : touch)
            sawStepFail |= args.at(0).toInt() == VTNAutoTuneProcess::touchState("gain_touch computing fail");
        QCOMPARE(sawStepFail, stepFail);
        QCOMPARE(rig.value("gain"), gainBefore);
    }

    // Two ways polling could otherwise run forever. A status that never changes must end once
    // kMaxRunMs has passed. A status that cannot be read at all must end within 60000, with the
    // clock stepped 1000 at a time.
    void boundedPolling_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("failTransfers");
        QTest::addColumn<int>("limitMs");
        QTest::newRow("status never changes") << QByteArray("busy") << false << VTNAutoTuneProcess::kMaxRunMs + 1000;
        QTest::newRow("status unreadable") << QByteArray() << true << 60000;
    }

    void boundedPolling()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, failTransfers);
        QFETCH(int, limitMs);
        TuneRig rig;
        QVERIFY(rig.attachTuning());
        VTNAutoTuneProcess process(rig.device.get());
        QSignalSpy failed(&process, &VTNAutoTuneProcess::processFailed);
        process.start();
        // The failures or the override go in only after start(), so the process starts normally
        // and then loses its status.
        if (failTransfers)
            rig.sim->failNextTransfers(1000, VTNSimController::GetFeature);
        else
            rig.sim->setAnswerOverride("dtune", answer);
        QVERIFY(rig.advanceUntil([&] { return !process.isRunning(); }, limitMs, 1000));
        QCOMPARE(failed.count(), 1);
        // The remaining scripted GetFeature failures are cleared before the lock is checked.
        rig.sim->failNextTransfers(0, VTNSimController::GetFeature);
        QVERIFY(rig.deviceIsFree());
    }

    // A "stopped" status from the controller ends the run within one more 500 of clock time. It
    // ends with processStopped, not processFailed, and releases the device.
    void stoppedByTheController()
    {
        TuneRig rig;
        QVERIFY(rig.attachTuning());
        VTNAutoTuneProcess process(rig.device.get());
        QSignalSpy stopped(&process, &VTNAutoTuneProcess::processStopped);
        process.start();
        rig.clock.advance(500);
        rig.sim->setAnswerOverride("dtune", "stopped");
        rig.clock.advance(500);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(process.procState(), int(VTNAutoTuneProcess::Stopped));
        QVERIFY(rig.deviceIsFree());
    }

    // The device lock admits one process. The second start() fails at once with processFailed
    // while the first keeps running, and stop() on the first releases the lock.
    void oneProcessAtATime()
    {
        TuneRig rig;
        QVERIFY(rig.attachTuning());
        VTNAutoTuneProcess first(rig.device.get());
        VTNAutoTuneProcess second(rig.device.get());
        QSignalSpy failed(&second, &VTNAutoTuneProcess::processFailed);
        first.start();
        second.start();
        QCOMPARE(failed.count(), 1);
        QVERIFY(first.isRunning());
        QVERIFY(!second.isRunning());
        first.stop();
        QVERIFY(rig.deviceIsFree());
    }

    // Leaving the inner scope destroys a process that is still running. Destruction must release
    // the device and send "stop" as the last dtune value, after which the controller reports
    // "stopped".
    void destroyedWhileRunning()
    {
        TuneRig rig;
        QVERIFY(rig.attachTuning());
        {
            VTNAutoTuneProcess process(rig.device.get());
            process.start();
            rig.clock.advance(300);
        }
        QVERIFY(rig.deviceIsFree());
        QCOMPARE(rig.sent("dtune").last(), QStringLiteral("stop"));
        QCOMPARE(rig.device->d_func()->request(QStringLiteral("dtune")), QStringLiteral("stopped"));
    }

    // Per the rows, noise steps count gain times four plus step: step 15 is "[3,3]" and 31 is the
    // last, "[7,3]". Touch steps start at 32 and each lasts five steps, with "down" at 32 and
    // again at 37. The run is done at 42.
    void simulatedStatuses_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("status");
        QTest::newRow("first") << 0 << "gain_noise [0,0]";
        QTest::newRow("gain 3 step 3") << 15 << "gain_noise [3,3]";
        QTest::newRow("last noise") << 31 << "gain_noise [7,3]";
        QTest::newRow("first touch") << 32 << "gain_touch down";
        QTest::newRow("computing") << 35 << "gain_touch computing";
        QTest::newRow("second touch step") << 37 << "gain_touch down";
        QTest::newRow("done") << 42 << "done [5,2,31,4,120,1]";
    }

    void simulatedStatuses()
    {
        QFETCH(int, step);
        VTNSimTuneConfig config;
        // statusAt() takes a time, so each step number is scaled by the config's stepMs, in qint64
        // so the product cannot overflow int.
        QTEST(QString::fromLatin1(VTNSimAutoTune::statusAt(config, qint64(step) * config.stepMs)), "status");
    }

    // The Palvo Tune switch on a product 32 simulation, with the device marked valid by hand.
    // Setting 1 sends "enableall 1" and emits valueChanged(true) exactly once.
    void palvoSwitch()
    {
        SettingRig rig;
        QVERIFY(rig.attach(SettingRig::config(32)));
        VTNSimPalvoTune::install(*rig.sim);
        rig.device->d_func()->valid = true;
        VTNTunePalvoController tune;
        QSignalSpy changed(&tune, &VTNTunePalvoController::valueChanged);
        tune.setDevice(rig.device.get());
        QVERIFY(tune.isActive());
        QCOMPARE(tune.value(), 0);
        tune.setValue(1);
        QCOMPARE(tune.value(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(rig.sent("tune").last(), QStringLiteral("enableall 1"));
        // A value the controller refuses changes nothing there.
        tune.setValue(5);
        // synchronize() rereads the controller, so a value still at 1 shows the refused 5 reached
        // nothing.
        tune.synchronize();
        QVERIFY(tune.isActive());
        QCOMPARE(tune.value(), 1);
    }

    // An "enableall on" answer carries no number, so the controller counts as inactive and the
    // value stays 0.
    void palvoSwitchWithoutNumber()
    {
        SettingRig rig;
        QVERIFY(rig.attach(SettingRig::config(32)));
        rig.device->d_func()->valid = true;
        rig.sim->setAnswerOverride("tune", "enableall on");
        VTNTunePalvoController tune;
        tune.setDevice(rig.device.get());
        QVERIFY(!tune.isActive());
        QCOMPARE(tune.value(), 0);
    }
};

QTEST_MAIN(TestAutoTune)
#include "tst_autotune.moc"
