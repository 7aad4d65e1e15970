// The window's TUIO bridge control: the argument list built from the stored
// clients, the bridge started from this program's directory and supervised,
// stopping that reports success only once the bridge is gone, and start at
// login undone by stop. A stand-in bridge records its arguments.

#include "vtnmanualclock.h"
#include "vtntuiocontroller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

QVariantMap client(const QString& serial, const QString& host = "127.0.0.1", const QString& port = "3333",
                   bool started = true, const QString& objects = "0", int spec = 1)
{
    return {{"started", started}, {"serial", serial}, {"productSTR", "Orva Kesto"}, {"client", host},
            {"port", port}, {"or", objects}, {"spec", spec}};
}

} // namespace

class TestTuioController : public QObject
{
    Q_OBJECT

private:
    // Holds the argument log, the pid list and the runtime directory for the whole test case.
    // Every path below lives only as long as this object.
    QTemporaryDir m_dir;
    // The bridge program appends one line per start to this file, with its arguments joined by
    // tabs. That is why a start can be compared with arguments().join('\t').
    QString log() const { return m_dir.filePath("args.log"); }

    // Returns one entry per start recorded so far. A file that does not exist means no start yet
    // and gives an empty list, which refusesWithAMessage relies on.
    QStringList starts() const
    {
        QFile f(log());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Polls at most 100 rounds of up to 100 ms on statusChanged, so it gives up after about ten
    // seconds. The status is tested before each wait, so a change made before the spy existed
    // still counts.
    static bool waitFor(VTNTuioController& c, VTNTuioController::Status status)
    {
        QSignalSpy spy(&c, &VTNTuioController::statusChanged);
        for (int i = 0; i < 100 && c.status() != status; ++i)
            spy.wait(100);
        return c.status() == status;
    }

private slots:
    // The environment set here is inherited by every bridge the controller launches. It must
    // therefore be in place before the first test starts one.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Vortane");
        QCoreApplication::setApplicationName("Vortane Lintra Tuio Test");
        qputenv("VTN_FAKE_TUIO_LOG", log().toUtf8());
        // Cleanup reads this file to find bridges that were started outside a controller.
        qputenv("VTN_FAKE_TUIO_PIDS", m_dir.filePath("pids").toUtf8());
        // Bridge identities of this test only.
        QDir().mkpath(m_dir.filePath("runtime"));
        // Owner-only permissions, the mode expected of an XDG_RUNTIME_DIR.
        QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath("runtime").toUtf8());
    }

    // Runs before each test: it empties the stored settings, forgets earlier starts and sets mode
    // "run". A test that needs another mode sets VTN_FAKE_TUIO_MODE after this.
    void init()
    {
        // QSettings uses the organization and application names set in initTestCase, so only this
        // test's store is cleared.
        QSettings().clear();
        QFile::remove(log());
        qputenv("VTN_FAKE_TUIO_MODE", "run");
    }

    // Stand-ins started on their own (a start at login again) end with the test.
    void cleanup()
    {
        QFile pids(m_dir.filePath("pids"));
        if (pids.open(QIODevice::ReadOnly)) {
            // The file is read as one pid per line.
            for (const QByteArray& line : pids.readAll().split('\n')) {
                const qint64 pid = line.toLongLong();
                // A pid is killed only if its executable resolves to the canonical path of
                // serverProgram(), so a reused pid of another program is left alone. Empty or
                // unparsable lines give 0 through toLongLong and are skipped, and so are 0 and 1.
                if (pid > 1 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()
                                   == QFileInfo(VTNTuioController::serverProgram()).canonicalFilePath())
                    ::kill(pid_t(pid), SIGKILL);
            }
            pids.close();
            // Removing the file keeps this test's pids from being matched again in the next
            // cleanup.
            pids.remove();
        }
    }

    // "-tuiodo": the bridge's screen and how far that screen is turned.
    void displayValue_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QList<int>>("orientations"); // of screens 0, 1, ...
        QTest::addColumn<QString>("expected");
        // The expected value is the screen number and that screen's turn, separated by a space.
        QTest::newRow("upright") << 0 << QList<int>{0} << "0 0";
        QTest::newRow("turned once") << 0 << QList<int>{1} << "0 1";
        QTest::newRow("upside down") << 0 << QList<int>{2} << "0 2";
        QTest::newRow("turned three times") << 0 << QList<int>{3} << "0 3";
        QTest::newRow("second screen, its own turn") << 1 << QList<int>{0, 3} << "1 3";
        // Screen 2 is past the two listed orientations, so its turn comes out as 0.
        QTest::newRow("no such screen") << 2 << QList<int>{1, 1} << "2 0";
    }

    void displayValue()
    {
        QFETCH(int, screen);
        QFETCH(QList<int>, orientations);
        QFETCH(QString, expected);
        VTNTuioController c;
        // The source returns 0 for a screen outside the list, through value(s, 0), which is what
        // the "no such screen" row expects.
        c.setOrientationSource([orientations](int s) { return orientations.value(s, 0); });
        c.setClients({client("A1"), client("B2")});
        c.setScreen(screen);
        const QStringList args = c.arguments();
        // Two clients give two groups of ten arguments: -d, serial, -tctlrc, 1, -tuiodo, value,
        // -tuioor, value, -tuio, address. The -tuiodo value therefore sits at index 5 and again at
        // 15.
        QCOMPARE(args.size(), 20);
        QCOMPARE(args.at(5), expected);
        QCOMPARE(args.at(15), expected);
    }

    // The screen turned while the bridge runs: started again with the new turn.
    void screenTurnedWhileRunning()
    {
        // The clock is never advanced in this test, so the restart after a turn must happen
        // without any timed step.
        VTNManualClock clock;
        VTNTuioController c(nullptr, &clock);
        int turns = 0;
        // The source reads turns by reference, so assigning it below changes what the next
        // screensChanged() sees.
        c.setOrientationSource([&turns](int) { return turns; });
        c.setClients({client("A1")});
        QVERIFY(c.start());
        QVERIFY(waitFor(c, VTNTuioController::Running));
        QTRY_COMPARE(starts().size(), 1);
        c.screensChanged(); // nothing changed: no new start
        turns = 1;
        c.screensChanged();
        QTRY_COMPARE(starts().size(), 2);
        // "0 1" is screen 0 turned once. The trailing tab shows that more arguments follow it.
        QVERIFY(starts().last().contains("-tuiodo\t0 1\t"));
        QVERIFY(waitFor(c, VTNTuioController::Running));
        c.stop();
        QVERIFY(waitFor(c, VTNTuioController::Stopped));
        turns = 2;
        c.screensChanged(); // stopped: stays so
        // The short wait gives a wrongly queued start time to reach the log before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(starts().size(), 2);
    }

    // The recognition a controller's stored client asks for.
    void recognitionOfAClient_data()
    {
        QTest::addColumn<QVariantList>("clients");
        QTest::addColumn<QVariantMap>("expected");
        // Expected maps hold "oR", whether recognition is on, and "spec". With "or" "0" and spec 1
        // this gives off; with "or" "1" and spec 1 it gives tag; with spec 2 it gives tagPlus.
        const QVariantMap off{{"oR", false}, {"spec", 1}};
        const QVariantMap tag{{"oR", true}, {"spec", 1}};
        const QVariantMap tagPlus{{"oR", true}, {"spec", 2}};
        // Only B2 is stored, so asking for A1 yields an empty map.
        QTest::newRow("no client") << QVariantList{client("B2", "h", "1", true, "1", 2)} << QVariantMap();
        QTest::newRow("markers off") << QVariantList{client("A1")} << off;
        // The lower-case serial "a1" is not started, yet A1 still gets its recognition. The serial
        // match ignores case, and a stopped client is used when no started one has the serial.
        QTest::newRow("Tag") << QVariantList{client("a1", "h", "1", false, "1", 1)} << tag;
        QTest::newRow("Tag +") << QVariantList{client("A1", "h", "1", true, "1", 2)} << tagPlus;
        // The started client decides even though it comes second in the list.
        QTest::newRow("the started client counts")
            << QVariantList{client("A1", "h", "1", false), client("A1", "h", "2", true, "1", 2)} << tagPlus;
        // When both clients are started, the earlier one in the list wins.
        QTest::newRow("the first started client counts")
            << QVariantList{client("A1", "h", "1", true, "1", 1), client("A1", "h", "2", true, "1", 2)} << tag;
    }

    void recognitionOfAClient()
    {
        QFETCH(QVariantList, clients);
        QFETCH(QVariantMap, expected);
        VTNTuioController c;
        c.setClients(clients);
        QCOMPARE(c.recognition("A1"), expected);
        // An empty serial never matches any client.
        QCOMPARE(c.recognition(""), QVariantMap());
    }

    // A procedure pauses the bridge for its controller: the others go on
    // being served; when the last pause goes, every client is served again.
    // A controller that is the only one leaves the bridge stopped meanwhile.
    void pauseForOneController_data()
    {
        QTest::addColumn<QVariantList>("clients");
        QTest::addColumn<QString>("whilePaused"); // serials served; empty: stopped
        QTest::newRow("two controllers") << QVariantList{client("A1"), client("B2")} << "B2";
        // Both clients belong to A1, so pausing A1 leaves nothing to serve and the bridge must
        // stop.
        QTest::newRow("only one") << QVariantList{client("A1"), client("A1", "127.0.0.1", "3334")} << "";
        // A1 is not stored here, so its pause leaves B2 served without a new start.
        QTest::newRow("another one") << QVariantList{client("B2")} << "B2";
    }

    void pauseForOneController()
    {
        QFETCH(QVariantList, clients);
        QFETCH(QString, whilePaused);
        VTNManualClock clock;
        VTNTuioController c(nullptr, &clock);
        c.setClients(clients);
        QVERIFY(c.start());
        QVERIFY(waitFor(c, VTNTuioController::Running));
        QTRY_COMPARE(starts().size(), 1);
        const QString all = starts().first();
        // Collects the serials that follow each "-d", in order of first appearance, joined by
        // spaces. For example, "-d A1 … -d A1 …" gives "A1".
        auto served = [](const QString& line) {
            QStringList serials;
            const QStringList args = line.split('\t');
            for (int i = 0; i + 1 < args.size(); ++i) {
                if (args.at(i) == "-d" && !serials.contains(args.at(i + 1)))
                    serials.append(args.at(i + 1));
            }
            return serials.join(' ');
        };
        {
            // A unique_ptr lets the outer pause end at a chosen point, after the inner scope
            // below. The lower-case "a1" still pauses A1.
            auto outer = std::make_unique<VTNTuioController::Pause>("a1");
            // A new start is expected only when pausing changes the served set. "A1 B2" becomes
            // "B2" for two controllers, but "B2" stays "B2" for another one.
            const bool changes = served(all) != whilePaused;
            if (whilePaused.isEmpty()) {
                QVERIFY(waitFor(c, VTNTuioController::Stopped));
                // While stopped, the message names the paused controller.
                QVERIFY(c.message().contains("A1"));
            } else {
                QVERIFY(waitFor(c, VTNTuioController::Running));
                QTRY_COMPARE(starts().size(), changes ? 2 : 1);
                QCOMPARE(served(starts().last()), whilePaused);
            }
            // The start at login keeps every client.
            QFile entry(VTNTuioController::autostartPath());
            QVERIFY(entry.open(QIODevice::ReadOnly));
            const QByteArray text = entry.readAll();
            // Each serial of the unpaused start, the paused one included, must appear as a quoted
            // "-d" pair.
            for (const QString& serial : served(all).split(' '))
                QVERIFY(text.contains("\"-d\" \"" + serial.toUtf8() + "\""));
            {
                VTNTuioController::Pause inner("A1"); // nested: nothing changes
            }
            // The wait gives a wrongly triggered change from the nested pause time to show.
            QTest::qWait(50);
            QCOMPARE(c.status(), whilePaused.isEmpty() ? VTNTuioController::Stopped : VTNTuioController::Running);
            const int before = starts().size();
            // Ending the last pause brings the bridge back. It is started again only if the pause
            // had changed its arguments.
            outer.reset();
            QVERIFY(waitFor(c, VTNTuioController::Running));
            QTRY_COMPARE(starts().size(), changes ? before + 1 : before);
        }
        // The latest start carries exactly the arguments from before the pause.
        QCOMPARE(starts().last(), all);
        // pausedSerials() is read through the class, not a controller, so a pause left over would
        // carry into later tests.
        QVERIFY(VTNTuioController::pausedSerials().isEmpty());
        c.stop();
        QVERIFY(waitFor(c, VTNTuioController::Stopped));
    }

    // A bridge that was not started stays so; one stopped during the pause
    // is not started again at its end.
    void pauseStartsNothing()
    {
        VTNManualClock clock;
        VTNTuioController c(nullptr, &clock);
        c.setClients({client("A1")});
        {
            // No bridge is running, so this pause has nothing to stop and nothing to restore.
            VTNTuioController::Pause pause("A1");
            QCOMPARE(c.status(), VTNTuioController::Stopped);
        }
        QVERIFY(c.start());
        QVERIFY(waitFor(c, VTNTuioController::Running));
        QTRY_COMPARE(starts().size(), 1);
        {
            VTNTuioController::Pause pause("A1");
            QVERIFY(waitFor(c, VTNTuioController::Stopped));
            // Stopping during the pause means its end must not start the bridge again, which the
            // wait and the count below check.
            c.stop();
        }
        QTest::qWait(100);
        QCOMPARE(c.status(), VTNTuioController::Stopped);
        QCOMPARE(starts().size(), 1);
    }

    // A bridge run by no controller of ours (started at login) that serves
    // the paused controller is ended, and started again as it ran at the end.
    void pauseOfABridgeStartedAtLogin()
    {
        const QStringList args{"-d", "A1", "-tctlrc", "1", "-tuiodo", "0 1", "-tuioor", "0", "-tuio", "127.0.0.1:3333"};
        QProcess left;
        left.start(VTNTuioController::serverProgram(), args);
        QVERIFY(left.waitForStarted(5000));
        // The identity file here holds only the running bridge's pid line.
        QFile identity(VTNTuioController::identityPath());
        QVERIFY(identity.open(QIODevice::WriteOnly));
        identity.write(QByteArray::number(left.processId()) + "\n");
        identity.close();
        // Waits until the bridge has logged its start before any pause.
        QTRY_COMPARE(starts().size(), 1);

        VTNTuioController c; // the window's, not started
        {
            VTNTuioController::Pause other("B2"); // not served by it: left alone
            // A false result means the bridge is still running after 100 ms.
            QVERIFY(!left.waitForFinished(100));
        }
        {
            VTNTuioController::Pause pause("A1");
            // The A1 pause ends the bridge, although no controller object started it.
            QVERIFY(left.waitForFinished(5000));
            // The bridge stays ended, not restarted, while the pause lasts.
            QCOMPARE(starts().size(), 1);
        }
        QTRY_COMPARE(starts().size(), 2);
        QCOMPARE(starts().last(), args.join('\t'));
        // The restart is not the controller's own, so c stays Stopped.
        QCOMPARE(c.status(), VTNTuioController::Stopped);
    }

    void arguments_data()
    {
        QTest::addColumn<QVariantList>("clients");
        QTest::addColumn<QString>("expected"); // tab-joined; empty: refused
        // A substring expected in the reason. The empty string is contained in any reason, so rows
        // with "" accept whatever reason is given.
        QTest::addColumn<QString>("error");

        QTest::newRow("one") << QVariantList{client("B2")}
                             << "-d\tB2\t-tctlrc\t1\t-tuiodo\t0 0\t-tuioor\t0\t-tuio\t127.0.0.1:3333" << "";
        // Started clients are ordered by serial, A1 before B2, and the stopped C3 is dropped. A1's
        // "or" "1" with spec 2 gives "-tuioor 2".
        QTest::newRow("smaller serial first, stopped left out")
            << QVariantList{client("B2"), client("A1", "h.local", "4000", true, "1", 2), client("C3", "x", "1", false)}
            << "-d\tA1\t-tctlrc\t1\t-tuiodo\t0 0\t-tuioor\t2\t-tuio\th.local:4000\t"
               "-d\tB2\t-tctlrc\t1\t-tuiodo\t0 0\t-tuioor\t0\t-tuio\t127.0.0.1:3333"
            << "";
        QTest::newRow("two clients of one controller both served")
            << QVariantList{client("A1", "127.0.0.1", "3333"), client("A1", "127.0.0.1", "3334")}
            << "-d\tA1\t-tctlrc\t1\t-tuiodo\t0 0\t-tuioor\t0\t-tuio\t127.0.0.1:3333\t"
               "-d\tA1\t-tctlrc\t1\t-tuiodo\t0 0\t-tuioor\t0\t-tuio\t127.0.0.1:3334"
            << "";
        // With "or" "1" and no spec, the value becomes 1. No productSTR is needed either.
        QTest::newRow("or without spec is 1")
            << QVariantList{QVariantMap{{"started", true}, {"serial", "A1"}, {"client", "127.0.0.1"}, {"port", "1"}, {"or", "1"}}}
            << "-d\tA1\t-tctlrc\t1\t-tuiodo\t0 0\t-tuioor\t1\t-tuio\t127.0.0.1:1" << "";
        // An IPv6 host is bracketed before the port, as in [::1]:3333.
        QTest::newRow("IPv6") << QVariantList{client("A1", "::1")}
                              << "-d\tA1\t-tctlrc\t1\t-tuiodo\t0 0\t-tuioor\t0\t-tuio\t[::1]:3333" << "";
        QTest::newRow("none started") << QVariantList{client("A1", "h", "1", false)} << "" << "No started";
        // A host with shell characters is refused. The reason quotes the client's 1-based number
        // and the start of its host.
        QTest::newRow("shell in host") << QVariantList{client("A1", "h; rm -rf ~")} << "" << "Client 1: \"h; rm";
        // 70000 is above the largest TCP port, 65535. It belongs to the second client, hence
        // "Client 2".
        QTest::newRow("bad port") << QVariantList{client("A1"), client("B1", "h", "70000")} << "" << "Client 2: the port";
        QTest::newRow("bad serial") << QVariantList{client("&A")} << "" << "no valid controller serial";
        // Spec 1 and spec 2 on started clients of the same controller are refused together.
        QTest::newRow("two generations on one controller")
            << QVariantList{client("A1", "h", "1", true, "1", 1), client("A1", "h", "2", true, "1", 2)} << ""
            << "different marker generations";
    }

    void arguments()
    {
        QFETCH(QVariantList, clients);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        VTNTuioController c;
        c.setClients(clients);
        QString why;
        // A refused list is empty, so its join is "" and matches the empty expected string.
        QCOMPARE(c.arguments(&why).join('\t'), expected);
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    void serverFromTheProgramsDirectory()
    {
        // The bridge path is the application's directory plus a fixed name, so the test binary and
        // the bridge must sit side by side.
        QCOMPARE(VTNTuioController::serverProgram(),
                 QCoreApplication::applicationDirPath() + "/vortane-lintra-tuio");
    }

    // Started with the list, identity and login start written; stopped: both gone.
    void startAndStop()
    {
        VTNManualClock clock;
        VTNTuioController c(nullptr, &clock);
        c.setClients({client("A1"), client("A1", "127.0.0.1", "3334")});
        QVERIFY(c.start());
        QVERIFY(waitFor(c, VTNTuioController::Running));
        QTRY_COMPARE(starts().size(), 1);
        QCOMPARE(starts().first(), c.arguments().join('\t'));
        QVERIFY(QFile::exists(VTNTuioController::identityPath()));
        QFile entry(VTNTuioController::autostartPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The Exec line quotes the program and each argument separately, starting with "-d" "A1".
        QVERIFY(text.contains("Exec=\"" + VTNTuioController::serverProgram() + "\" \"-d\" \"A1\""));
        const qint64 pid = c.pid();
        QVERIFY(pid > 0);

        QSignalSpy done(&c, &VTNTuioController::stopFinished);
        // stop() returns false while the bridge is still exiting. The result arrives later through
        // stopFinished.
        QCOMPARE(c.stop(), false); // on its way, not yet stopped
        // The login start is removed at once, before the bridge is gone.
        QVERIFY(!QFile::exists(VTNTuioController::autostartPath()));
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().at(0).toBool(), true);
        QCOMPARE(c.status(), VTNTuioController::Stopped);
        // Either the process has left /proc or the controller has cleared its pid.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) || c.pid() == 0);
        QVERIFY(!QFile::exists(VTNTuioController::identityPath()));
        // Stopping a controller that is already stopped reports success at once.
        QCOMPARE(c.stop(), true);
    }

    // A bridge that dies is started again, after a pause that grows.
    void restartsWithBackoff()
    {
        // In "die" mode the bridge exits after starting, so the controller goes into Restarting.
        qputenv("VTN_FAKE_TUIO_MODE", "die");
        VTNManualClock clock;
        VTNTuioController c(nullptr, &clock);
        c.setClients({client("A1")});
        QVERIFY(c.start());
        QVERIFY(waitFor(c, VTNTuioController::Restarting));
        QCOMPARE(starts().size(), 1);
        // One millisecond short of the first backoff nothing starts. The last millisecond then
        // triggers the second start.
        clock.advance(VTNTuioController::kFirstBackoffMs - 1);
        QCOMPARE(c.status(), VTNTuioController::Restarting);
        clock.advance(1);
        QVERIFY(waitFor(c, VTNTuioController::Restarting));
        QTRY_COMPARE(starts().size(), 2);
        clock.advance(VTNTuioController::kFirstBackoffMs); // the pause has doubled
        QTest::qWait(50);
        // The second wait is 2 × kFirstBackoffMs, so only half of it has passed here.
        QCOMPARE(starts().size(), 2);
        // This completes the doubled wait, which gives the third start.
        clock.advance(VTNTuioController::kFirstBackoffMs);
        QTRY_COMPARE(starts().size(), 3);
        QVERIFY(waitFor(c, VTNTuioController::Restarting));
        // stop() during Restarting returns true at once. Even kMaxBackoffMs later, no further
        // start appears.
        QCOMPARE(c.stop(), true); // no restart after stop
        clock.advance(VTNTuioController::kMaxBackoffMs);
        QTest::qWait(50);
        QCOMPARE(starts().size(), 3);
    }

    // A bridge that ignores termination is killed; success only once it is gone.
    void killsABridgeThatIgnoresTermination()
    {
        // In "ignore" mode the bridge keeps running when asked to terminate.
        qputenv("VTN_FAKE_TUIO_MODE", "ignore");
        VTNManualClock clock;
        VTNTuioController c(nullptr, &clock);
        c.setClients({client("A1")});
        QVERIFY(c.start());
        QVERIFY(waitFor(c, VTNTuioController::Running));
        QTRY_COMPARE(starts().size(), 1);
        QTest::qWait(100); // lets the stand-in set its signal handling
        QSignalSpy done(&c, &VTNTuioController::stopFinished);
        QCOMPARE(c.stop(), false);
        // No result arrives within 300 ms of real time, because the escalation waits on the manual
        // clock.
        QVERIFY(!done.wait(300));
        QCOMPARE(c.status(), VTNTuioController::Stopping);
        // Advancing by kTerminateMs makes the controller kill the bridge. stopFinished(true)
        // follows only once the process is gone.
        clock.advance(VTNTuioController::kTerminateMs);
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().at(0).toBool(), true);
        QCOMPARE(c.status(), VTNTuioController::Stopped);
    }

    void refusesWithAMessage()
    {
        VTNTuioController c;
        // "bad host!" contains a space and "!" and is refused before any process starts.
        c.setClients({client("A1", "bad host!")});
        QVERIFY(!c.start());
        QCOMPARE(c.status(), VTNTuioController::Failed);
        QVERIFY(c.message().contains("no host name"));
        // A refusal logs no start and writes no login entry.
        QVERIFY(starts().isEmpty());
        QVERIFY(!QFile::exists(VTNTuioController::autostartPath()));
    }

    void resetRemovesLoginStartAndIdentity()
    {
        VTNManualClock clock;
        VTNTuioController c(nullptr, &clock);
        c.setClients({client("A1")});
        QVERIFY(c.start());
        QVERIFY(waitFor(c, VTNTuioController::Running));
        QSignalSpy done(&c, &VTNTuioController::stopFinished);
        // reset() removes the login entry before returning, while the stop may finish before or
        // after the spy is checked. Hence count() || wait().
        c.reset();
        QVERIFY(!QFile::exists(VTNTuioController::autostartPath()));
        QVERIFY(done.count() || done.wait(5000));
        QVERIFY(!QFile::exists(VTNTuioController::identityPath()));
    }

    // A bridge left behind by an earlier run is ended by its identity; a
    // process of another program named there is left alone.
    void resetEndsABridgeLeftBehind_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<bool>("starting"); // start() instead of reset()
        QTest::newRow("our bridge") << true << false;
        QTest::newRow("another program") << false << false;
        QTest::newRow("our bridge, then a new one") << true << true;
    }

    void resetEndsABridgeLeftBehind()
    {
        QFETCH(bool, ours);
        QFETCH(bool, starting);
        QProcess left;
        // For "another program" the pid belongs to /bin/sleep, which the reset must leave running.
        left.start(ours ? VTNTuioController::serverProgram() : QStringLiteral("/bin/sleep"), {"30"});
        QVERIFY(left.waitForStarted(5000));
        QFile identity(VTNTuioController::identityPath());
        QVERIFY(identity.open(QIODevice::WriteOnly));
        // The identity holds the pid and then a program path. The path names the bridge even in
        // the sleep row, so leaving sleep alone requires checking the running process, not just
        // this line.
        identity.write(QByteArray::number(left.processId()) + "\n" + VTNTuioController::serverProgram().toUtf8() + "\n");
        identity.close();
        // The login entry is created empty only so that the reset can be seen removing it.
        QDir().mkpath(QFileInfo(VTNTuioController::autostartPath()).absolutePath());
        QFile entry(VTNTuioController::autostartPath());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();

        VTNTuioController c;
        if (starting) {
            c.setClients({client("A1")});
            QVERIFY(c.start());
            // start() ends the bridge left behind before running its own, which has a different
            // pid.
            QCOMPARE(left.waitForFinished(5000), true);
            QVERIFY(waitFor(c, VTNTuioController::Running));
            QVERIFY(c.pid() != left.processId());
            return;
        }
        QVERIFY(c.reset());
        QVERIFY(!QFile::exists(VTNTuioController::autostartPath()));
        QVERIFY(!QFile::exists(VTNTuioController::identityPath()));
        // Our bridge must finish within 5 s, while sleep must still be running after 200 ms.
        QCOMPARE(left.waitForFinished(ours ? 5000 : 200), ours);
        if (!ours) {
            // sleep is killed here so it does not outlive the test.
            left.kill();
            left.waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestTuioController)
#include "tst_tuiocontroller.moc"
