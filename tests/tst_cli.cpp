// The command-line front end on simulated controllers.

#include "vtncli.h"
#include "vtnsimcontroller.h"
#include "vtnwatchscript.h"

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
        QCOMPARE(lines.at(0), QStringLiteral("%1  Orva Kesto  HID  1.030").arg(serial(2)));
        QCOMPARE(lines.at(1), QStringLiteral("%1  Palvo 55  HID  1.060").arg(serial(32)));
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
        QVERIFY(r.out.contains("PID[@FIRMWARE[/SETTINGS]]"));
    }

    void watchListsPresentControllers()
    {
        const Run r = run({"--simulate", "2,32", "watch", "--seconds", "0"});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(QStringLiteral("   %1  Orva Kesto  HID  1.030").arg(serial(2))));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("   %1  Palvo 55  HID  1.060").arg(serial(32))));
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
