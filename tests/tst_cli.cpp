// The command-line front end on simulated controllers.

#include "vtncli.h"
#include "vtnsimcontroller.h"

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
