// Storing settings: the deferred flash save of the settings controller, the
// factory reset and restart sequences, and the simulated flash that keeps
// saved settings across restarts and across runs.

#include "settingrig.h"
#include "vtndevicehid_p.h"
#include "vtndevicemanager.h"
#include "vtnfatoryresetcontroller.h"
#include "vtngaincontroller.h"
#include "vtnnumbertouchescontroller.h"
#include "vtnrestartcontroller.h"
#include "vtnsettingscontroller.h"
#include "vtnsimbus.h"
#include "vtnteststubs.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The settings controller and a gain controller bound to one device, the
// settings controller armed by a first change.
struct Armed
{
    VTNSettingsController settings;
    VTNGainController gain;

    explicit Armed(VTNDevice* device)
    {
        settings.setDevice(device);
        gain.setDevice(device);
        // Picks a value that differs from the current one, so the setter always makes a real
        // change: a gain of 5 becomes 6, and any other gain becomes 5. As firstChangeIsSaved
        // shows, this one change both arms the settings controller and starts its deferred save,
        // so a save is already pending when construction ends.
        gain.setValue(gain.value() == 5 ? 6 : 5);
    }
};

} // namespace

class TestSaveControllers : public QObject
{
    Q_OBJECT

private:
    // Shared by every test function: attach binds it to a simulated controller built from
    // SettingRig::config, and rig.clock drives the controllers' timers unless a test injects
    // another clock.
    SettingRig rig;

    // Product 2 is used when a test names none.
    void attach(int productId = 2) { QVERIFY(rig.attach(SettingRig::config(productId))); }

private slots:
    // --- settings controller ------------------------------------------------------------

