// The command-line front end on simulated controllers.

#include "vtnclirun.h"
#include "vtnsimcontroller.h"
#include "vtnsimulationlist.h"
#include "vtnwatchscript.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

// Qt Test suite for the command-line front end, driven through VTNCliRun so each call returns an
// exit code plus captured stdout and stderr. Across the tests, 0 means success, 1 means a
// controller or file operation failed, and 2 means the command line was written wrongly. Most
// slots are data-driven: a slot named X_data fills a table and slot X runs once per row.
class TestCli : public QObject
{
    Q_OBJECT

private:
    using Run = VTNCliRun;

    // Each call is one complete invocation of the command line; its fields code, out and err are
    // what every test compares against.
    static Run run(const QStringList& args) { return VTNCliRun::of(args); }

    // Expected serials come from VTNSimControllerConfig::makeSerial rather than literals, so a
    // change to the serial scheme does not break every test. The ordinal separates two controllers
    // of the same product, as in the list "2,2", where the second is serial(2, 1).
    static QString serial(int productId, int ordinal = 0)
    {
        return VTNSimControllerConfig::makeSerial(productId, ordinal);
    }

private slots:
    void listsSimulatedControllers()
    {
        // Product 32 is listed before product 2, yet the expected lines put serial(2) first.
        const Run r = run({"--simulate", "32,2", "list"});
        QCOMPARE(r.code, 0);
        // SkipEmptyParts drops the empty piece after the final newline, so two controllers give
        // exactly two lines.
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // In serial order, whatever the order of the list.
        QCOMPARE(lines.at(0), QStringLiteral("%1  Orva Kesto  HID  2.030").arg(serial(2)));
        QCOMPARE(lines.at(1), QStringLiteral("%1  Palvo 55  HID  2.060").arg(serial(32)));
    }

    void listShowsGivenVersion()
    {
        // Under the syntax that help prints, PID[:REVISION][@FIRMWARE[/SETTINGS]], this is product
        // 2 with firmware 1.004 and settings 2.002; list reports the firmware version.
        const Run r = run({"--simulate", "2@1.004/2.002", "list"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("%1  Orva Kesto  HID  1.004\n").arg(serial(2)));
    }

    void exchanges_data()
    {
        // Each row gives the arguments, the expected exit code and the exact stdout. exchanges
        // also requires stderr to be empty exactly when the code is 0.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");

        const QString kesto = serial(2);
        // sversion answers the settings part after the slash and dversion the firmware part, so
        // the two rows tell the halves of "1.004/2.002" apart.
        QTest::newRow("get settings version") << QStringList{"--simulate", "2@1.004/2.002", "get", kesto, "sversion"}
                                              << 0 << "2.002\n";
        QTest::newRow("get firmware version") << QStringList{"--simulate", "2@1.004/2.002", "get", kesto, "dversion"}
                                              << 0 << "1.004\n";
        // set prints back the value the controller now holds, which can differ from the one sent
        // (see the negative-value row).
        QTest::newRow("set threshold") << QStringList{"--simulate", "2", "set", kesto, "th", "50"} << 0 << "50\n";
        // A lower-case serial still finds the controller, and dserial answers in the form
        // makeSerial produced.
        QTest::newRow("serial in lower case") << QStringList{"--simulate", "2", "get", kesto.toLower(), "dserial"}
                                              << 0 << kesto + "\n";
        // A name the controller refuses gives exit 1, and the controller's answer still goes to
        // stdout.
        QTest::newRow("unknown command")
            << QStringList{"--simulate", "2", "get", kesto, "bogus"} << 1 << "bogus: Error! Unknow command!\n";
        // An unknown serial fails with 1 and prints nothing on stdout; the message goes to stderr.
        QTest::newRow("unknown serial") << QStringList{"--simulate", "2", "get", "FFFFFFFFFFFF", "th"} << 1 << "";
        // "3" is not a product the simulation list accepts, so this is a usage error (2), not a
        // controller failure.
        QTest::newRow("bad list") << QStringList{"--simulate", "3", "list"} << 2 << "";
        QTest::newRow("no command") << QStringList{"--simulate", "2"} << 2 << "";
        QTest::newRow("unknown verb") << QStringList{"--simulate", "2", "frobnicate"} << 2 << "";
        QTest::newRow("get without name") << QStringList{"--simulate", "2", "get", kesto} << 2 << "";
        // An unrecognised option is a usage error even before any simulation is set up.
        QTest::newRow("unknown option") << QStringList{"--bogus", "list"} << 2 << "";
        // Cut to 8 characters it would be "sdefault", the factory reset.
        QTest::newRow("name longer than 8") << QStringList{"--simulate", "2", "get", kesto, "sdefaultX"} << 2 << "";
        // The 8-character limit on names holds for set as well as get.
        QTest::newRow("name longer than 8 to set")
            << QStringList{"--simulate", "2", "set", kesto, "thresholds", "5"} << 2 << "";
        // Negative numbers are values, not options; the controller holds its nearest threshold.
        QTest::newRow("negative value") << QStringList{"--simulate", "2", "set", kesto, "th", "-5"} << 0 << "5\n";
        // After "--" the words are no longer parsed as options, and "-5" gives the same answer as
        // without it.
        QTest::newRow("negative value after --")
            << QStringList{"--simulate", "2", "--", "set", kesto, "th", "-5"} << 0 << "5\n";
        // Here the controller refuses the value, so the code is 1 and the refusal text is printed
        // on stdout.
        QTest::newRow("negative value refused by the controller")
            << QStringList{"--simulate", "2", "set", kesto, "tmax", "-5"} << 1 << "Error: value out of range\n";
        // Empty and blank values are caught as usage errors (2) instead of being sent.
        QTest::newRow("empty value") << QStringList{"--simulate", "2", "set", kesto, "th", ""} << 2 << "";
        QTest::newRow("blank value") << QStringList{"--simulate", "2", "set", kesto, "th", "  "} << 2 << "";
        // 65 characters is one past the 64-byte argument limit that the console reports in
        // consoleRunsScripts.
        QTest::newRow("value longer than 64")
            << QStringList{"--simulate", "2", "set", kesto, "th", QString(65, '1')} << 2 << "";
        QTest::newRow("empty name") << QStringList{"--simulate", "2", "get", kesto, ""} << 2 << "";
        // --save is refused with get; tuneCommand shows it is accepted only with set or tune.
        QTest::newRow("save with get") << QStringList{"--simulate", "2", "get", kesto, "th", "--save"} << 2 << "";
        // --simulate-state without --simulate is a usage error.
        QTest::newRow("state without simulation") << QStringList{"--simulate-state", "/tmp", "list"} << 2 << "";
    }

    void exchanges()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        const Run r = run(args);
        QCOMPARE(r.code, code);
        QCOMPARE(r.out, out);
        // Ties stderr to the outcome: success must keep stderr silent, and any failure must say
        // something there.
        QCOMPARE(r.err.isEmpty(), code == 0);
    }

