// The command-line front end on simulated controllers.

#include "vtncli.h"
#include "vtnsimcontroller.h"
#include "vtnsimulationlist.h"
#include "vtnwatchscript.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestCli : public QObject
{
    Q_OBJECT

private:
    struct Run
    {
        int code;
        QString out;
        QString err;
    };

    static Run run(const QStringList& args)
    {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const int code = VTNCli::run(QStringList{QStringLiteral("vortane-lintra-cli")} + args, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return {code, out, err};
    }

    static QString serial(int productId, int ordinal = 0)
    {
        return VTNSimControllerConfig::makeSerial(productId, ordinal);
    }

private slots:
    void listsSimulatedControllers()
    {
        const Run r = run({"--simulate", "32,2", "list"});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // In serial order, whatever the order of the list.
        QCOMPARE(lines.at(0), QStringLiteral("%1  Orva Kesto  HID  2.030").arg(serial(2)));
        QCOMPARE(lines.at(1), QStringLiteral("%1  Palvo 55  HID  2.060").arg(serial(32)));
    }

    void listShowsGivenVersion()
    {
        const Run r = run({"--simulate", "2@1.004/2.002", "list"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("%1  Orva Kesto  HID  1.004\n").arg(serial(2)));
    }

    void exchanges_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");

        const QString kesto = serial(2);
        QTest::newRow("get settings version") << QStringList{"--simulate", "2@1.004/2.002", "get", kesto, "sversion"}
                                              << 0 << "2.002\n";
        QTest::newRow("get firmware version") << QStringList{"--simulate", "2@1.004/2.002", "get", kesto, "dversion"}
                                              << 0 << "1.004\n";
        QTest::newRow("set threshold") << QStringList{"--simulate", "2", "set", kesto, "th", "50"} << 0 << "50\n";
        QTest::newRow("serial in lower case") << QStringList{"--simulate", "2", "get", kesto.toLower(), "dserial"}
                                              << 0 << kesto + "\n";
        QTest::newRow("unknown command")
            << QStringList{"--simulate", "2", "get", kesto, "bogus"} << 1 << "bogus: Error! Unknow command!\n";
        QTest::newRow("unknown serial") << QStringList{"--simulate", "2", "get", "FFFFFFFFFFFF", "th"} << 1 << "";
        QTest::newRow("bad list") << QStringList{"--simulate", "3", "list"} << 2 << "";
        QTest::newRow("no command") << QStringList{"--simulate", "2"} << 2 << "";
        QTest::newRow("unknown verb") << QStringList{"--simulate", "2", "frobnicate"} << 2 << "";
        QTest::newRow("get without name") << QStringList{"--simulate", "2", "get", kesto} << 2 << "";
        QTest::newRow("unknown option") << QStringList{"--bogus", "list"} << 2 << "";
    }

    void exchanges()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        const Run r = run(args);
        QCOMPARE(r.code, code);
        QCOMPARE(r.out, out);
        QCOMPARE(r.err.isEmpty(), code == 0);
    }

    // The window saves a simulated controller's settings; the next run (here
    // of the command line) finds them.
    void savedSettingsStayForTheNextRun_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("kept");
        QTest::newRow("saved") << true << "9\n";
        QTest::newRow("not saved") << false << "20\n";
    }

    void savedSettingsStayForTheNextRun()
    {
        QFETCH(bool, save);
        QFETCH(QString, kept);
        QTemporaryDir state;
        {
            VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
            config.stateDirectory = state.path();
            VTNSimController earlier(config);
            for (const QByteArray& command : save ? QByteArrayList{"tmax", "ssave"} : QByteArrayList{"tmax"}) {
                VTNTextReport::Buffer report{};
                VTNTextReport::fill(report, command, command == "tmax" ? QByteArray("9") : QByteArray());
                QVERIFY(earlier.setFeature(report.data(), report.size()));
            }
        }
        const QStringList simulated{"--simulate", "2", "--simulate-state", state.path()};
        QCOMPARE(run(simulated + QStringList{"get", serial(2), "tmax"}).out, kept);
        // Without the directory every run starts from the factory settings.
        QCOMPARE(run({"--simulate", "2", "get", serial(2), "tmax"}).out, QStringLiteral("20\n"));
    }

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
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("defaultGain");
        QTest::addColumn<int>("size"); // 0: not checked
        QTest::newRow("settings 2.0") << "2@1.030/2.0,2@1.030/2.0" << "4\n" << 112;
        QTest::newRow("settings 2.3") << "2@1.030/2.3,2@1.030/2.3" << "4\n" << 168 * 96 + 168 + 5409;
        QTest::newRow("current ORVA KESTO") << "2,2" << "4\n" << 0;
        QTest::newRow("Palvo 55") << "32,32" << "3\n" << 0;
    }

    void settingsFileRoundTrip()
    {
        QFETCH(QString, list);
        QFETCH(QString, defaultGain);
        QFETCH(int, size);
        QTemporaryDir dir;
        const QStringList sim{"--simulate", list, "--simulate-state", dir.filePath("state")};
        const QStringList s = serials(list);
        QCOMPARE(s.size(), 2);
        const QString file = dir.filePath("settings.vls");

        QCOMPARE(run(sim + QStringList{"set", "--save", s.at(0), "gain", "6"}).out, QStringLiteral("6\n"));
        Run r = run(sim + QStringList{"save-settings", s.at(0), file});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Settings downloaded from %1 to ").arg(s.at(0))), qPrintable(r.out));
        QVERIFY(r.err.isEmpty());
        if (size)
            QCOMPARE(QFileInfo(file).size(), qint64(size));

        QCOMPARE(run(sim + QStringList{"get", s.at(1), "gain"}).out, defaultGain);
        r = run(sim + QStringList{"load-settings", s.at(1), file});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Settings uploaded to %1 and saved in its flash.\n").arg(s.at(1)));
        QCOMPARE(run(sim + QStringList{"get", s.at(1), "gain"}).out, QStringLiteral("6\n"));
    }

    void copySettings()
    {
        QTemporaryDir dir;
        const QStringList sim{"--simulate", "2,2", "--simulate-state", dir.path()};
        const QStringList s = serials("2,2");
        QCOMPARE(run(sim + QStringList{"set", "--save", s.at(0), "th", "40"}).out, QStringLiteral("40\n"));
        const Run r = run(sim + QStringList{"copy-settings", s.at(0), s.at(1)});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Settings of %1 copied to %2").arg(s.at(0), s.at(1))), qPrintable(r.out));
        QCOMPARE(run(sim + QStringList{"get", s.at(1), "th"}).out, QStringLiteral("40\n"));
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // the two flash copies
    }

    void settingsFileErrors_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("controller"); // entry of the list the command names
        QTest::addColumn<QString>("file");   // in the temporary directory
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");    // how the message begins

        QTest::newRow("file of another product") << "2@1.030/2.3,14@1.030/2.3" << "load-settings" << 1 << "kesto.vls" << 1
                                                 << "Fail to upload settings! The settings file was made for product 2";
        QTest::newRow("file of the other family") << "2,32" << "load-settings" << 1 << "kesto.vls" << 1
                                                  << "Fail to upload settings!";
        QTest::newRow("no such file") << "2" << "load-settings" << 0 << "missing.vls" << 1 << "error ";
        QTest::newRow("not a settings file") << "2" << "load-settings" << 0 << "precious.vls" << 1
                                             << "Fail to upload settings! The file is not a settings file";
        QTest::newRow("settings version 3.0") << "2@1.030/3.0" << "save-settings" << 0 << "precious.vls" << 1
                                              << "Fail to download settings! Settings version \"3.0\"";
        QTest::newRow("folder that does not exist") << "2" << "save-settings" << 0 << "none/settings.vls" << 1
                                                    << "error ";
        QTest::newRow("unknown serial") << "2" << "save-settings" << -1 << "x.vls" << 1 << "No controller with serial";
    }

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
            QFile precious(dir.filePath("precious.vls"));
            QVERIFY(precious.open(QIODevice::WriteOnly));
            precious.write("precious");
        }
        // A settings file of a current ORVA KESTO, and of one with settings 2.3.
        const QString kesto = serials(list.contains("2.3") ? "2@1.030/2.3" : "2").first();
        QCOMPARE(run({"--simulate", list.contains("2.3") ? "2@1.030/2.3" : "2", "save-settings", kesto,
                      dir.filePath("kesto.vls")})
                     .code,
                 0);

        const QString serial = controller < 0 ? QStringLiteral("FFFFFFFFFFFF") : serials(list).at(controller);
        const Run r = run({"--simulate", list, command, serial, dir.filePath(file)});
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Whatever failed, the file that was there is still there.
        QFile precious(dir.filePath("precious.vls"));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
    }

    void settingsFileUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("save without file") << QStringList{"--simulate", "2", "save-settings", serial(2)};
        QTest::newRow("load without file") << QStringList{"--simulate", "2", "load-settings", serial(2)};
        QTest::newRow("copy to nowhere") << QStringList{"--simulate", "2", "copy-settings", serial(2)};
        QTest::newRow("copy with a third") << QStringList{"--simulate", "2", "copy-settings", "a", "b", "c"};
    }

    void settingsFileUsage()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY(!r.err.isEmpty());
    }

    void thresholdAnswersANumber()
    {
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
        for (const char* command : {"save-settings SERIAL FILE", "load-settings SERIAL FILE", "copy-settings FROM TO"})
            QVERIFY2(r.out.contains(QLatin1String(command)), command);
    }

    void watchListsPresentControllers()
    {
        const Run r = run({"--simulate", "2,32", "watch", "--seconds", "0"});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(QStringLiteral("   %1  Orva Kesto  HID  2.030").arg(serial(2))));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("   %1  Palvo 55  HID  2.060").arg(serial(32))));
    }

    void watchOptionErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("script without simulation") << QStringList{"watch", "--script", "0 dfu 1"};
        QTest::newRow("script with list") << QStringList{"--simulate", "2", "list", "--demo"};
        QTest::newRow("bad script") << QStringList{"--simulate", "2", "watch", "--script", "0 dfu 2"};
        QTest::newRow("bad seconds") << QStringList{"--simulate", "2", "watch", "--seconds", "-1"};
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
        QTest::addColumn<QString>("steps"); // "delay action index" per step, or "error"

        QTest::newRow("demo of two") << VTNWatchScript::demo(2) << 2 << "1000 0 0;3000 1 0;3000 2 1;1500 3 1";
        QTest::newRow("blanks and empty steps") << "  0   dfu 1 ;; 20 hid 1; " << 1 << "0 0 0;20 1 0";
        QTest::newRow("unknown action") << "10 reboot 1" << 1 << "error";
        QTest::newRow("controller 0") << "10 dfu 0" << 1 << "error";
        QTest::newRow("controller out of range") << "10 dfu 3" << 2 << "error";
        QTest::newRow("negative delay") << "-5 dfu 1" << 1 << "error";
        QTest::newRow("missing index") << "10 dfu" << 1 << "error";
        QTest::newRow("empty") << " ; " << 1 << "error";
    }

    void watchScripts()
    {
        QFETCH(QString, script);
        QFETCH(int, controllers);
        QFETCH(QString, steps);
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
        QCOMPARE(r.code, 0);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
