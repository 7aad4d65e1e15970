// The TUIO bridge: its command line, the frames it builds from tracked
// touches, and what a TUIO client on 127.0.0.1 receives from a simulated
// controller playing the demo scene (a finger and a turning marker).

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicemanager.h"
#include "vtnmanualclock.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimtouchscene.h"
#include "vtntouchentity.h"
#include "vtntuioframe.h"
#include "vtntuiooptions.h"
#include "vtntuioservice.h"

#include <cstring>
#include <QProcess>
#include <QtTest>

#include <lo/lo.h>

namespace {

// A TUIO client: a liblo server on 127.0.0.1 that keeps the messages it gets.
struct Message
{
    QString path;
    QString command;
    QList<QVariant> args;
};

class Receiver
{
public:
    Receiver()
    {
        m_server = lo_server_new_multicast_iface(nullptr, nullptr, nullptr, "127.0.0.1", nullptr);
        if (!m_server)
            m_server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        lo_server_add_method(m_server, nullptr, nullptr, &Receiver::handle, this);
    }
    ~Receiver() { lo_server_free(m_server); }

    quint16 port() const { return quint16(lo_server_get_port(m_server)); }

    // Takes what has arrived; waits at most 200 ms for the first datagram.
    void drain()
    {
        int timeout = 200;
        while (lo_server_recv_noblock(m_server, timeout) > 0)
            timeout = 0;
    }

    QList<Message> messages;

private:
    static int handle(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self)
    {
        Message m;
        m.path = QString::fromUtf8(path);
        for (int i = 0; i < argc; ++i) {
            switch (types[i]) {
            // OSC arguments are 4-byte aligned, lo_arg wants 8: read the
            // bytes rather than the union's members.
            case 's':
                m.args.append(QString::fromUtf8(reinterpret_cast<const char*>(argv[i])));
                break;
            case 'i': {
                qint32 value;
                std::memcpy(&value, argv[i], sizeof value);
                m.args.append(value);
                break;
            }
            case 'f': {
                float value;
                std::memcpy(&value, argv[i], sizeof value);
                m.args.append(double(value));
                break;
            }
            default:
                m.args.append(QVariant());
            }
        }
        if (!m.args.isEmpty()) {
            m.command = m.args.takeFirst().toString();
        }
        static_cast<Receiver*>(self)->messages.append(m);
        return 0;
    }

    lo_server m_server = nullptr;
};

// A simulated controller on a manual clock, found by a device manager,
// reading its touch reports on the calling thread.
struct Bench
{
    VTNManualClock clock;
    std::shared_ptr<VTNSimBus> bus;
    std::unique_ptr<VTNDeviceManager> manager;
    VTNDeviceHID* device = nullptr;

    Bench()
    {
        bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)}, &clock);
        bus->setTouchScene(std::make_shared<const VTNSimTouchScene>(VTNSimTouchScene::demo()));
        manager = std::make_unique<VTNDeviceManager>(true, bus);
        manager->start();
        if (!manager->devices().isEmpty())
            device = qobject_cast<VTNDeviceHID*>(manager->devices().first());
        if (device)
            device->d_func()->reader.setThreaded(false);
    }

    void play(int reports)
    {
        for (int i = 0; i < reports; ++i)
            clock.advance(VTNSimTouchScene::kReportPeriod);
    }

    VTNTuioTarget target(quint16 port, int spec) const
    {
        VTNTuioTarget t;
        t.serial = device->serialNumber();
        t.host = QStringLiteral("127.0.0.1");
        t.port = port;
        t.objectSpec = spec;
        return t;
    }
};

QList<Message> select(const QList<Message>& all, const QString& path, const QString& command)
{
    QList<Message> out;
    for (const Message& m : all) {
        if (m.path == path && m.command == command)
            out.append(m);
    }
    return out;
}

} // namespace

