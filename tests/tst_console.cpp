// The console: device commands, the local commands and the history.

#include "settingrig.h"
#include "vtnconsolecmd.h"
#include "vtnconsolecontroller.h"
#include "vtnfeatures.h"
#include "vtndevicedfu.h"
#include "vtndevicemanager.h"
#include "vtnfirmwarewriter.h"
#include "vtnsimbus.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"
#include "vtnthresholdcontroller.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Drives VTNConsoleController against a SettingRig for product 2. Before every slot, init()
// registers the features, attaches the rig, builds a fresh console on its device and clears the
// command log; cleanup() destroys the console before the device. run() executes one line and
// returns the newest history entry, so each check reads the answer, failure flag and finished
// state of the line just typed. The slots cover lines refused before anything is sent, the local
// commands (help, settings upload and download, firmware upload), the capped history, and entries
// that outlive their device. The firmware slot builds its own simulated bus, device manager and
// manual clock instead of using the rig.
class TestConsole : public QObject
{
    Q_OBJECT

private:
    SettingRig rig;
    // A new console is built in each init(), so no history carries over between slots.
    std::unique_ptr<VTNConsoleController> console;

    VTNConsoleCmd* run(const QString& line)
    {
        console->execute(line);
        // Returns nullptr when nothing was recorded, as happens without a device, since execute()
        // then adds no entry.
        return console->history().isEmpty() ? nullptr : console->history().last();
    }

private slots:
    void init()
    {
        VTNFeatures::registerAll();
        QVERIFY(rig.attach(SettingRig::config(2)));
        console = std::make_unique<VTNConsoleController>();
        console->setDevice(rig.device.get());
        rig.sim->clearCommandLog();
    }
    void cleanup()
    {
        // The console goes first, so it never holds a device that has already been destroyed.
        console.reset();
        rig.device.reset();
    }

    void deviceCommandSetsAndShowsTheAnswer()
    {
        VTNConsoleCmd* entry = run(QStringLiteral("th 40"));
        QVERIFY(entry);
        QCOMPARE(entry->cmd(), QStringLiteral("th 40"));
        // The answer comes back with a trailing newline, and the setting takes the new value.
        QCOMPARE(entry->result(), QStringLiteral("40\n"));
        QVERIFY(!entry->failed());
        QVERIFY(entry->isFinished());
        QCOMPARE(entry->serialNumber(), rig.device->serialNumber());
        QCOMPARE(rig.value("th"), QStringLiteral("40"));
        // One write, read back without sending it again.
        QCOMPARE(rig.count("th"), 1);
        QCOMPARE(run(QStringLiteral("th"))->result(), QStringLiteral("40\n"));
    }

    void changeReloadsTheSettingsViews()
    {
        // A threshold view attached to the same device reflects a change made from the console,
        // without being told directly.
        VTNThresholdController threshold;
        threshold.setDevice(rig.device.get());
        QVERIFY(threshold.isActive());
        run(QStringLiteral("th 33"));
        QCOMPARE(threshold.value(), 33);
    }

    void argumentsKeepEmptyParts()
    {
        // Two blanks between words: the empty part stays in the argument.
        run(QStringLiteral("te2fnref  3 4"));
        // The name ends at the first blank. Everything after it, including the second blank, is
        // sent as the argument.
        QCOMPARE(rig.sent("te2fnref"), QStringList{QStringLiteral(" 3 4")});
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        // "threshold" has 9 characters against a limit of 8, 65 sevens exceed the 64-byte argument
        // limit, and a leading blank leaves no name at all.
        QTest::newRow("name of 9 characters") << "threshold 40" << "longer than 8 characters";
        QTest::newRow("arguments of 65 bytes") << "tste " + QString(65, QLatin1Char('7')) << "at most 64";
        QTest::newRow("no name") << " th" << "begins with its name";
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        VTNConsoleCmd* entry = run(line);
        QVERIFY(entry->failed());
        QVERIFY2(entry->result().contains(message), qPrintable(entry->result()));
        // Each of these is refused by the console itself, so the simulator logs no command.
        QVERIFY(rig.sim->commandLog().isEmpty());
    }

    void argumentsOf64BytesPass()
    {
        // Exactly 64 bytes is the boundary case that must still be sent unchanged.
        const QString value(64, QLatin1Char('1'));
        run(QStringLiteral("tste ") + value);
        QCOMPARE(rig.sent("tste"), QStringList{value});
    }