    // The window saves a simulated controller's settings; the next run (here
    // of the command line) finds them.
    void savedSettingsStayForTheNextRun_data()
    {
        // save chooses whether "ssave" follows "tmax 9"; kept is the tmax a later command-line run
        // must report.
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("kept");
        // Saved, the earlier controller's 9 survives in the state directory; not saved, the next
        // run sees the factory 20.
        QTest::newRow("saved") << true << "9\n";
        QTest::newRow("not saved") << false << "20\n";
    }

    void savedSettingsStayForTheNextRun()
    {
        QFETCH(bool, save);
        QFETCH(QString, kept);
        QTemporaryDir state;
        {
            // The earlier controller is built directly rather than through the command line. The
            // inner scope destroys it before the command line reads the same state directory.
            VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
            config.stateDirectory = state.path();
            VTNSimController earlier(config);
            // Commands are sent in order, so "ssave" stores the tmax that was just set.
            for (const QByteArray& command : save ? QByteArrayList{"tmax", "ssave"} : QByteArrayList{"tmax"}) {
                VTNTextReport::Buffer report{};
                // "tmax" carries the argument "9"; "ssave" is sent with an empty argument.
                VTNTextReport::fill(report, command, command == "tmax" ? QByteArray("9") : QByteArray());
                QVERIFY(earlier.setFeature(report.data(), report.size()));
            }
        }
        // Giving the command line the same state directory is what lets it find the earlier
        // controller's flash.
        const QStringList simulated{"--simulate", "2", "--simulate-state", state.path()};
        QCOMPARE(run(simulated + QStringList{"get", serial(2), "tmax"}).out, kept);
        // Without the directory every run starts from the factory settings.
        QCOMPARE(run({"--simulate", "2", "get", serial(2), "tmax"}).out, QStringLiteral("20\n"));
    }

    // Parses a simulation list with VTNSimulationList::parse and returns the serials in list
    // order, so a test can address the n-th entry the same way the command line does.
    static QStringList serials(const QString& list)
    {
        QStringList result;
        for (const VTNSimControllerConfig& config : VTNSimulationList::parse(list).configs)
            result << config.serialNumber;
        return result;
    }

    // Settings saved from one virtual controller and loaded into another,
    // each step a run of its own that finds the flash of the last one.
    void settingsFileRoundTrip_data()
    {
        // Two controllers of the same kind; defaultGain is what the second reports before loading
        // the file, and size is the exact file size in bytes.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("defaultGain");
        QTest::addColumn<int>("size"); // 0: not checked
        // Settings version 2.0 gives a 112-byte file.
        QTest::newRow("settings 2.0") << "2@1.030/2.0,2@1.030/2.0" << "4\n" << 112;
        // The expected size works out to 168 * 96 = 16128, plus 168, plus 5409, which is 21705
        // bytes.
        QTest::newRow("settings 2.3") << "2@1.030/2.3,2@1.030/2.3" << "4\n" << 168 * 96 + 168 + 5409;
        // These rows use the current versions; only the round trip is checked, not the size.
        QTest::newRow("current ORVA KESTO") << "2,2" << "4\n" << 0;
        QTest::newRow("Palvo 55") << "32,32" << "3\n" << 0;
    }

