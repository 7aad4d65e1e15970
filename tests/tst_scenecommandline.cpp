// Touch scenes chosen on the command line: the window's -simulate-scene and
// the command-line tool's --scene.

#include "vtnapplication.h"
#include "vtncli.h"
#include "vtndeviceplatform.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimtouchscene.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestSceneCommandLine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    struct Run
    {
        int code;
        QString out;
        QString err;
    };

    static Run cli(const QStringList& args)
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

    // Writes `text` into a file of the test's folder; "@name" in arguments
    // stands for its path.
    QString file(const QString& name, const QByteArray& text)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return f.fileName();
    }

    QStringList resolved(const QStringList& args) const
    {
        QStringList out;
        for (const QString& a : args)
            out.append(a.startsWith(QLatin1Char('@')) ? m_dir.filePath(a.mid(1)) : a);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        file(QStringLiteral("one-finger.txt"), "# a user's scene\nfinger f 1000 2000 pressure 77\n");
        file(QStringLiteral("bad.txt"), "finger f 1 2\nmarker m triangle-v2 9 500 1 1\n");
    }

    void windowScene_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");   // "" for none; "@" stands for the folder
        QTest::addColumn<int>("objects");     // in the scene on the bus, -1: no bus

        QTest::newRow("demo without a scene") << QStringList{"-simulate", "2"} << "" << 2;
        QTest::newRow("user's scene") << QStringList{"-simulate", "2", "-simulate-scene", "@one-finger.txt"} << ""
                                      << 1;
        QTest::newRow("scene before the list") << QStringList{"-simulate-scene", "@one-finger.txt", "-simulate", "2"}
                                               << "" << 1;
        QTest::newRow("no file") << QStringList{"-simulate", "2", "-simulate-scene"}
                                 << "-simulate-scene needs a scene file" << -1;
        QTest::newRow("bad line") << QStringList{"-simulate", "2", "-simulate-scene", "@bad.txt"}
                                  << "-simulate-scene @/bad.txt: line 2: a triangle-v2 has specs 1 to 8, not 9" << -1;
        QTest::newRow("missing file") << QStringList{"-simulate", "2", "-simulate-scene", "@none.txt"}
                                      << "-simulate-scene @/none.txt: cannot read @/none.txt: No such file or directory"
                                      << -1;
        QTest::newRow("scene without simulation") << QStringList{"-simulate-scene", "@one-finger.txt"}
                                                  << "-simulate-scene goes with -simulate" << -1;
        QTest::newRow("nothing simulated") << QStringList{"-software"} << "" << -1;
    }

    void windowScene()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(int, objects);

        QString seen;
        const std::shared_ptr<VTNDevicePlatform> platform =
            VTNApplication::simulatedPlatform(QStringList{"vortane-lintra"} + resolved(arguments), &seen);
        QCOMPARE(seen, QString(error).replace(QLatin1Char('@'), m_dir.path()));
        auto* bus = dynamic_cast<VTNSimBus*>(platform.get());
        QCOMPARE(bus != nullptr, objects >= 0);
        if (!bus)
            return;
        QVERIFY(bus->touchScene());
        QCOMPARE(bus->touchScene()->objects().size(), objects);
    }

    void windowControllersPlayTheScene()
    {
        QString error;
        const std::shared_ptr<VTNDevicePlatform> platform = VTNApplication::simulatedPlatform(
            {"vortane-lintra", "-simulate", "2,8", "-simulate-scene", m_dir.filePath("one-finger.txt")}, &error);
        auto* bus = dynamic_cast<VTNSimBus*>(platform.get());
        QVERIFY(bus);
        for (const auto& controller : bus->controllers()) {
            QByteArray report(VTNSimTouchScene::kReportSize, '\0');
            report[0] = char(VTNSimTouchScene::kReportId);
            QVERIFY(controller->getFeature(reinterpret_cast<std::uint8_t*>(report.data()), std::size_t(report.size())));
            // id 0, present, (1000, 2000), pressure 77.
            QCOMPARE(report.mid(1, 9), QByteArray::fromHex("0001e803d0074d0000"));
        }
    }

    void cliSceneOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");

        QTest::newRow("user's scene") << QStringList{"--simulate", "2", "--scene", "@one-finger.txt", "list"} << 0
                                      << "";
        QTest::newRow("bad line") << QStringList{"--simulate", "2", "--scene", "@bad.txt", "list"} << 2
                                  << "--scene @/bad.txt: line 2: a triangle-v2 has specs 1 to 8, not 9\n";
        QTest::newRow("missing file") << QStringList{"--simulate", "2", "--scene", "@none.txt", "list"} << 2
                                      << "--scene @/none.txt: cannot read @/none.txt: No such file or directory\n";
        QTest::newRow("scene without simulation") << QStringList{"--scene", "@one-finger.txt", "list"} << 2
                                                  << "--scene goes with --simulate.\n";
    }

    void cliSceneOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, error);

        const Run r = cli(resolved(arguments));
        QCOMPARE(r.err, QString(error).replace(QLatin1Char('@'), m_dir.path()));
        QCOMPARE(r.code, code);
    }
};

QTEST_GUILESS_MAIN(TestSceneCommandLine)
#include "tst_scenecommandline.moc"
