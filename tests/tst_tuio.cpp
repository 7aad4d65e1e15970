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

#include <QElapsedTimer>
#include <cstring>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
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
        // set s i x y a X Y A m r: the angle is the fifth argument after "set".
        QList<double> angles;
        double turnsPerSecond = 0;
        for (const Message& m : objSets) {
            QCOMPARE(m.args.size(), 10);
            QCOMPARE(m.args.at(1).toInt(), expectedClass);
            QVERIFY(m.args.at(2).toDouble() > 0.5); // on the right
            QVERIFY(qAbs(m.args.at(3).toDouble() - 0.5) < 0.01);
            const double a = m.args.at(4).toDouble();
            QVERIFY(a >= 0 && a < 2 * M_PI);
            angles.append(a);
            turnsPerSecond += m.args.at(7).toDouble();
        }
        // The demo marker turns by 45 degrees a second: the angle moves on in
        // (nearly) every bundle, by about 1.35 degrees a report, always the
        // same way, and the rotation speed says so too.
        int moved = 0;
        double turned = 0;
        for (int i = 1; i < angles.size(); ++i) {
            double step = angles.at(i) - angles.at(i - 1);
            if (step < -M_PI)
                step += 2 * M_PI;
            QVERIFY2(step > -0.01 && step < 0.1, qPrintable(QString::number(step)));
            moved += step > 0.005 ? 1 : 0;
            turned += step;
        }
        QVERIFY2(moved >= (angles.size() - 1) * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(moved).arg(angles.size())));
        const double expected = qDegreesToRadians(45.0) * (angles.size() - 1) * VTNSimTouchScene::kReportPeriod / 1000.0;
        QVERIFY2(qAbs(turned - expected) < 0.1 * expected, qPrintable(QStringLiteral("%1 / %2").arg(turned).arg(expected)));
        QVERIFY(qAbs(turnsPerSecond / objSets.size() - 0.125) < 0.02);
        // Cursor and object session ids never mix.
        QVERIFY(!sessions.contains(objSets.first().args.at(0).toInt()));
        service.stop();
        QVERIFY(!bench.device->isCapturingTouches());
    }

    // "-tctlrc": the controller is told to calibrate its touch report (or
    // not) while the bridge runs; at stop it is off again, also where a
    // bridge that died left it on.
    void touchCalibrationOfTheController_data()
    {
        QTest::addColumn<QByteArray>("found");
        QTest::addColumn<bool>("calibrated");
        QTest::newRow("switched on") << QByteArray("0") << true;
        QTest::newRow("switched off") << QByteArray("1") << false;
        QTest::newRow("left on") << QByteArray("1") << true;
    }

    void touchCalibrationOfTheController()
    {
        QFETCH(QByteArray, found);
        QFETCH(bool, calibrated);
        Bench bench;
        QVERIFY(bench.device);
        const std::shared_ptr<VTNSimController> sim = bench.bus->controller(bench.device->serialNumber());
        sim->setValue("tctlrc", found);
        QCOMPARE(sim->value("tctlrc"), found);
        VTNTuioService service(*bench.manager);
        VTNTuioTarget target = bench.target(3333, 0);
        target.touchCalibration = calibrated;
        QCOMPARE(service.start({target}), QString());
        QCOMPARE(sim->value("tctlrc"), QByteArray(calibrated ? "1" : "0"));
        service.stop();
        QCOMPARE(sim->value("tctlrc"), QByteArray("0"));
    }

    // The same scene under each orientation of the screen: positions turned
    // by quarter turns, angles by as many right angles. Two clients of one
    // controller see the same tracked touches in every frame.
    void orientationOfTheScreen_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::newRow("0") << 0;
        QTest::newRow("90") << 1;
        QTest::newRow("180") << 2;
        QTest::newRow("270") << 3;
    }

    void orientationOfTheScreen()
    {
        QFETCH(int, orientation);
        Bench bench;
        QVERIFY(bench.device);
        Receiver upright, turned;
        VTNTuioService service(*bench.manager);
        VTNTuioTarget t = bench.target(turned.port(), 2);
        t.orientation = orientation;
        QCOMPARE(service.start({bench.target(upright.port(), 2), t}), QString());
        for (int round = 0; round < 10; ++round) {
            bench.play(5);
            upright.drain();
            turned.drain();
        }
        // The screen turned clockwise by quarter turns: (u, v) goes to (1 - v, u) per turn.
        auto turn = [orientation](double u, double v) {
            for (int i = 0; i < orientation; ++i)
                std::tie(u, v) = std::make_tuple(1.0 - v, u);
            return QPointF(u, v);
        };
        for (const char* path : {"/tuio/2Dcur", "/tuio/2Dobj"}) {
            const QList<Message> a = select(upright.messages, path, "set");
            const QList<Message> b = select(turned.messages, path, "set");
            QVERIFY(a.size() >= 40);
            QCOMPARE(b.size(), a.size());
            for (int i = 0; i < a.size(); ++i) {
                const int x = QString(path) == "/tuio/2Dcur" ? 1 : 2;
                const QPointF expected = turn(a.at(i).args.at(x).toDouble(), a.at(i).args.at(x + 1).toDouble());
                QVERIFY(qAbs(b.at(i).args.at(x).toDouble() - expected.x()) < 1e-5);
                QVERIFY(qAbs(b.at(i).args.at(x + 1).toDouble() - expected.y()) < 1e-5);
                if (x == 2) {
                    const double angle = std::fmod(a.at(i).args.at(4).toDouble() + orientation * M_PI_2, 2 * M_PI);
                    const double diff = std::remainder(b.at(i).args.at(4).toDouble() - angle, 2 * M_PI);
                    QVERIFY2(qAbs(diff) < 1e-4, qPrintable(QString::number(diff)));
                }
            }
        }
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

    // A controller that is not there is waited for while the others are
    // served; one that leaves is waited for again, its clients told that
    // its touches are gone; back, it is served with new session ids.
    void absentControllerIsWaitedFor()
    {
        Bench bench;
        QVERIFY(bench.device);
        const QString serial = bench.device->serialNumber();
        const std::shared_ptr<VTNSimController> sim = bench.bus->controller(serial);
        QVERIFY(bench.bus->unplug(serial));
        Receiver client;
        VTNTuioService service(*bench.manager);
        QSignalSpy waiting(&service, &VTNTuioService::waiting);
        QSignalSpy attached(&service, &VTNTuioService::attached);
        QCOMPARE(service.start({bench.target(client.port(), 2)}), QString());
        QCOMPARE(waiting.count(), 1);
        QCOMPARE(service.waitingFor(), QStringList{serial});
        bench.play(10);
        QCOMPARE(service.framesSent(), 0);

        QVERIFY(bench.bus->plug(sim));
        QCOMPARE(attached.count(), 1);
        QVERIFY(service.waitingFor().isEmpty());
        auto* device = qobject_cast<VTNDeviceHID*>(bench.manager->findDeviceBySerial(serial));
        QVERIFY(device && device->isCapturingTouches());
        device->d_func()->reader.setThreaded(false);
        bench.play(10);
        client.drain();
        QList<Message> sets = select(client.messages, "/tuio/2Dcur", "set");
        QVERIFY(sets.size() >= 5);
        const int firstSession = sets.first().args.at(0).toInt();

        client.messages.clear();
        QVERIFY(bench.bus->unplug(serial));
        QCOMPARE(waiting.count(), 2);
        client.drain();
        const QList<Message> alive = select(client.messages, "/tuio/2Dcur", "alive");
        QVERIFY(!alive.isEmpty());
        QVERIFY(alive.last().args.isEmpty());
        QVERIFY(select(client.messages, "/tuio/2Dobj", "alive").last().args.isEmpty());

        client.messages.clear();
        QVERIFY(bench.bus->plug(sim));
        QCOMPARE(attached.count(), 2);
        device = qobject_cast<VTNDeviceHID*>(bench.manager->findDeviceBySerial(serial));
        QVERIFY(device);
        device->d_func()->reader.setThreaded(false);
        bench.play(10);
        client.drain();
        sets = select(client.messages, "/tuio/2Dcur", "set");
        QVERIFY(!sets.isEmpty());
        QVERIFY(sets.first().args.at(0).toInt() > firstSession);
        service.stop();
        QVERIFY(!device->isCapturingTouches());
    }

    // Clients of one controller that want what it cannot do at once.
    void refusals_data()
    {
        QTest::addColumn<int>("secondSpec");
        QTest::addColumn<bool>("secondCalibrated");
        QTest::addColumn<QString>("error");
        QTest::newRow("two generations") << 1 << true << "generations 2 and 1";
        QTest::newRow("calibrated and not") << 2 << false << "calibrated and for uncalibrated";
    }

    void refusals()
    {
        QFETCH(int, secondSpec);
        QFETCH(bool, secondCalibrated);
        QFETCH(QString, error);
        Bench bench;
        QVERIFY(bench.device);
        VTNTuioService service(*bench.manager);
        QList<VTNTuioTarget> targets{bench.target(3333, 2), bench.target(3334, secondSpec)};
        targets.last().touchCalibration = secondCalibrated;
        const bool recognitionWas = bench.device->objectRecognitionEnabled();
        QVERIFY(service.start(targets).contains(error));
        QVERIFY(!bench.device->isCapturingTouches());
        QCOMPARE(bench.device->objectRecognitionEnabled(), recognitionWas);
    }

    // The program's output as an OSC tool of its own decodes it (oscdump of
    // liblo-tools prints every message of a bundle on a line: time tag,
    // path, type tags, arguments): cursors and objects, each bundle with
    // alive, set and fseq, and frame numbers that grow.
    void standardClientDecodesTheProgramsOutput()
    {
        const QString oscdump = QStandardPaths::findExecutable(QStringLiteral("oscdump"));
        if (oscdump.isEmpty())
            QSKIP("oscdump (liblo-tools) is not installed");
        quint16 port = 0;
        {
            Receiver probe; // a free UDP port on the loopback address
            port = probe.port();
        }
        QProcess dump;
        dump.start(oscdump, {QStringLiteral("-L"), QString::number(port)});
        QVERIFY(dump.waitForStarted(5000));
        QProcess bridge;
        // Its identity goes elsewhere than that of the window's bridge tests.
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        bridge.setProcessEnvironment(environment);
        const QString serial = VTNSimControllerConfig::forProduct(2).serialNumber;
        bridge.start(QStringLiteral(VTN_TUIO_BINARY), {"--simulate", "2", "--seconds", "60", "-d", serial, "-tctlrc", "1",
                                                       "-tuiodo", "0 0", "-tuioor", "2", "-tuio",
                                                       QStringLiteral("127.0.0.1:%1").arg(port)});
        QVERIFY(bridge.waitForStarted(5000));

        // Lines until 20 object frames have come, at most 10 s.
        QStringList lines;
        QElapsedTimer waited;
        waited.start();
        auto objectFrames = [&lines] {
            return std::count_if(lines.cbegin(), lines.cend(),
                                 [](const QString& l) { return l.contains(" /tuio/2Dobj si \"fseq\" "); });
        };
        while (objectFrames() < 20 && waited.elapsed() < 10000 && bridge.state() == QProcess::Running) {
            dump.waitForReadyRead(200);
            while (dump.canReadLine())
                lines.append(QString::fromUtf8(dump.readLine()).trimmed());
        }
        bridge.terminate();
        QVERIFY(bridge.waitForFinished(5000));
        QCOMPARE(bridge.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge.exitCode(), 0);
        dump.kill();
        dump.waitForFinished(5000);
        QVERIFY2(objectFrames() >= 20, qPrintable(lines.mid(0, 10).join('\n')));

        // Lines of one frame, path by path: source, alive, set..., fseq.
        QMap<QString, QStringList> commands;
        QMap<QString, QList<int>> frames;
        for (const QString& line : lines) {
            const QStringList f = line.split(' ', Qt::SkipEmptyParts);
            QVERIFY2(f.size() >= 4, qPrintable(line));
            const QString path = f.at(1);
            QVERIFY2(path == "/tuio/2Dcur" || path == "/tuio/2Dobj", qPrintable(line));
            const QString types = f.at(2);
            const QString command = f.at(3);
            commands[path].append(command);
            if (command == "\"fseq\"") {
                QCOMPARE(types, QStringLiteral("si"));
                frames[path].append(f.at(4).toInt());
            } else if (command == "\"set\"") {
                QCOMPARE(types, path == "/tuio/2Dcur" ? QStringLiteral("sifffff") : QStringLiteral("siiffffffff"));
                const double x = f.at(path == "/tuio/2Dcur" ? 5 : 6).toDouble();
                QVERIFY(x >= 0 && x <= 1);
                if (path == "/tuio/2Dobj")
                    QCOMPARE(f.at(5).toInt(), VTNTouchEntity::MarkerV2 * 100 + 4);
            } else if (command == "\"alive\"") {
                QVERIFY(QRegularExpression("^si*$").match(types).hasMatch());
            } else {
                QCOMPARE(command, QStringLiteral("\"source\""));
            }
        }
        for (const QString path : {"/tuio/2Dcur", "/tuio/2Dobj"}) {
            // Each bundle in order: source, alive, sets, fseq.
            const QString sequence = commands.value(path).join(' ');
            QVERIFY(!sequence.isEmpty());
            QRegularExpression bundle("^(\"source\" \"alive\"( \"set\")* \"fseq\" ?)+$");
            QVERIFY2(bundle.match(sequence + ' ').hasMatch(), qPrintable(sequence.left(200)));
            QVERIFY(commands.value(path).contains("\"set\""));
            const QList<int> seq = frames.value(path);
            for (int i = 1; i < seq.size(); ++i)
                QVERIFY(seq.at(i) > seq.at(i - 1));
        }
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
        QTest::newRow("no such controller: waits for it, naming those there are")
            << QStringList{"--simulate", "2", "--seconds", "0", "-d", "A1", "-tuio", "127.0.0.1:3333"} << 0
            << "waiting for controller A1 (attached: " + VTNSimControllerConfig::forProduct(2).serialNumber + ")";
    }

    void programRefusesBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QProcess p;
        QTemporaryDir runtime; // its identity apart from that of the window's bridge tests
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(VTN_TUIO_BINARY), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), code);
        QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(message), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestTuio)
#include "tst_tuio.moc"