    void settingsFileRoundTrip()
    {
        QFETCH(QString, list);
        QFETCH(QString, defaultGain);
        QFETCH(int, size);
        QTemporaryDir dir;
        // The state path is a subdirectory that does not exist before the first run of the test.
        const QStringList sim{"--simulate", list, "--simulate-state", dir.filePath("state")};
        const QStringList s = serials(list);
        QCOMPARE(s.size(), 2);
        const QString file = dir.filePath("settings.vls");

        // --save comes before the serial here, so options are accepted between the verb and its
        // arguments. Saving puts gain 6 in flash for the later runs.
        QCOMPARE(run(sim + QStringList{"set", "--save", s.at(0), "gain", "6"}).out, QStringLiteral("6\n"));
        Run r = run(sim + QStringList{"save-settings", s.at(0), file});
        QCOMPARE(r.code, 0);
        // Only the start of the message is fixed; the rest names the file.
        QVERIFY2(r.out.startsWith(QStringLiteral("Settings downloaded from %1 to ").arg(s.at(0))), qPrintable(r.out));
        QVERIFY(r.err.isEmpty());
        if (size)
            QCOMPARE(QFileInfo(file).size(), qint64(size));

        // The second controller still reports the default gain, so the two controllers do not
        // share state.
        QCOMPARE(run(sim + QStringList{"get", s.at(1), "gain"}).out, defaultGain);
        r = run(sim + QStringList{"load-settings", s.at(1), file});
        QCOMPARE(r.code, 0);
        // load-settings also stores the settings in flash, which is why a separate later run reads
        // 6.
        QCOMPARE(r.out, QStringLiteral("Settings uploaded to %1 and saved in its flash.\n").arg(s.at(1)));
        QCOMPARE(run(sim + QStringList{"get", s.at(1), "gain"}).out, QStringLiteral("6\n"));
    }

    void copySettings()
    {
        QTemporaryDir dir;
        const QStringList sim{"--simulate", "2,2", "--simulate-state", dir.path()};
        const QStringList s = serials("2,2");
        // Threshold 40 is saved on the first controller only.
        QCOMPARE(run(sim + QStringList{"set", "--save", s.at(0), "th", "40"}).out, QStringLiteral("40\n"));
        const Run r = run(sim + QStringList{"copy-settings", s.at(0), s.at(1)});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Settings of %1 copied to %2").arg(s.at(0), s.at(1))), qPrintable(r.out));
        // A fresh run reads 40 from the second controller, so the copy reached its flash.
        QCOMPARE(run(sim + QStringList{"get", s.at(1), "th"}).out, QStringLiteral("40\n"));
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // the two flash copies
    }

    void settingsFileErrors_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("command");
        // -1 stands for the serial FFFFFFFFFFFF, which matches no simulated controller.
        QTest::addColumn<int>("controller"); // entry of the list the command names
        QTest::addColumn<QString>("file");   // in the temporary directory
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");    // how the message begins