    void settingsPalvoFlag_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<bool>("palvo");
        QTest::newRow("ORVA KESTO") << 2 << false;
        QTest::newRow("PALVO 55 (8)") << 8 << false;
        // Only the product 32 row expects isPalvo; the row labels do not decide the flag, the
        // product number does.
        QTest::newRow("Palvo 55 (32)") << 32 << true;
    }

    void settingsPalvoFlag()
    {
        QFETCH(int, product);
        QFETCH(bool, palvo);
        attach(product);
        VTNSettingsController settings;
        settings.setDevice(rig.device.get());
        // Every listed product gives an active controller once it is bound.
        QVERIFY(settings.isActive());
        QCOMPARE(settings.isPalvo(), palvo);
    }

    void bindingArmsWithoutSaving()
    {
        attach();
        VTNSettingsController settings;
        VTNGainController gain;
        settings.setDevice(rig.device.get());
        gain.setDevice(rig.device.get());
        // Binding alone leaves the controller unarmed.
        QVERIFY(!settings.isArmed());
        settings.synchronize(); // a reload that follows no change
        QVERIFY(settings.isArmed());
        // Arming by a reload schedules nothing: no save is pending, and a minute on the clock
        // sends no ssave.
        QVERIFY(!settings.isSavePending());
        rig.clock.advance(60000);
        QCOMPARE(rig.count("ssave"), 0);
    }

    void firstChangeIsSaved()
    {
        attach();
        VTNSettingsController settings;
        VTNGainController gain;
        settings.setDevice(rig.device.get());
        gain.setDevice(rig.device.get());
        // Clears the commands sent while binding, so count("ssave") sees only what the change
        // causes.
        rig.sim->clearCommandLog();

        // The very first change reaches flash too: a controller unplugged
        // after one edit keeps it.
        gain.setValue(6);

        // One change is enough for a pending save, even though binding left the controller
        // unarmed.
        QVERIFY(settings.isSavePending());
        rig.clock.advance(10000);
        QCOMPARE(rig.count("ssave"), 1);
    }

    void burstSavesOnce_data()
    {
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("spacing"); // ms between changes

        QTest::newRow("one change") << 1 << 0;
        QTest::newRow("five changes a second apart") << 5 << 1000;
        // Each 9.9 s gap is shorter than the save delay this test relies on, so every change
        // arrives while the previous one is still waiting.
        QTest::newRow("three changes 9.9 s apart") << 3 << 9900;
        QTest::newRow("ten changes at once") << 10 << 0;
    }

    void burstSavesOnce()
    {
        QFETCH(int, changes);
        QFETCH(int, spacing);
        attach();
        Armed armed(rig.device.get());
        // Each touches value is read back below as the flash value of tmax.
        VTNNumberTouchesController touches;
        touches.setDevice(rig.device.get());
        rig.sim->clearCommandLog();

        // Values run 10, 11 and on; with five changes the last is 14, which is what flash must
        // hold.
        for (int i = 0; i < changes; ++i) {
            if (i > 0)
                rig.clock.advance(spacing);
            touches.setValue(10 + i);
        }
        QVERIFY(armed.settings.isSavePending());

        // The wait is counted from the last change: one millisecond short of kSaveDelay after it
        // nothing is saved, so each change restarts the timer instead of adding a save.
        rig.clock.advance(VTNSettingsController::kSaveDelay - 1);
        QCOMPARE(rig.count("ssave"), 0);
        rig.clock.advance(1);
        // All changes of the burst go out in exactly one ssave.
        QCOMPARE(rig.count("ssave"), 1);
        QVERIFY(!armed.settings.isSavePending());
        QCOMPARE(rig.sim->flashValue("tmax"), QByteArray::number(10 + changes - 1));
        // Nothing else is left queued: a further minute adds no save.
        rig.clock.advance(60000);
        QCOMPARE(rig.count("ssave"), 1);
    }

    void saveTimerTakesAnInjectedClock()
    {
        attach();
        VTNManualClock other;
        Armed armed(rig.device.get());
        // After setClock the settings controller ignores rig.clock, including for the save the
        // Armed change already started: a minute on rig.clock sends nothing, while kSaveDelay on
        // the injected clock sends one ssave.
        armed.settings.setClock(&other);
        armed.gain.setValue(3);
        rig.clock.advance(60000);
        QCOMPARE(rig.count("ssave"), 0);
        other.advance(VTNSettingsController::kSaveDelay);
        QCOMPARE(rig.count("ssave"), 1);
    }

    void saveNow_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("saved");
        QTest::newRow("accepted") << QStringList() << true;
        // The override makes ssave answer with an error text, which save() must treat as a
        // refusal.
        QTest::newRow("refused") << QStringList{"ssave=Error: flash busy"} << false;
    }

    void saveNow()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, saved);
        attach();
        Armed armed(rig.device.get());
        armed.gain.setValue(2); // pending
        // The overrides come after the Armed change and the edit to 2, so both of those are
        // answered normally.
        rig.override(answers);
        rig.sim->clearCommandLog();

        // save() sends ssave at once and reports whether the device accepted it.
        QCOMPARE(armed.settings.save(), saved);

        QCOMPARE(rig.count("ssave"), 1);
        QVERIFY(!armed.settings.isSavePending()); // taken over
        // On refusal flash keeps the 4 it held at attach, since neither the Armed change nor the
        // edit to 2 was ever saved.
        QCOMPARE(rig.sim->flashValue("gain"), saved ? QByteArray("2") : QByteArray("4"));
        rig.clock.advance(60000);
        QCOMPARE(rig.count("ssave"), 1);
        // A refused save leaves the controller active, unlike the refusals in factoryReset.
        QVERIFY(armed.settings.isActive());
    }

    // A quit that skips the window's close saves a waiting change, and
    // writes nothing to the flash when none waits.
    void savePendingOnQuit_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("a change waits") << true;
        QTest::newRow("nothing changed") << false;
    }

    void savePendingOnQuit()
    {
        QFETCH(bool, changed);
        attach();
        Armed armed(rig.device.get());
        rig.clock.advance(VTNSettingsController::kSaveDelay); // the arming change is stored
        // A snapshot of flash after that first save, for the row in which nothing must be written.
        const QByteArray stored = rig.sim->flashValue("gain");
        if (changed)
            armed.gain.setValue(2);
        rig.sim->clearCommandLog();

        // savePending() returns true in both rows: with nothing waiting it succeeds without
        // sending ssave.
        QVERIFY(armed.settings.savePending());

        QCOMPARE(rig.count("ssave"), changed ? 1 : 0);
        QVERIFY(!armed.settings.isSavePending());
        QCOMPARE(rig.sim->flashValue("gain"), changed ? QByteArray("2") : stored);
    }

    void saveWaitsForARunningProcess()
    {
        attach();
        Armed armed(rig.device.get());
        armed.gain.setValue(2);
        VTNStubProcess process;
        // While a process holds the device lock, the deferred save is held back, neither sent nor
        // dropped.
        rig.device->lock(&process);
        rig.clock.advance(VTNSettingsController::kSaveDelay);
        QCOMPARE(rig.count("ssave"), 0);
        QVERIFY(armed.settings.isSavePending());

        // After unlock, another full delay on the clock lets the held save go out.
        rig.device->unlock(&process);
        rig.clock.advance(VTNSettingsController::kSaveDelay);
        QCOMPARE(rig.count("ssave"), 1);
        QCOMPARE(rig.sim->flashValue("gain"), QByteArray("2"));
    }

    void pendingSaveStaysWithItsDevice()
    {
        attach();
        SettingRig other;
        QVERIFY(other.attach(SettingRig::config(2)));
        Armed armed(rig.device.get());
        armed.gain.setValue(2);
        QVERIFY(armed.settings.isSavePending());

        // Rebinding flushes the pending change at once to the device it was made on; no clock
        // advance is needed, and the new device receives no ssave.
        armed.settings.setDevice(other.device.get());

        QCOMPARE(rig.count("ssave"), 1); // saved where the change was made
        QCOMPARE(rig.sim->flashValue("gain"), QByteArray("2"));
        QCOMPARE(other.count("ssave"), 0);
    }

    void pendingSaveDroppedWithItsDevice()
    {
        attach();
        Armed armed(rig.device.get());
        armed.gain.setValue(2);
        // Destroying the device clears the controller's pointer and cancels the pending save along
        // with it.
        rig.device.reset();
        QVERIFY(!armed.settings.device());
        QVERIFY(!armed.settings.isSavePending());
        rig.clock.advance(60000);
        QCOMPARE(rig.count("ssave"), 0);
    }

    void destructionDropsAPendingSave()
    {
        attach();
        {
            Armed armed(rig.device.get());
            armed.gain.setValue(2);
            QVERIFY(armed.settings.isSavePending());
        }
        // Destroying the controller drops its pending save: nothing is sent even after the delay
        // would have passed.
        rig.clock.advance(60000);
        QCOMPARE(rig.count("ssave"), 0);
    }

    void settingsFileRoundTrip()
    {
        attach();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kesto.vts"));
        VTNSettingsController settings;
        settings.setDevice(rig.device.get());
        // A distinct value, so the value read back from the file can be told from the one it
        // replaces.
        rig.sim->setValue("th", "33");

        // saveFile takes a file URL string here and a plain path in
        // loadingAFileReloadsTheOtherControllers; both forms are accepted.
        QVERIFY(settings.saveFile(QUrl::fromLocalFile(path).toString()));
        QVERIFY(QFileInfo(path).size() > 0);

        // Changed after saving, so a successful load must put 33 back.
        rig.sim->setValue("th", "12");
        rig.sim->clearCommandLog();
        QVERIFY(settings.loadFile(path));
        QCOMPARE(rig.sim->value("th"), QByteArray("33"));
        // Loading ends with a flash save.
        QCOMPARE(rig.count("ssave"), 1);
    }

    // Loading a file changes every setting: the controllers of the device
    // show what the device took without being bound again.
    void loadingAFileReloadsTheOtherControllers()
    {
        attach();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gain2.vts"));
        VTNSettingsController settings;
        VTNGainController gain;
        settings.setDevice(rig.device.get());
        gain.setDevice(rig.device.get());
        // The file records gain 2; the later change to 6 is what the load must undo.
        gain.setValue(2);
        QVERIFY(settings.saveFile(path));
        gain.setValue(6);
        // The spy is attached after the last setValue, so it counts only signals caused by the
        // load.
        QSignalSpy changed(&gain, &VTNGainController::valueChanged);

        QVERIFY(settings.loadFile(path));

        QCOMPARE(rig.sim->value("gain"), QByteArray("2"));
        QCOMPARE(gain.value(), 2);
        // Exactly one valueChanged is emitted, for the step from 6 to 2, and the controller stays
        // bound and active.
        QCOMPARE(changed.size(), 1);
        QVERIFY(gain.isActive());
    }

    // A failure says why, for the pop-up; a success clears the reason.
    void failuresSayWhy_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("reason");
        // The reason is matched as a case-insensitive substring of errorString.
        QTest::newRow("missing file") << QByteArray() << "No such file";
        QTest::newRow("not a settings file") << QByteArray("not a settings file at all") << "settings file";
    }

    void failuresSayWhy()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        attach();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.vts"));
        // An empty row writes no file, so loadFile meets a missing path.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        VTNSettingsController settings;
        settings.setDevice(rig.device.get());
        QSignalSpy told(&settings, &VTNSettingsController::errorStringChanged);

        // One pattern covers both rows, whose warnings differ only in the verb.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot (read|write)")));
        QVERIFY(!settings.loadFile(path));
        QVERIFY2(settings.errorString().contains(reason, Qt::CaseInsensitive), qPrintable(settings.errorString()));
        // Exactly one errorStringChanged is emitted for the failed load.
        QCOMPARE(told.size(), 1);

        // Saving to the same path then succeeds and clears the reason.
        QVERIFY(settings.saveFile(path));
        QVERIFY(settings.errorString().isEmpty());
    }

    void unreadableControllerSaysWhy()
    {
        attach();
        QTemporaryDir dir;
        VTNSettingsController settings;
        settings.setDevice(rig.device.get());
        // The override makes the device answer sbb with an error, so the settings cannot be read
        // for the file.
        rig.sim->setAnswerOverride("sbb", "error: busy");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read the settings")));
        QVERIFY(!settings.saveFile(dir.filePath(QStringLiteral("out.vts"))));
        // The device's own answer text is carried into errorString.
        QVERIFY2(settings.errorString().contains(QLatin1String("error: busy")), qPrintable(settings.errorString()));
    }

    void failedSaveKeepsTheFile()
    {
        attach();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.vts"));
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier settings");
        existing.close();
        VTNSettingsController settings;
        settings.setDevice(rig.device.get());
        rig.sim->setAnswerOverride("sbb", "error: busy");

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read the settings")));
        // A save that cannot read the device leaves an existing file untouched.
        QVERIFY(!settings.saveFile(QUrl::fromLocalFile(path).toString()));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("earlier settings")); // not emptied
        existing.close();
    }

    void brokenFileIsRefusedButSaved()
    {
        attach();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.vts"));
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a settings file at all");
        broken.close();
        VTNSettingsController settings;
        settings.setDevice(rig.device.get());
        // Cleared so that the single ssave counted below is the one the failed load sends.
        rig.sim->clearCommandLog();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write the settings")));
        QVERIFY(!settings.loadFile(path));
        // Whatever part of the file the device took is stored.
        QCOMPARE(rig.count("ssave"), 1);
    }

    // The saved value survives a restart of the controller; an unsaved one
    // does not.
    void restartKeepsSavedSettings()
    {
        VTNManualClock clock;
        const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
        // A full bus and device manager stand in place of SettingRig, so the device can disappear
        // and come back under the same serial number.
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{config}, &clock);
        VTNDeviceManager manager(true, bus);
        manager.start();
        // The QPointer turns null when the restart deletes the device object, which the test
        // checks below.
        QPointer<VTNDevice> device = manager.findDeviceBySerial(config.serialNumber);
        QVERIFY(device);

        Armed armed(device);
        VTNNumberTouchesController touches;
        touches.setDevice(device);
        // Armed's change and this one fall inside one delay and reach flash in one ssave.
        armed.gain.setValue(2);
        clock.advance(VTNSettingsController::kSaveDelay);
        touches.setValue(7); // not saved: the restart comes first
        QCOMPARE(touches.value(), 7);

        auto* hid = qobject_cast<VTNDeviceHID*>(device.data());
        // Sends dreset straight through the private request path, with no controller involved.
        hid->d_func()->request(QStringLiteral("dreset"), QString(), false);
        // Runs the timers that are due now, so the bus acts on the restart.
        clock.advance(0);
        // The device is removed through deleteLater; delivering deferred deletes destroys it here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(device.isNull());
        // Controllers lose the device when it is deleted and must be bound to the new object.
        QVERIFY(!armed.gain.device());
        // Once the bus restart delay passes, the controller is back as a new device object.
        clock.advance(bus->restartDelay());

        VTNDevice* back = manager.findDeviceBySerial(config.serialNumber);
        QVERIFY(back);
        armed.gain.setDevice(back);
        touches.setDevice(back);
        // The saved gain of 2 survives, while touches shows 20, the value it held before the
        // unsaved 7.
        QCOMPARE(armed.gain.value(), 2);
        QCOMPARE(touches.value(), 20);
        // The simulated controller's command log survives the restart and holds just the one timed
        // ssave, so dreset itself saved nothing.
        QCOMPARE(bus->controller(config.serialNumber)->commandNames().count("ssave"), 1);
    }

    // With a state directory the flash outlives the simulated machine.
    void savedSettingsOutliveTheRun()
    {
        QTemporaryDir state;
        const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(32);
        {
            VTNManualClock clock;
            auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{config}, &clock);
            // With a state directory, each save is written to a file named after the serial number
            // with a .flash suffix in that directory.
            bus->setStateDirectory(state.path());
            VTNDeviceManager manager(true, bus);
            manager.start();
            VTNDevice* device = manager.findDeviceBySerial(config.serialNumber);
            VTNSettingsController settings;
            VTNNumberTouchesController touches;
            VTNGainController gain;
            for (VTNDeviceController* c : std::initializer_list<VTNDeviceController*>{&settings, &touches, &gain})
                c->setDevice(device);
            touches.setValue(9);
            // save() stores touches 9 and the gain the device holds at that moment.
            QVERIFY(settings.save());
            gain.setValue(6); // never saved
        }
        // Leaving the scope destroyed the first bus, but the flash file remains.
        QVERIFY(QFile::exists(state.filePath(config.serialNumber + QStringLiteral(".flash"))));

        VTNManualClock clock;
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{config}, &clock);
        bus->setStateDirectory(state.path());
        VTNDeviceManager manager(true, bus);
        manager.start();
        VTNDevice* device = manager.findDeviceBySerial(config.serialNumber);
        VTNNumberTouchesController touches;
        VTNGainController gain;
        touches.setDevice(device);
        gain.setDevice(device);
        QCOMPARE(touches.value(), 9);
        // Gain comes back as flash held it when save() ran, not as the unsaved 6.
        QCOMPARE(gain.value(), 3);

        // Another directory: factory settings.
        QTemporaryDir empty;
        // A controller built outside any bus reads its flash from whatever directory it is given;
        // an empty directory yields the factory tmax of this configuration.
        auto fresh = std::make_shared<VTNSimController>(config);
        fresh->setStateDirectory(empty.path());
        QCOMPARE(fresh->value("tmax"), QByteArray("40"));
    }

    // --- the simulated flash file ---------------------------------------------------------

    void flashFile_data()
    {
        QTest::addColumn<QByteArrayList>("commands"); // "name value", in order
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("kept");

        // Each row ends with the value the second run must see; 20 is the tmax found when no save
        // has happened.
        QTest::newRow("saved") << QByteArrayList{"tmax 9", "ssave"} << QByteArray("tmax") << QByteArray("9");
        QTest::newRow("not saved") << QByteArrayList{"tmax 9"} << QByteArray("tmax") << QByteArray("20");
        QTest::newRow("saved, then changed") << QByteArrayList{"tmax 9", "ssave", "tmax 3"} << QByteArray("tmax")
                                             << QByteArray("9");
        // serase wipes the stored flash, so the restart shows the factory tmax even after a save.
        QTest::newRow("erased") << QByteArrayList{"tmax 9", "ssave", "serase"} << QByteArray("tmax")
                                << QByteArray("20");
        // sdefault resets the live values, and the second ssave stores those defaults over the
        // saved 9.
        QTest::newRow("defaults saved") << QByteArrayList{"tmax 9", "ssave", "sdefault", "ssave"} << QByteArray("tmax")
                                        << QByteArray("20");
        // A keyed setting is stored under name plus key and is read back by the same two words.
        QTest::newRow("keyed setting") << QByteArrayList{"tste t 12", "ssave"} << QByteArray("tste t")
                                       << QByteArray("12");
        QTest::newRow("disabled cell") << QByteArrayList{"fec r3 c4 0", "ssave"} << QByteArray("fec r3 c4")
                                       << QByteArray("0");
        // fmode is not kept across the restart, even after an ssave.
        QTest::newRow("frame mode is volatile") << QByteArrayList{"fmode raw", "ssave"} << QByteArray("fmode")
                                                << QByteArray("normal");
    }

    void flashFile()
    {
        QFETCH(QByteArrayList, commands);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, kept);
        QTemporaryDir state;
        VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
        // Setting the directory in the configuration makes both rigs read and write the same flash
        // file.
        config.stateDirectory = state.path();
        {
            SettingRig first;
            QVERIFY(first.attach(config));
            for (const QByteArray& command : commands) {
                // Splits at the first blank only: "tste t 12" gives the command tste with the
                // value "t 12", while "ssave" has no blank and gets an empty value.
                const int blank = command.indexOf(' ');
                const QString commandName = QString::fromLatin1(blank < 0 ? command : command.left(blank));
                const QString value = blank < 0 ? QString() : QString::fromLatin1(command.mid(blank + 1));
                // Sent through the private request path, with no controller involved.
                first.device->d_func()->request(commandName, value);
            }
        }
        SettingRig second;
        QVERIFY(second.attach(config));
        // The second rig sees only what the first one left in the flash file.
        QCOMPARE(second.sim->value(name), kept);
    }

    void flashFileWithGarbage()
    {
        QTemporaryDir state;
        const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
        QFile file(state.filePath(config.serialNumber + QStringLiteral(".flash")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Lines with no equals sign, with an empty name or of unreadable bytes are skipped, while
        // the good lines around them still load.
        file.write("tmax=12\nno equals sign\n=5\ngain=6\n\xff\xfe\n");
        file.close();
        VTNSimController controller(config);
        // Setting the directory is what loads the file into the controller.
        controller.setStateDirectory(state.path());
        QCOMPARE(controller.value("tmax"), QByteArray("12"));
        QCOMPARE(controller.value("gain"), QByteArray("6"));
        // th is absent from the file and keeps its factory value.
        QCOMPARE(controller.value("th"), QByteArray("25"));
        // stateFile names the same file that was written above.
        QCOMPARE(controller.stateFile(), file.fileName());
    }

    // --- factory reset ------------------------------------------------------------------

    void factoryReset_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QByteArrayList>("sequence");
        QTest::addColumn<bool>("restarted");

        // When accepted, the reset sends enable, defaults and save, then restarts after
        // kRestartDelay.
        QTest::newRow("accepted") << QStringList() << QByteArrayList{"tcenable", "sdefault", "ssave"} << true;
        // A refused sdefault ends the sequence before ssave.
        QTest::newRow("defaults refused") << QStringList{"sdefault=Error: not now"}
                                          << QByteArrayList{"tcenable", "sdefault"} << false;
        // An unknown-command answer counts as a refusal, the same as an error text.
        QTest::newRow("defaults unknown") << QStringList{"sdefault=sdefault: Error! Unknow command!"}
                                          << QByteArrayList{"tcenable", "sdefault"} << false;
        // When ssave is refused, every command has run but no restart follows.
        QTest::newRow("save refused") << QStringList{"ssave=Error: flash busy"}
                                      << QByteArrayList{"tcenable", "sdefault", "ssave"} << false;
    }

    void factoryReset()
    {
        QFETCH(QStringList, answers);
        QFETCH(QByteArrayList, sequence);
        QFETCH(bool, restarted);
        attach();
        // The preset values differ from those expected after the reset, so a successful reset
        // shows in both flash and live values.
        rig.preset({"gain=6", "tmax=9"});
        VTNFatoryResetController reset;
        reset.setDevice(rig.device.get());
        QVERIFY(reset.isActive());
        rig.override(answers);
        rig.sim->clearCommandLog();

        reset.start();

        QCOMPARE(rig.sim->commandNames(), sequence);
        // tcenable is sent once, with the argument 5.
        QCOMPARE(rig.sent("tcenable"), QStringList{"5"});
        QCOMPARE(reset.isRestartPending(), restarted);
        QCOMPARE(reset.isActive(), restarted); // a refusal ends like a failed exchange
        // The restart comes exactly kRestartDelay after start: one millisecond before it, there is
        // no reset.
        rig.clock.advance(VTNFatoryResetController::kRestartDelay - 1);
        QCOMPARE(rig.sim->resetCount(), 0);
        rig.clock.advance(1);
        QCOMPARE(rig.sim->resetCount(), restarted ? 1 : 0);
        // The restart is sent as the dreset command, exactly once.
        QCOMPARE(rig.count("dreset"), restarted ? 1 : 0);
        rig.clock.advance(60000);
        QCOMPARE(rig.sim->resetCount(), restarted ? 1 : 0);
        if (restarted) {
            // Flash now holds the default gain, and the live tmax read after the restart is the
            // default.
            QCOMPARE(rig.sim->flashValue("gain"), QByteArray("4"));
            QCOMPARE(rig.value("tmax"), QStringLiteral("20"));
        } else if (sequence.size() == 2) {
            QCOMPARE(rig.value("gain"), QStringLiteral("6")); // nothing touched
        }
    }

    void factoryResetOtherSiblingsNotReloaded()
    {
        attach();
        VTNFatoryResetController reset;
        VTNGainController gain;
        reset.setDevice(rig.device.get());
        gain.setDevice(rig.device.get());
        // Gain read the device when it was bound, before this preset.
        rig.preset({"gain=6"});
        reset.start();
        QCOMPARE(gain.value(), 4); // stale until the device comes back
    }

    void restartNotSentWhenGone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("controller destroyed") << "destroy";
        QTest::newRow("another device bound") << "rebind";
        QTest::newRow("device gone") << "unbind";
    }

    void restartNotSentWhenGone()
    {
        QFETCH(QString, how);
        attach();
        SettingRig other;
        QVERIFY(other.attach(SettingRig::config(2)));
        // The controllers live on the heap so the destroy row can delete them while a restart is
        // pending.
        auto reset = std::make_unique<VTNFatoryResetController>();
        auto restart = std::make_unique<VTNRestartController>();
        reset->setDevice(rig.device.get());
        restart->setDevice(rig.device.get());
        // Both start a delayed restart on the rig's device.
        reset->start();
        restart->restart();
        QVERIFY(reset->isRestartPending() && restart->isRestartPending());

        if (how == QLatin1String("destroy")) {
            reset.reset();
            restart.reset();
        } else if (how == QLatin1String("rebind")) {
            // Rebinding cancels the pending restart; it is not carried over to the new device.
            reset->setDevice(other.device.get());
            restart->setDevice(other.device.get());
        } else {
            reset->setDevice(nullptr);
            restart->setDevice(nullptr);
        }
        // Each rig has its own clock; both run a full minute, so no timer of either device is left
        // waiting.
        rig.clock.advance(60000);
        other.clock.advance(60000);
        QCOMPARE(rig.sim->resetCount(), 0);
        QCOMPARE(other.sim->resetCount(), 0);
        QCOMPARE(other.count("dreset"), 0);
    }

    void factoryResetOnTheBus()
    {
        VTNManualClock clock;
        const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{config}, &clock);
        VTNDeviceManager manager(true, bus);
        manager.start();
        VTNDevice* device = manager.findDeviceBySerial(config.serialNumber);
        VTNFatoryResetController reset;
        VTNGainController gain;
        reset.setDevice(device);
        gain.setDevice(device);
        // A live change that the factory reset must overwrite.
        gain.setValue(7);
        QSignalSpy removed(&manager, &VTNDeviceManager::deviceRemoved);

        reset.start();
        // After kRestartDelay the bus reports the controller as restarting.
        clock.advance(VTNFatoryResetController::kRestartDelay);
        QCOMPARE(bus->mode(config.serialNumber), VTNSimBus::Mode::Restarting);
        // The removal itself happens on a zero-delay timer, which only this advance runs.
        clock.advance(0);
        QCOMPARE(removed.size(), 1);
        // After restartDelay the same serial number is found again, as a new device.
        clock.advance(bus->restartDelay());
        VTNDevice* back = manager.findDeviceBySerial(config.serialNumber);
        QVERIFY(back);
        gain.setDevice(back);
        // Gain reads the default 4 from flash, not the 7 set before the reset.
        QCOMPARE(gain.value(), 4);
    }

    // --- restart ------------------------------------------------------------------------

    void restart_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("delay"); // 0: the default
        QTest::addColumn<bool>("restarted");

        QTest::newRow("saved") << QStringList() << 0 << true;
        QTest::newRow("shorter delay") << QStringList() << 200 << true;
        QTest::newRow("save refused") << QStringList{"ssave=Error: flash busy"} << 0 << false;
    }

    void restart()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, delay);
        QFETCH(bool, restarted);
        attach();
        VTNRestartController restart;
        restart.setDevice(rig.device.get());
        // A new controller starts with kRestartDelay.
        QCOMPARE(restart.restartDelay(), VTNRestartController::kRestartDelay);
        if (delay)
            restart.setRestartDelay(delay);
        // The shorter-delay row waits 200 ms; the others wait kRestartDelay.
        const int wait = delay ? delay : VTNRestartController::kRestartDelay;
        // tmax 9 differs from the 20 held in flash, so the flash check tells whether the save ran.
        rig.preset({"tmax=9"});
        rig.override(answers);
        rig.sim->clearCommandLog();

        restart.restart();

        // restart() sends only ssave at first; dreset comes later, on the timer.
        QCOMPARE(rig.sim->commandNames(), QByteArrayList{"ssave"});
        QCOMPARE(rig.sim->flashValue("tmax"), restarted ? QByteArray("9") : QByteArray("20"));
        rig.clock.advance(wait - 1);
        QCOMPARE(rig.count("dreset"), 0);
        rig.clock.advance(1);
        QCOMPARE(rig.count("dreset"), restarted ? 1 : 0);
        QCOMPARE(rig.sim->resetCount(), restarted ? 1 : 0);
        // A refused save leaves the controller inactive, with no restart.
        QCOMPARE(restart.isActive(), restarted);
        // After the restart, the live tmax is read back from flash.
        if (restarted)
            QCOMPARE(rig.value("tmax"), QStringLiteral("9")); // restarted from flash
    }
};

// Builds a QCoreApplication without a GUI and runs every private slot, each with the rows of its
// _data function.
QTEST_GUILESS_MAIN(TestSaveControllers)
#include "tst_savecontrollers.moc"