    void refusedNameIsToldAsSuch()
    {
        VTNConsoleCmd* entry = run(QStringLiteral("xyzzy 1"));
        QVERIFY(entry->failed());
        // A name the controller rejects gets its answer plus a note that the name is not a checked
        // property name.
        QVERIFY(entry->result().contains(QLatin1String("Unknow command")));
        QVERIFY(entry->result().contains(QLatin1String("not one of the checked property names")));
        // An accepted name refused by the controller is an error without the note.
        rig.override({QStringLiteral("gain=Error: out of range")});
        entry = run(QStringLiteral("gain 9"));
        QVERIFY(entry->failed());
        QVERIFY(!entry->result().contains(QLatin1String("checked property names")));
    }

    void help_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("local");
        // An empty answer keeps the simulator's own reply. Answers containing "error" in any
        // letter case make the console show its local help. A real help text from the firmware is
        // shown as it is.
        QTest::newRow("simulated firmware") << QString() << true;
        QTest::newRow("Error!") << "Error! Unknow command!" << true;
        QTest::newRow("upper case") << "ERROR no help" << true;
        QTest::newRow("mixed case") << "eRRoR" << true;
        QTest::newRow("firmware help") << "th dreset ssave" << false;
    }
    void help()
    {
        QFETCH(QString, answer);
        QFETCH(bool, local);
        if (!answer.isEmpty())
            rig.override({QStringLiteral("help=") + answer, QStringLiteral("?=") + answer});
        // "help" and "?" must behave the same way, and neither counts as failed.
        for (const QString& line : {QStringLiteral("help"), QStringLiteral("?")}) {
            VTNConsoleCmd* entry = run(line);
            QVERIFY(!entry->failed());
            QCOMPARE(entry->result(), (local ? VTNConsoleController::localHelp() : answer) + QLatin1Char('\n'));
        }
    }

    void localHelpIsAlignedInTwoColumns()
    {
        const QString help = VTNConsoleController::localHelp();
        // The help text starts with a newline, which mid(1) drops before splitting into lines.
        QVERIFY(help.startsWith(QLatin1String("\n  th [d], threshold [d]")));
        const QStringList lines = help.mid(1).split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 30);
        // Every description starts in the same column, three blanks after the longest syntax.
        const auto column = [](const QString& line, const QString& description) {
            return line.indexOf(description);
        };
        // first is the column where the first description begins. Every other line must have a
        // blank just before it and text at it.
        const int first = column(lines.first(), QStringLiteral("set/get threshold value"));
        QVERIFY(first > 0);
        QCOMPARE(column(lines.at(lines.indexOf(QRegularExpression(QStringLiteral("^  ssave .*")))),
                        QStringLiteral("save settings to flash memory")),
                 first);
        for (const QString& line : lines) {
            QVERIFY2(line.startsWith(QLatin1String("  ")), qPrintable(line));
            QVERIFY2(line.at(first - 1) == QLatin1Char(' ') && line.at(first) != QLatin1Char(' '), qPrintable(line));
        }
        // "  ssave" is 7 characters, so first - 7 blanks put its description exactly at that
        // column.
        QVERIFY(lines.contains(QStringLiteral("  ssave") + QString(first - 7, QLatin1Char(' '))
                               + QStringLiteral("save settings to flash memory")));
    }

    void firmwareUploadNeedsTheLoader()
    {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("app.dfu"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("image");
        file.close();
        bool called = false;
        // The upload hook only records whether it was called.
        console->setFirmwareUpload([&](VTNDevice*, const QString&, auto, auto) { called = true; });
        VTNConsoleCmd* entry = run(QStringLiteral("dfaupload ") + image);
        // On a controller running its normal firmware, the upload is refused with this message.
        // The hook is not called, nothing is sent, and the console is not left busy.
        QCOMPARE(entry->result(), QStringLiteral("error: device must be in DFU mode\n"));
        QVERIFY(entry->failed());
        QVERIFY(entry->isFinished());
        QVERIFY(!console->isBusy());
        QVERIFY(!called);
        QVERIFY(rig.sim->commandLog().isEmpty());

        entry = run(QStringLiteral("dfaupload ") + dir.filePath(QStringLiteral("missing.dfu")));
        // For a missing file, the error names the file after ", file: ".
        QVERIFY(entry->result().startsWith(QLatin1String("error ")));
        QVERIFY(entry->result().contains(QLatin1String(", file: ") + dir.filePath(QStringLiteral("missing.dfu"))));
    }

    // "dfaupload" on a controller in its loader runs the firmware update job:
    // the window keeps turning, the answer comes when the controller is back.
    void firmwareUploadFromTheLoader_data()
    {
        QTest::addColumn<int>("fileProduct");
        QTest::addColumn<bool>("ok");
        // The file's product must match the controller's product 2. A file for product 4 is
        // refused.
        QTest::newRow("the controller's firmware") << 2 << true;
        QTest::newRow("another product's firmware") << 4 << false;
    }
    void firmwareUploadFromTheLoader()
    {
        QFETCH(int, fileProduct);
        QFETCH(bool, ok);
        VTNManualClock clock;
        // Uses its own bus on a manual clock and its own device manager, because the controller
        // reboots into its loader and comes back as a different device object.
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)},
                                               &clock);
        VTNDeviceManager manager(true, bus);
        manager.start();
        const QString serial = bus->controllers().first()->serialNumber();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.dfu"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes a simulated firmware file for the product in the data row.
        file.write(VTNFirmwareWriter::simulatedFirmwareFile(0x0142, quint16(fileProduct), false));
        file.close();

        const auto turn = [&] {
            auto* dfu = qobject_cast<VTNDeviceDFU*>(manager.findDeviceBySerial(serial));
            // While the loader is uploading, only real time passes; otherwise events are processed
            // and the manual clock moves on 50 ms.
            if (dfu && dfu->isUploading()) {
                QTest::qWait(1); // the download's worker thread
                return;
            }
            QCoreApplication::processEvents();
            clock.advance(50);
        };
        // Reboots into the loader, then turns the loop until the manager lists a DFU device under
        // the same serial, giving up after 2000 turns.
        qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(serial))->reboot(true);
        for (int i = 0; i < 2000 && !qobject_cast<VTNDeviceDFU*>(manager.findDeviceBySerial(serial)); ++i)
            turn();
        auto* loader = qobject_cast<VTNDeviceDFU*>(manager.findDeviceBySerial(serial));
        QVERIFY(loader);
        auto simLoader = static_cast<VTNSimUsbBackend&>(bus->usb()).loader(serial);
        VTNSimDfuLoaderConfig c = simLoader->config();
        // Clears the loader's poll timeouts for write, erase and manifest.
        c.writePollTimeout = c.erasePollTimeout = c.manifestPollTimeout = 0;
        simLoader->setConfig(c);

        VTNConsoleController loaderConsole;
        loaderConsole.setDeviceManager(&manager);
        loaderConsole.setClock(&clock);
        // This console is given the manager and the manual clock as well as the loader device.
        loaderConsole.setDevice(loader);
        QSignalSpy progress(&loaderConsole, &VTNConsoleController::progressChanged);
        loaderConsole.execute(QStringLiteral("dfaupload ") + path);
        // A QPointer, so the entry would read as null if it were deleted instead of being left
        // dangling.
        QPointer<VTNConsoleCmd> entry = loaderConsole.history().last();
        if (ok) {
            QVERIFY(loaderConsole.isBusy());
            QCOMPARE(entry->result(), QStringLiteral("Uploading Firmware Application\n"));
            // One thing at a time.
            loaderConsole.execute(QStringLiteral("dversion"));
            QVERIFY(loaderConsole.history().last()->result().contains(QLatin1String("firmware upload is running")));
        }
        // Gives up after 20000 turns so a stuck job fails the test instead of hanging it.
        for (int i = 0; i < 20000 && !entry->isFinished(); ++i)
            turn();
        QVERIFY(entry->isFinished());
        QVERIFY(!loaderConsole.isBusy());
        QCOMPARE(entry->failed(), !ok);
        QVERIFY2(entry->result().endsWith(ok ? QLatin1String("\nDone\n") : QLatin1String("\nFail\n")),
                 qPrintable(entry->result()));
        if (ok) {
            QVERIFY(progress.count() > 1);
            QCOMPARE(loaderConsole.progress(), 100);
            // The loader went; the entry stays readable.
            for (int i = 0; i < 2000 && !loaderConsole.history().isEmpty() && entry->device(); ++i)
                turn();
            QVERIFY(!entry->device());
            QCOMPARE(entry->serialNumber(), serial);
            // After a successful upload, the device found under the serial reports the new
            // firmware's version.
            QCOMPARE(manager.findDeviceBySerial(serial)->version(), QStringLiteral("1.066"));
        } else {
            // A wrong-product file ends with "Fail" and an explanation that it cannot be used.
            QVERIFY(entry->result().contains(QLatin1String("cannot be used")));
        }
    }

    void historyKeepsTheLast100()
    {
        run(QStringLiteral("th 20"));
        // The "th 20" entry is the oldest, and kMaxHistory more lines push it out.
        QPointer<VTNConsoleCmd> oldest = console->history().first();
        QSignalSpy changed(console.get(), &VTNConsoleController::cmdsChanged);
        for (int i = 0; i < VTNConsoleController::kMaxHistory; ++i)
            run(QStringLiteral("th"));
        QCOMPARE(console->history().size(), VTNConsoleController::kMaxHistory);
        QVERIFY(!oldest); // released, not only dropped from the list
        // cmdsChanged fires once per executed line.
        QCOMPARE(changed.count(), VTNConsoleController::kMaxHistory);
        QPointer<VTNConsoleCmd> last = console->history().last();
        // clear() deletes the entries, not only the list, so the QPointer becomes null.
        console->clear();
        QVERIFY(console->history().isEmpty());
        QVERIFY(!last);
    }

    void nothingRunsWithoutDevice()
    {
        console->setDevice(nullptr);
        // With no device, execute() records nothing, which is why this calls execute() directly
        // instead of run().
        console->execute(QStringLiteral("th 40"));
        QVERIFY(console->history().isEmpty());
    }

    void historyOutlivesItsDevice()
    {
        VTNConsoleCmd* entry = run(QStringLiteral("th 41"));
        const QString serial = rig.device->serialNumber();
        QSignalSpy deviceChanged(entry, &VTNConsoleCmd::deviceChanged);
        QCOMPARE(entry->device(), rig.device.get());
        // Destroying the device is treated as unplugging it. The entry emits deviceChanged once
        // and drops the device, but keeps its serial and answer, and the console drops the device
        // too.
        rig.device.reset(); // unplugged
        QCOMPARE(deviceChanged.count(), 1);
        QVERIFY(!entry->device());
        QCOMPARE(entry->serialNumber(), serial);
        QCOMPARE(entry->result(), QStringLiteral("41\n"));
        QVERIFY(!console->device());
    }

    void settingsFileRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.set"));
        // Saves the file while th is 30, changes th to 45, then uploads the file again.
        run(QStringLiteral("th 30"));
        VTNConsoleCmd* entry = run(QStringLiteral("sdownload ") + path);
        QCOMPARE(entry->result(), QStringLiteral("Settings downloaded\n"));
        QVERIFY(QFileInfo(path).size() > 0);
        run(QStringLiteral("th 45"));
        VTNThresholdController threshold;
        threshold.setDevice(rig.device.get());
        entry = run(QStringLiteral("supload ") + path);
        QCOMPARE(entry->result(), QStringLiteral("Settings uploaded\n"));
        QVERIFY(!entry->failed());
        QCOMPARE(rig.value("th"), QStringLiteral("30"));
        // The threshold view was created before the upload and still shows the restored 30.
        QCOMPARE(threshold.value(), 30); // the views show the uploaded settings
    }

    void failedDownloadKeepsTheFile_data()
    {
        QTest::addColumn<QString>("fault");
        // Each row is "name=answer". An empty answer makes that command's get fail in silence;
        // otherwise the answer is overridden with the text.
        QTest::newRow("refused by the controller") << "sbb=error: busy";
        QTest::newRow("lost chunk") << "sbg1=";
    }
    void failedDownloadKeepsTheFile()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.set"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier settings");
        file.close();
        const QStringList parts = fault.split(QLatin1Char('='));
        if (parts.at(1).isEmpty())
            rig.sim->setSilent(parts.at(0).toLatin1(), VTNSimController::Silence::FailingGet);
        else
            rig.override({fault});
        VTNConsoleCmd* entry = run(QStringLiteral("sdownload ") + path);
        QVERIFY(entry->failed());
        QVERIFY2(entry->result().startsWith(QLatin1String("Fail to download settings!")), qPrintable(entry->result()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A failed download must not overwrite a file that already exists.
        QCOMPARE(file.readAll(), QByteArray("earlier settings"));
    }

    void settingsCommandsReportFileErrors()
    {
        VTNConsoleCmd* entry = run(QStringLiteral("supload /nonexistent/dir/x.set"));
        QVERIFY(entry->failed());
        QVERIFY(entry->result().startsWith(QLatin1String("error ")));
        entry = run(QStringLiteral("sdownload /nonexistent/dir/x.set"));
        QVERIFY(entry->failed());
        QVERIFY2(entry->result().startsWith(QLatin1String("error ")), qPrintable(entry->result()));
        // Paths in a missing directory fail both commands with an "error " message and create no
        // file.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent/dir/x.set")));
    }

    void lockedDeviceIsNotDisturbed()
    {
        auto* owner = reinterpret_cast<VTNDeviceHIDRWProtocol*>(this);
        // The device is locked under an owner other than the console.
        rig.device->lock(owner);
        VTNConsoleCmd* entry = run(QStringLiteral("th 12"));
        VTNConsoleCmd* help = run(QStringLiteral("help"));
        rig.device->unlock(owner);
        QCOMPARE(help->result(), VTNConsoleController::localHelp() + QLatin1Char('\n'));
        // A device command on the locked device is refused without being sent, while local help is
        // still answered.
        QCOMPARE(entry->result(), QStringLiteral("Error: device blocked\n"));
        QVERIFY(entry->failed());
        QVERIFY(rig.sim->commandLog().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