        // kesto.vls comes from product 2 with settings 2.3, so loading it into product 14 with the
        // same versions differs only in product.
        QTest::newRow("file of another product") << "2@1.030/2.3,14@1.030/2.3" << "load-settings" << 1 << "kesto.vls" << 1
                                                 << "Fail to upload settings! The settings file was made for product 2";
        // The file from product 2 is loaded into product 32.
        QTest::newRow("file of the other family") << "2,32" << "load-settings" << 1 << "kesto.vls" << 1
                                                  << "Fail to upload settings!";
        // A missing file fails with a message that starts with "error ", as file-system errors do
        // in specialFilesRefused.
        QTest::newRow("no such file") << "2" << "load-settings" << 0 << "missing.vls" << 1 << "error ";
        QTest::newRow("not a settings file") << "2" << "load-settings" << 0 << "precious.vls" << 1
                                             << "Fail to upload settings! The file is not a settings file";
        // A controller with settings 3.0 cannot be downloaded, and precious.vls, the target, must
        // come through unchanged.
        QTest::newRow("settings version 3.0") << "2@1.030/3.0" << "save-settings" << 0 << "precious.vls" << 1
                                              << "Fail to download settings! Settings version \"3.0\"";
        // The target's folder does not exist.
        QTest::newRow("folder that does not exist") << "2" << "save-settings" << 0 << "none/settings.vls" << 1
                                                    << "error ";
        QTest::newRow("unknown serial") << "2" << "save-settings" << -1 << "x.vls" << 1 << "No controller with serial";
    }

    // Prepares precious.vls and a valid kesto.vls, then runs one failing command. It checks the
    // exit code, the start of stderr, an empty stdout, and that precious.vls still holds its
    // bytes.
    void settingsFileErrors()
    {
        QFETCH(QString, list);
        QFETCH(QString, command);
        QFETCH(int, controller);
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(QString, err);

        QTemporaryDir dir;
        {
            // The inner scope closes the file so its bytes are written before any run reads or
            // targets it.
            QFile precious(dir.filePath("precious.vls"));
            QVERIFY(precious.open(QIODevice::WriteOnly));
            precious.write("precious");
        }
        // A settings file of a current ORVA KESTO, and of one with settings 2.3.
        const QString kesto = serials(list.contains("2.3") ? "2@1.030/2.3" : "2").first();
        // This preparatory run has no --simulate-state, so it leaves nothing in the temporary
        // directory except kesto.vls.
        QCOMPARE(run({"--simulate", list.contains("2.3") ? "2@1.030/2.3" : "2", "save-settings", kesto,
                      dir.filePath("kesto.vls")})
                     .code,
                 0);

        // The unknown-serial row uses FFFFFFFFFFFF; the other rows take the serial of the entry
        // they name.
        const QString serial = controller < 0 ? QStringLiteral("FFFFFFFFFFFF") : serials(list).at(controller);
        const Run r = run({"--simulate", list, command, serial, dir.filePath(file)});
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
        // Every failure here reports on stderr only.
        QVERIFY(r.out.isEmpty());
        // Whatever failed, the file that was there is still there.
        QFile precious(dir.filePath("precious.vls"));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
    }

    // What the controller saves cannot be kept: the command fails and says so.
    void unwritableStateFails_data()
    {
        // The state path is relative to the temporary directory, where "file" is a regular file.
        // "file/state" therefore can never become a directory.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("state"); // in the temporary directory, where "file" is a regular file
        QTest::newRow("set --save, state under a file") << QStringList{"set", "--save", serial(2), "th", "30"}
                                                         << "file/state";
        QTest::newRow("load-settings, state under a file") << QStringList{"load-settings", serial(2), "settings.vls"}
                                                            << "file/state";
        QTest::newRow("copy-settings, state under a file") << QStringList{"copy-settings", serial(2), serial(2, 1)}
                                                            << "file/state";
        // Even get fails when the state path itself is a regular file.
        QTest::newRow("get, state is a file") << QStringList{"get", serial(2), "th"} << "file";
    }

    void unwritableStateFails()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, state);
        QTemporaryDir dir;
        {
            // Creates an empty regular file named "file".
            QFile file(dir.filePath("file"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Makes settings.vls with no state directory, so this run never touches the unusable path.
        // "2,2" provides serial(2) and serial(2, 1) for copy-settings.
        QCOMPARE(run({"--simulate", "2,2", "save-settings", serial(2), dir.filePath("settings.vls")}).code, 0);
        // The load-settings row names its file relative to the temporary directory, so the name is
        // made absolute here.
        if (command.first() == QLatin1String("load-settings"))
            command.last() = dir.filePath(command.last());

        const Run r = run(QStringList{"--simulate", "2,2", "--simulate-state", dir.filePath(state)} + command);
        QCOMPARE(r.code, 1);
        // The message starts with the option's name, pointing the user at --simulate-state.
        QVERIFY2(r.err.startsWith(QStringLiteral("--simulate-state: ")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // The simulated flash copy is a regular file: a FIFO in its place does
    // not block the start, and a save that cannot be kept is an error.
    void flashCopyNotRegular_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("directory") << "directory";
    }

    void flashCopyNotRegular()
    {
        QFETCH(QString, kind);
        QTemporaryDir state;
        // The flash copy of a controller lives in the state directory as its serial followed by
        // ".flash".
        const QString flash = state.filePath(serial(2) + ".flash");
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(flash).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(flash));
        const QStringList sim{"--simulate", "2", "--simulate-state", state.path()};

        // Qt Test fails the test if an announced warning never comes, so the warning must be
        // emitted during this run.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("simulated flash .* is not"));
        // Despite the special file, get still works and reports the factory tmax of 20.
        Run r = run(sim + QStringList{"get", serial(2), "tmax"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("20\n"));

        // The save run must emit this warning twice.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("simulated flash .* is not"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("simulated flash .* is not"));
        r = run(sim + QStringList{"set", "--save", serial(2), "tmax", "9"});
        QCOMPARE(r.code, 1);
        // The new value still took effect and is printed, but the failed save makes the exit code
        // 1.
        QCOMPARE(r.out, QStringLiteral("9\n"));
        QCOMPARE(r.err, QStringLiteral("Controller %1 did not save its settings in its flash: Error: flash write failed\n")
                            .arg(serial(2)));
        // The FIFO or directory was not replaced by a regular flash file.
        QCOMPARE(QFileInfo(flash).isFile(), false);
    }

    // A settings file is a regular file: a device node or a FIFO is never
    // replaced by one, and reading a FIFO does not wait for a writer.
    void specialFilesRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        // Six rows: each settings-file command against a FIFO, a device node and a directory.
        for (const char* command : {"save-settings", "load-settings"}) {
            for (const char* kind : {"fifo", "device", "directory"})
                QTest::addRow("%s %s", command, kind) << command << kind;
        }
    }

    void specialFilesRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("special");
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkdir(path));
        else if (::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) // a second "null" device
            QSKIP("creating a device node needs privileges");
        // lstat describes the entry itself. Comparing its mode and inode afterwards proves the
        // same entry is still in place, not deleted and recreated.
        struct stat before;
        QCOMPARE(::lstat(native.constData(), &before), 0);

        const Run r = run({"--simulate", "2", command, serial(2), path});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("error ")), qPrintable(r.err));
        // The message names the expected kind: "directory" for a directory, otherwise "regular
        // file".
        QVERIFY2(r.err.contains(kind == QLatin1String("directory") ? "directory" : "regular file"), qPrintable(r.err));
        struct stat after;
        QCOMPARE(::lstat(native.constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        // QDir::System makes FIFOs and device nodes appear in the listing. The only entry allowed
        // is "special", so no temporary file was left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{"special"});
    }

    void settingsFileUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("save without file") << QStringList{"--simulate", "2", "save-settings", serial(2)};
        QTest::newRow("load without file") << QStringList{"--simulate", "2", "load-settings", serial(2)};
        QTest::newRow("copy to nowhere") << QStringList{"--simulate", "2", "copy-settings", serial(2)};
        // Even with serials that match no controller, the extra argument is reported as a usage
        // error (2).
        QTest::newRow("copy with a third") << QStringList{"--simulate", "2", "copy-settings", "a", "b", "c"};
    }

    void settingsFileUsage()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY(!r.err.isEmpty());
    }

    // A wrong use says how the command is written.
    void usageMessages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // Unquoted, "3 120" reaches the command line as two words, one more than set takes.
        QTest::newRow("value with a blank, unquoted")
            << QStringList{"set", serial(2), "thbound", "3", "120"}
            << "Wrong use of \"set\": it is written \"set SERIAL NAME VALUE\" (quote a VALUE with blanks). See --help.\n";
        QTest::newRow("settings file missing")
            << QStringList{"save-settings", serial(2)}
            << "Wrong use of \"save-settings\": it is written \"save-settings SERIAL FILE\". See --help.\n";
        QTest::newRow("list with more") << QStringList{"list", "all"}
                                        << "Wrong use of \"list\": it is written \"list\". See --help.\n";
        // A verb that does not exist gets its own message instead of a usage line.
        QTest::newRow("unknown command") << QStringList{"lsit"} << "Unknown command \"lsit\". See --help.\n";
    }

    void usageMessages()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        // Every row runs against one simulated product 2.
        const Run r = run(QStringList{"--simulate", "2"} + args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, err);
    }

    void thresholdAnswersANumber()
    {
        // Palvo 55's threshold must come back as a plain integer once the newline is trimmed.
        const Run r = run({"--simulate", "2,32", "get", serial(32), "th"});
        QCOMPARE(r.code, 0);
        bool ok = false;
        r.out.trimmed().toInt(&ok);
        QVERIFY2(ok, qPrintable(r.out));
    }

    void help()
    {
        const Run r = run({"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("--simulate"));
        QVERIFY(r.out.contains("PID[:REVISION][@FIRMWARE[/SETTINGS]]"));
        // Help must show each settings-file command with its arguments, and the text "0 to 86400".
        for (const char* command : {"save-settings SERIAL FILE", "load-settings SERIAL FILE", "copy-settings FROM TO",
                                    "0 to 86400"})
            QVERIFY2(r.out.contains(QLatin1String(command)), command);
    }

    void watchListsPresentControllers()
    {
        // With --seconds 0, watch reports the present controllers and ends.
        const Run r = run({"--simulate", "2,32", "watch", "--seconds", "0"});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Only the end of each line is checked: three blanks and then the same format list uses.
        // Whatever precedes is free.
        QVERIFY(lines.at(0).endsWith(QStringLiteral("   %1  Orva Kesto  HID  2.030").arg(serial(2))));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("   %1  Palvo 55  HID  2.060").arg(serial(32))));
    }

    void watchOptionErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        // --script needs --simulate.
        QTest::newRow("script without simulation") << QStringList{"watch", "--script", "0 dfu 1"};
        // --demo is refused with any verb but watch.
        QTest::newRow("script with list") << QStringList{"--simulate", "2", "list", "--demo"};
        // The script names controller 2, but only one is simulated (compare the "controller out of
        // range" row of watchScripts).
        QTest::newRow("bad script") << QStringList{"--simulate", "2", "watch", "--script", "0 dfu 2"};
        QTest::newRow("bad seconds") << QStringList{"--simulate", "2", "watch", "--seconds", "-1"};
        // A thousand times this overflowed the timer, which then never fired.
        QTest::newRow("seconds overflowing") << QStringList{"--simulate", "2", "watch", "--seconds", "2147484"};
        // One second more than 86400, the largest value accepted.
        QTest::newRow("seconds beyond a day") << QStringList{"--simulate", "2", "watch", "--seconds", "86401"};
        // Does not even fit in an int.
        QTest::newRow("seconds beyond int") << QStringList{"--simulate", "2", "watch", "--seconds", "99999999999"};
        // --seconds goes only with watch.
        QTest::newRow("seconds with list") << QStringList{"--simulate", "2", "list", "--seconds", "1"};
    }

    void watchOptionErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY(!r.err.isEmpty());
    }

    void watchScripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("controllers");
        // Each step is written as "delay action index". For example, "0 dfu 1" becomes "0 0 0":
        // dfu is action 0, hid is action 1, and the controller index printed is zero-based.
        QTest::addColumn<QString>("steps"); // "delay action index" per step, or "error"

        // demo(2) must produce exactly these four steps.
        QTest::newRow("demo of two") << VTNWatchScript::demo(2) << 2 << "1000 0 0;3000 1 0;3000 2 1;1500 3 1";
        // Blanks are ignored and empty steps between semicolons are skipped, so "20 hid 1" becomes
        // "20 1 0".
        QTest::newRow("blanks and empty steps") << "  0   dfu 1 ;; 20 hid 1; " << 1 << "0 0 0;20 1 0";
        QTest::newRow("unknown action") << "10 reboot 1" << 1 << "error";
        // In a script, controllers are numbered from 1.
        QTest::newRow("controller 0") << "10 dfu 0" << 1 << "error";
        QTest::newRow("controller out of range") << "10 dfu 3" << 2 << "error";
        QTest::newRow("negative delay") << "-5 dfu 1" << 1 << "error";
        // 86400000 ms, one day, is the largest delay accepted; the next row adds 1 ms and is
        // refused.
        QTest::newRow("delay of a day") << "86400000 dfu 1" << 1 << "86400000 0 0";
        QTest::newRow("delay beyond a day") << "86400001 dfu 1" << 1 << "error";
        QTest::newRow("missing index") << "10 dfu" << 1 << "error";
        // A script with nothing but separators has no steps, and that is an error.
        QTest::newRow("empty") << " ; " << 1 << "error";
    }

    void watchScripts()
    {
        QFETCH(QString, script);
        QFETCH(int, controllers);
        QFETCH(QString, steps);
        // The script parser is tested here on its own, without running the command line.
        const VTNWatchScript::Result result = VTNWatchScript::parse(script, controllers);
        if (steps == QLatin1String("error")) {
            QVERIFY(!result.isValid());
            return;
        }
        QVERIFY2(result.isValid(), qPrintable(result.error));
        QStringList actual;
        for (const VTNWatchStep& step : result.steps)
            actual << QStringLiteral("%1 %2 %3").arg(step.delayMs).arg(int(step.action)).arg(step.controller);
        QCOMPARE(actual.join(';'), steps);
    }

    void realBackendWithoutControllers()
    {
        // On a machine without controllers (or without hidraw access) the
        // hidapi back-end finds nothing, and that is not an error.
        const Run r = run({"list"});
        // Only the exit code is checked, because the output depends on the machine.
        QCOMPARE(r.code, 0);
    }

    void frameCommand_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        // Width and height are counted in cells, not pixels.
        QTest::addColumn<QSize>("size"); // cells in the file
        QTest::newRow("Palvo 55 picture") << 32 << "f.png" << QStringList() << QSize(174, 98);
        // In the raw CSV rows this product has 168 columns; the picture leaves out column 0,
        // giving 167.
        QTest::newRow("ORVA KESTO picture, column 0 left out") << 2 << "f.png" << QStringList() << QSize(167, 96);
        QTest::newRow("values") << 32 << "f.csv" << QStringList() << QSize(174, 98);
        // Two frames of 96 rows each, plus one line, give 193 lines of 168 values.
        QTest::newRow("raw values, two frames") << 2 << "f.csv" << QStringList{"--raw", "--count", "2"}
                                                << QSize(168, 2 * 96 + 1);
    }

    void frameCommand()
    {
        QFETCH(int, productId);
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        const Run r = run(QStringList{"--simulate", QString::number(productId), "frame", serial(productId), "--out",
                                      path} + options);
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.isEmpty());
        if (file.endsWith(".png")) {
            const QImage image(path);
            // Each cell is drawn as 4×4 pixels; for example, 174×98 cells give a 696×392 image.
            QCOMPARE(image.size(), size * 4);
            // The demo scene's finger shows as a red blob on green.
            int red = 0;
            // Stepping by 4 samples one pixel per cell. A cell counts as red when its hue is below
            // 20, and more than three such cells are required.
            for (int y = 0; y < image.height(); y += 4) {
                for (int x = 0; x < image.width(); x += 4)
                    red += QColor(image.pixel(x, y)).hue() < 20 ? 1 : 0;
            }
            QVERIFY2(red > 3, qPrintable(QString::number(red)));
            return;
        }
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        // Splitting on '\n' leaves an empty piece after the final newline, so the row count is the
        // number of pieces minus one.
        QCOMPARE(lines.size() - 1, size.height()); // the last newline
        // The width is read from the first line.
        QCOMPARE(lines.first().split(',').size(), size.width());
        int peak = 0;
        for (const QByteArray& value : lines.first().split(','))
            peak = qMax(peak, value.toInt());
        QVERIFY(peak > 0);
        // Only --raw rows check the second line's 51st value.
        if (options.contains("--raw"))
            QVERIFY(lines.at(1).split(',').at(50).toInt() > 255); // two-byte raw counts kept whole
    }

    void sensorTestCommand_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString s = serial(2);
        QTest::newRow("grid test, all good")
            << QStringList{"--grid"} << 0 << QString("Grid test of %1\nbad columns: none\nbad rows: none\n").arg(s)
            << QString();
        // Without --grid or --foil the command runs the foil health test.
        QTest::newRow("foil health finds broken lines")
            << QStringList{"--simulate-broken", "r3,c5,c6"} << 3
            << QString("Foil health of %1\nbad columns: 5 6\nbad rows: 3\n").arg(s) << QString();
        // In the frames a broken row reads 0: the grid test finds it (a column
        // stuck at one value is set aside as flat, as a reference column is).
        QTest::newRow("grid test finds a broken row")
            << QStringList{"--grid", "--simulate-broken", "r3,c5"} << 3
            << QString("Grid test of %1\nbad columns: none\nbad rows: 3\n").arg(s) << QString();
        // --grid and --foil cannot be given together.
        QTest::newRow("both tests") << QStringList{"--grid", "--foil"} << 2 << QString()
                                    << QString("--grid or --foil (one of them) goes with sensor-test.\n");
        QTest::newRow("bad line") << QStringList{"--simulate-broken", "x3"} << 2 << QString()
                                  << QString("--simulate-broken needs rows rN and columns cN, not \"x3\".\n");
        QTest::newRow("no number") << QStringList{"--simulate-broken", "r3,c"} << 2 << QString()
                                   << QString("--simulate-broken needs rows rN and columns cN, not \"c\".\n");
        QTest::newRow("no line") << QStringList{"--simulate-broken", ","} << 2 << QString()
                                 << QString("--simulate-broken needs rows rN and columns cN, e.g. r3,c5.\n");
        // The ORVA KESTO's sensor has 168 columns and 96 rows.
        QTest::newRow("row beyond the sensor")
            << QStringList{"--simulate-broken", "r96"} << 2 << QString()
            << QString("--simulate-broken row 96 lies outside the sensor of %1 (rows 0 to 95).\n").arg(s);
        // Column 167 is the last column in range and is accepted.
        QTest::newRow("last column") << QStringList{"--foil", "--simulate-broken", "c167"} << 3
                                     << QString("Foil health of %1\nbad columns: 167\nbad rows: none\n").arg(s)
                                     << QString();
    }

    void sensorTestCommand()
    {
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = run(QStringList{"--simulate", "2", "sensor-test", serial(2)} + options);
        // stderr is compared first, so a failing row shows the message before the code.
        QCOMPARE(r.err, err);
        QCOMPARE(r.out, out);
        QCOMPARE(r.code, code);
    }

    // "tune": the virtual ORVA KESTO tunes itself (about a second) and
    // reports what it chose; a controller that cannot tune is refused.
    void tuneCommand()
    {
        QTemporaryDir state;
        // --simulate-state keeps what --save stores for the get run that follows.
        const Run r = run({"--simulate", "2", "--simulate-state", state.path(), "tune", serial(2), "--save"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith("noise "), qPrintable(r.out));
        QVERIFY2(r.out.contains("noise 100 %\ntouch: "), qPrintable(r.out));
        // Only the report's end is fixed; the final "saved" shows the chosen values were written.
        QVERIFY(r.out.endsWith("gain 5\nbmode 2\nthreshold 31\ntdelayn 4\ntidlee 120\ntstrong 1\nsaved\n"));
        const Run after = run({"--simulate", "2", "--simulate-state", state.path(), "get", serial(2), "th"});
        // A later run reads back the threshold 31 that tune chose and saved.
        QCOMPARE(after.out, QString("31\n"));

        // Palvo 55 cannot tune, which gives exit 1.
        const Run palvo = run({"--simulate", "32", "tune", serial(32)});
        QCOMPARE(palvo.code, 1);
        QCOMPARE(palvo.err, QString("Controller %1 cannot tune itself.\n").arg(serial(32)));
        // --save with list is a usage error.
        const Run misplaced = run({"--simulate", "2", "list", "--save"});
        QCOMPARE(misplaced.code, 2);
        QCOMPARE(misplaced.err, QString("--save goes with set or tune.\n"));
    }

    void sensorTestOptionsGoWithTheCommand()
    {
        // Sensor-test options are refused when given with another verb.
        const Run r = run({"--simulate", "2", "list", "--grid"});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, QString("--grid or --foil (one of them) goes with sensor-test.\n"));
        const Run u = run({"--simulate", "2", "list", "--simulate-broken", "r1"});
        QCOMPARE(u.code, 2);
        QCOMPARE(u.err, QString("--simulate-broken goes with sensor-test and --simulate.\n"));
    }

    void frameCommandErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        const QString s = serial(2);
        // frame without --out shares its message with --raw given to another verb.
        QTest::newRow("no file") << QStringList{"--simulate", "2", "frame", s} << 2
                                 << "frame needs --out FILE; --raw and --out go with frame.\n";
        QTest::newRow("raw elsewhere") << QStringList{"--simulate", "2", "list", "--raw"} << 2
                                       << "frame needs --out FILE; --raw and --out go with frame.\n";
        // The file name must end in .png or .csv; .jpg is refused before anything runs.
        QTest::newRow("other format") << QStringList{"--simulate", "2", "frame", s, "--out", "/tmp/f.jpg"} << 2
                                      << "--out needs a file name ending in .png or .csv, not \"/tmp/f.jpg\".\n";
        // --count accepts 1 to 1000 frames.
        QTest::newRow("too many") << QStringList{"--simulate", "2", "frame", s, "--out", "f.csv", "--count", "1001"}
                                  << 2 << "--count needs a number of frames, 1 to 1000, not \"1001\".\n";
        // The serial is well formed but matches no controller, so the code is 1 rather than 2.
        QTest::newRow("unknown serial") << QStringList{"--simulate", "2", "frame", "0299AAAAAAAA", "--out", "f.csv"}
                                        << 1 << "No controller with serial 0299AAAAAAAA.\n";
    }

    void frameCommandErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        // QTEST compares against the current row's column of the same name.
        QTEST(r.code, "code");
        QTEST(r.err, "error");
    }

    // Like run, but the given text is fed in as standard input.
    static Run runWithInput(const QStringList& args, const QString& input) { return VTNCliRun::withInput(args, input); }

    void consoleRunsScripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("code");
        // answers lists the output lines other than the prompt echoes, which begin "<serial> $ ".
        QTest::addColumn<QStringList>("answers");
        // The factory threshold is 25; setting it prints the new value, which reading back then
        // confirms.
        QTest::newRow("set and read back") << "th; th 40; th" << 0 << QStringList{"25", "40", "40"};
        QTest::newRow("blanks and empty lines") << "  th 41 ;; th" << 0 << QStringList{"41", "41"};
        // A refused name does not stop the script: the next "th" is still answered, yet the run
        // ends with 1.
        QTest::newRow("refused name fails the run") << "bogus 1; th" << 1
                                                    << QStringList{"bogus: Error! Unknow command!",
                                                                   "(\"bogus\" is not one of the checked property "
                                                                   "names; it was sent as typed and the controller "
                                                                   "refused it)",
                                                                   "25"};
        // "threshold" has 9 characters, and nothing is sent.
        QTest::newRow("long name") << "threshold 3" << 1
                                   << QStringList{"error: command name \"threshold\" is longer than 8 characters, "
                                                  "nothing sent"};
        // 65 bytes, one more than the controller takes.
        QTest::newRow("long value") << "tste " + QString(65, 'x') << 1
                                    << QStringList{"error: arguments of 65 bytes, the controller takes at most 64, "
                                                   "nothing sent"};
        // Nothing after quit runs, so only the answer to "th 30" appears.
        QTest::newRow("quit ends") << "th 30; quit; th 31" << 0 << QStringList{"30"};
        // The firmware upload fails on the missing file, with code 1.
        QTest::newRow("firmware upload needs the loader") << "dfaupload /nonexistent.dfu" << 1
                                                          << QStringList{"error No such file or directory, file: "
                                                                         "/nonexistent.dfu"};
    }
    void consoleRunsScripts()
    {
        QFETCH(QString, script);
        QFETCH(int, code);
        QFETCH(QStringList, answers);
        const QString kesto = serial(2);
        // Each script runs twice, once through --exec with ';' and once piped with the ';' turned
        // into newlines. Both ways must print the same answers.
        for (bool piped : {false, true}) {
            const Run r = piped ? runWithInput({"--simulate", "2", "console", kesto}, QString(script).replace(';', '\n'))
                                : run({"--simulate", "2", "console", kesto, "--exec", script});
            QCOMPARE(r.code, code);
            QStringList printed;
            for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
                // Prompt echo lines are dropped so only the answers are compared.
                if (!line.startsWith(kesto + " $ "))
                    printed << line;
            }
            QCOMPARE(printed, answers);
        }
    }

    void consoleChangesPersistWithSavedState()
    {
        QTemporaryDir state;
        const QString kesto = serial(2);
        const QStringList sim{"--simulate", "2", "--simulate-state", state.path()};
        // Without "ssave" a change lives as long as the run (the controller's RAM).
        QCOMPARE(run(sim + QStringList{"console", kesto, "--exec", "th 40"}).code, 0);
        // The change made without ssave is gone in the next run, which shows the factory 25.
        QCOMPARE(run(sim + QStringList{"get", kesto, "th"}).out, QStringLiteral("25\n"));
        QCOMPARE(run(sim + QStringList{"console", kesto, "--exec", "th 40; ssave"}).code, 0);
        // Once ssave is added, the next run sees 40.
        QCOMPARE(run(sim + QStringList{"get", kesto, "th"}).out, QStringLiteral("40\n"));
    }

    void consoleSettingsFileLoadsBack()
    {
        QTemporaryDir dir;
        const QString kesto = serial(2);
        const QString file = dir.filePath("console.set");
        // The file is written while th is 33; th is then set to 44, and uploading the file brings
        // back 33.
        const Run r = run({"--simulate", "2", "console", kesto, "--exec",
                           "th 33; sdownload " + file + "; th 44; supload " + file + "; th"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("Settings downloaded\n") && r.out.contains("Settings uploaded\n"), qPrintable(r.out));
        // The last prompt and answer show the upload restored 33.
        QVERIFY(r.out.endsWith(kesto + " $ th\n33\n"));
        // The same file through the other commands.
        QCOMPARE(run({"--simulate", "2", "load-settings", kesto, file}).code, 0);
    }

    // A restart in the middle of a script: the next line waits for the
    // controller's return, and the firmware goes through its loader.
    void consoleUploadsFirmwareThroughTheLoader()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("app.dfu");
        // make-test-firmware writes a firmware file with release 2.031 for the upload below.
        QCOMPARE(run({"make-test-firmware", file, "--release", "2.031"}).code, 0);
        const QString kesto = serial(2);
        const Run r = run({"--simulate", "2", "console", kesto, "--exec",
                           "dreset dfu; th; dfaupload " + file + "; dversion"});
        QCOMPARE(r.code, 1); // "th" is not answered by the loader
        QStringList printed;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith(kesto + " $ "))
                printed << line;
        }
        // The loader answers "th" with the HID-mode message. The upload then brings the controller
        // back on firmware 2.031, as dversion confirms.
        QCOMPARE(printed, QStringList({"(the controller restarts)", "Device must be in HID mode",
                                       "Uploading Firmware Application",
                                       "Controller " + kesto + " now runs firmware 2.031.", "Done", "2.031"}));
    }

    void consoleUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");
        // An unknown serial fails with 1 even with a script given.
        QTest::newRow("unknown serial") << QStringList{"--simulate", "2", "console", "NOPE", "--exec", "th"} << 1
                                        << "No controller with serial NOPE.\n";
        // --exec goes only with console.
        QTest::newRow("exec without console") << QStringList{"--simulate", "2", "list", "--exec", "th"} << 2
                                              << "--exec goes with console.\n";
        // console without a serial prints its usage line.
        QTest::newRow("no serial") << QStringList{"--simulate", "2", "console"} << 2
                                   << "Wrong use of \"console\": it is written \"console SERIAL\". See --help.\n";
    }
    void consoleUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, err);
        const Run r = run(args);
        QCOMPARE(r.code, code);
        QCOMPARE(r.err, err);
    }
};

// Runs all private slots without a GUI; the moc include is needed because TestCli, a Q_OBJECT
// class, is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