class TestTuio : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error"); // part of the message; empty: valid
        QTest::addColumn<int>("targets");

        const QStringList one{"-d", "SN001", "-tctlrc", "1", "-tuiodo", "0 0", "-tuioor", "2", "-tuio", "127.0.0.1:3333"};
        QTest::newRow("one group") << one << "" << 1;
        QTest::newRow("two groups, same controller")
            << one + QStringList{"-d", "SN001", "-tuio", "localhost:3334"} << "" << 2;
        QTest::newRow("IPv6 in brackets") << QStringList{"-d", "A1", "-tuio", "[::1]:3333"} << "" << 1;
        QTest::newRow("simulate") << QStringList{"--simulate", "2", "-d", "A1", "-tuio", "h.example:1"} << "" << 1;
        QTest::newRow("no group") << QStringList{} << "no client" << 0;
        QTest::newRow("no -tuio") << QStringList{"-d", "A1", "-tuioor", "1"} << "has no -tuio" << 0;
        QTest::newRow("shell in serial") << QStringList{"-d", "A1;rm -rf ~", "-tuio", "h:1"} << "-d needs a serial" << 0;
        QTest::newRow("empty serial") << QStringList{"-d", "", "-tuio", "h:1"} << "-d needs a serial" << 0;
        QTest::newRow("shell in host") << QStringList{"-d", "A1", "-tuio", "$(reboot):3333"} << "no host name" << 0;
        QTest::newRow("bad address") << QStringList{"-d", "A1", "-tuio", "999.1.1.1:3333"} << "no host name" << 0;
        QTest::newRow("port zero") << QStringList{"-d", "A1", "-tuio", "h:0"} << "port must be" << 0;
        QTest::newRow("port too big") << QStringList{"-d", "A1", "-tuio", "h:65536"} << "port must be" << 0;
        QTest::newRow("port sign") << QStringList{"-d", "A1", "-tuio", "h:+33"} << "port must be" << 0;
        QTest::newRow("no port") << QStringList{"-d", "A1", "-tuio", "h"} << "needs HOST:PORT" << 0;
        QTest::newRow("orientation 4") << QStringList{"-d", "A1", "-tuiodo", "0 4", "-tuio", "h:1"} << "-tuiodo" << 0;
        QTest::newRow("one number") << QStringList{"-d", "A1", "-tuiodo", "0", "-tuio", "h:1"} << "-tuiodo" << 0;
        QTest::newRow("tuioor 3") << QStringList{"-d", "A1", "-tuioor", "3", "-tuio", "h:1"} << "-tuioor" << 0;
        QTest::newRow("option before -d") << QStringList{"-tuio", "h:1", "-d", "A1"} << "comes after -d" << 0;
        QTest::newRow("twice in a group") << QStringList{"-d", "A1", "-tuio", "h:1", "-tuio", "h:2"} << "twice" << 0;
        QTest::newRow("unknown") << QStringList{"-d", "A1", "-tuio", "h:1", "-x"} << "unknown argument" << 0;
        QTest::newRow("missing value") << QStringList{"-d", "A1", "-tuio"} << "needs a value" << 0;
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(int, targets);
        const VTNTuioOptions::Result r = VTNTuioOptions::parse(args);
        if (error.isEmpty())
            QVERIFY2(r.isValid(), qPrintable(r.error));
        else
            QVERIFY2(r.error.contains(error), qPrintable(r.error));
        QCOMPARE(r.options.targets.size(), targets);
    }

    void parsedGroup()
    {
        const VTNTuioOptions::Result r = VTNTuioOptions::parse(
            {"-d", "SN7", "-tctlrc", "0", "-tuiodo", "1 3", "-tuioor", "1", "-tuio", "10.0.0.2:4444"});
        QVERIFY(r.isValid());
        const VTNTuioTarget& t = r.options.targets.first();
        QCOMPARE(t.serial, QStringLiteral("SN7"));
        QCOMPARE(t.touchCalibration, false);
        QCOMPARE(t.screen, 1);
        QCOMPARE(t.orientation, 3);
        QCOMPARE(t.objectSpec, 1);
        QCOMPARE(t.host, QStringLiteral("10.0.0.2"));
        QCOMPARE(t.port, quint16(4444));
    }

    // The screen turned by quarter turns against the sensor.
    void orientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QPointF>("expected"); // of sensor point (1000, 500) on a 4000 x 2000 range
        QTest::addColumn<double>("angle");     // of a rotation of 0.1 rad
        QTest::newRow("0") << 0 << QPointF(0.25, 0.25) << 0.1;
        QTest::newRow("1") << 1 << QPointF(0.75, 0.25) << 0.1 + M_PI_2;
        QTest::newRow("2") << 2 << QPointF(0.75, 0.75) << 0.1 + M_PI;
        QTest::newRow("3") << 3 << QPointF(0.25, 0.75) << 0.1 + 3 * M_PI_2;
    }

    void orientation()
    {
        QFETCH(int, orientation);
        QFETCH(QPointF, expected);
        QFETCH(double, angle);
        VTNTuioFrameBuilder builder(QSize(4000, 2000), orientation);
        QCOMPARE(builder.normalise(QPoint(1000, 500)), expected);
        QVERIFY(qAbs(builder.angle(0.1f) - angle) < 1e-5);
        QCOMPARE(builder.normalise(QPoint(-5, 99999)).x() >= 0, true); // clamped to the screen
    }

    // Fingers arrive as cursors with a session id that stays while the
    // finger stays; the marker as an object of its class, turning.
    void clientReceivesTheDemoScene()
    {
        Bench bench;
        QVERIFY(bench.device);
        Receiver client;
        VTNTuioService service(*bench.manager);
        QCOMPARE(service.start({bench.target(client.port(), 2)}), QString());

        QList<quint32> markerIds;
        connect(bench.device, &VTNDeviceHID::touchesReceived, this, [&](const QList<VTNTouchEntity*>& entities) {
            for (const VTNTouchEntity* e : entities) {
                if (!e->isPointer() && !markerIds.contains(e->identifier()))
                    markerIds.append(e->identifier());
            }
        });
        // Over 7.5 s: the finger stays down, the marker turns by some 340 degrees.
        for (int round = 0; round < 50; ++round) {
            bench.play(5);
            client.drain();
        }
        QVERIFY(service.framesSent() >= 50);

        const QList<Message> curSets = select(client.messages, "/tuio/2Dcur", "set");
        const QList<Message> curAlive = select(client.messages, "/tuio/2Dcur", "alive");
        const QList<Message> fseq = select(client.messages, "/tuio/2Dcur", "fseq");
        QVERIFY(curSets.size() >= 50);
        QVERIFY(fseq.size() >= 50);
        QCOMPARE(select(client.messages, "/tuio/2Dcur", "source").size(), fseq.size());
        // One finger all along (it lifts at 7 s): one session id.
        QSet<int> sessions;
        for (const Message& m : curSets) {
            QCOMPARE(m.args.size(), 6);
            sessions.insert(m.args.at(0).toInt());
            QVERIFY(m.args.at(1).toDouble() >= 0 && m.args.at(1).toDouble() <= 1);
            QVERIFY(m.args.at(2).toDouble() >= 0 && m.args.at(2).toDouble() <= 1);
            QVERIFY(m.args.at(1).toDouble() < 0.5); // the finger's circle is on the left
        }
        QCOMPARE(sessions.size(), 1);
        int empty = 0; // frames after the finger lifted
        for (const Message& m : curAlive) {
            if (m.args.isEmpty())
                ++empty;
            else
                QCOMPARE(m.args, QList<QVariant>{*sessions.begin()});
        }
        QVERIFY(empty > 0 && empty < 30);
        QVERIFY(curAlive.last().args.isEmpty());
        // Frame numbers grow.
        for (int i = 1; i < fseq.size(); ++i)
            QVERIFY(fseq.at(i).args.at(0).toInt() > fseq.at(i - 1).args.at(0).toInt());

        const QList<Message> objSets = select(client.messages, "/tuio/2Dobj", "set");
        QVERIFY(objSets.size() >= 20);
        QVERIFY(!markerIds.isEmpty());
        const int expectedClass = VTNTuioFrameBuilder::classOf(markerIds.first());
        QCOMPARE(expectedClass, VTNTouchEntity::MarkerV2 * 100 + 4); // a second-generation marker of spec 4
        QSet<double> angles;
        for (const Message& m : objSets) {
            QCOMPARE(m.args.size(), 10);
            QCOMPARE(m.args.at(1).toInt(), expectedClass);
            QVERIFY(m.args.at(2).toDouble() > 0.5); // on the right
            angles.insert(m.args.at(3).toDouble());
        }
        QVERIFY2(angles.size() >= 3, qPrintable(QStringLiteral("%1 sets, %2 angles").arg(objSets.size()).arg(angles.size())));
        // Cursor and object session ids never mix.
        QVERIFY(!sessions.contains(objSets.first().args.at(0).toInt()));
        service.stop();
        QVERIFY(!bench.device->isCapturingTouches());
    }

    // Two clients of one controller are both served, each with its own frames.
    void twoClientsOfOneController()
    {
        Bench bench;
        QVERIFY(bench.device);
        Receiver a, b;
        VTNTuioService service(*bench.manager);
        QCOMPARE(service.start({bench.target(a.port(), 2), bench.target(b.port(), 0)}), QString());
        bench.play(10);
        a.drain();
        b.drain();
        QVERIFY(select(a.messages, "/tuio/2Dcur", "fseq").size() >= 5);
        QVERIFY(select(b.messages, "/tuio/2Dcur", "fseq").size() >= 5);
        QVERIFY(!select(a.messages, "/tuio/2Dobj", "fseq").isEmpty());
        QVERIFY(select(b.messages, "/tuio/2Dobj", "fseq").isEmpty()); // asked for no markers
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("secondSpec");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown controller") << "NOPE" << -1 << "No controller with serial NOPE";
        QTest::newRow("two generations") << "" << 1 << "generations 2 and 1";
    }

    void refusals()
    {
        QFETCH(QString, serial);
        QFETCH(int, secondSpec);
        QFETCH(QString, error);
        Bench bench;
        QVERIFY(bench.device);
        VTNTuioService service(*bench.manager);
        QList<VTNTuioTarget> targets{bench.target(3333, 2)};
        if (!serial.isEmpty())
            targets.first().serial = serial;
        if (secondSpec >= 0)
            targets.append(bench.target(3334, secondSpec));
        const bool recognitionWas = bench.device->objectRecognitionEnabled();
        QVERIFY(service.start(targets).contains(error));
        QVERIFY(!bench.device->isCapturingTouches());
        QCOMPARE(bench.device->objectRecognitionEnabled(), recognitionWas);
    }

    // The program refuses bad input with a message and a non-zero exit.
    void programRefusesBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad port") << QStringList{"-d", "A1", "-tuio", "127.0.0.1:99999"} << 2 << "port must be";
        QTest::newRow("bad list") << QStringList{"--simulate", "zz", "-d", "A1", "-tuio", "127.0.0.1:3333"} << 2
                                  << "--simulate";
        QTest::newRow("no such controller")
            << QStringList{"--simulate", "2", "-d", "A1", "-tuio", "127.0.0.1:3333"} << 1 << "No controller";
    }

    void programRefusesBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QProcess p;
        p.start(QStringLiteral(VTN_TUIO_BINARY), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), code);
        QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(message), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestTuio)
#include "tst_tuio.moc"
