// Recording controller traffic and playing it back: a command run on
// simulated controllers with --record gives the same output when it is run
// again on the recording alone with --replay; a recording that is damaged,
// or a session that asks something else, gives a clear error.

#include "record/vtnrecordingplatform.h"
#include "record/vtnreplayplatform.h"
#include "record/vtntrafficlog.h"
#include "vtnapplication.h"
#include "vtnclirun.h"
#include "vtndeviceplatform.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicemanager.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestReplay : public QObject
{
    Q_OBJECT

private:
    // The serial of the first simulated controller (index 0) of a product id. "--simulate 2,32"
    // starts one controller of each of the products 2 and 32.
    static QString serial(int productId) { return VTNSimControllerConfig::makeSerial(productId, 0); }

    // Returns an empty array when the file cannot be opened, so a missing output file compares as
    // empty.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeAll(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QVERIFY and QCOMPARE only return from this helper on failure. The caller goes on, and
        // the test is still marked failed.
        QCOMPARE(file.write(data), qint64(data.size()));
    }

    // A recording of "get KESTO th" on simulated controllers.
    QString recordGet()
    {
        const QString path = m_dir.filePath(QStringLiteral("get.rec"));
        // The path is returned even when the run fails. The warning shows why, and later loads of
        // the file then fail with their own error.
        const VTNCliRun r = VTNCliRun::of({"--simulate", "2,32", "--record", path, "get", serial(2), "th"});
        if (r.code != 0)
            qWarning() << r.err;
        return path;
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void replayGivesTheSameOutput_data()
    {
        QTest::addColumn<QStringList>("command");
        // An empty outputFile means the command writes only to stdout and stderr.
        QTest::addColumn<QString>("outputFile"); // a file the command writes, compared too

        const QString kesto = serial(2);
        const QString palvo = serial(32);
        QTest::newRow("list") << QStringList{"list"} << QString();
        QTest::newRow("get") << QStringList{"get", palvo, "sversion"} << QString();
        QTest::newRow("set and save") << QStringList{"set", kesto, "th", "37", "--save"} << QString();
        QTest::newRow("refused set") << QStringList{"set", kesto, "nosuch", "1"} << QString();
        QTest::newRow("features") << QStringList{"features", palvo} << QString();
        QTest::newRow("console") << QStringList{"console", kesto, "--exec", "gain; th 35; th; sversion"} << QString();
        QTest::newRow("touches") << QStringList{"touches", kesto, "--count", "5"} << QString();
        QTest::newRow("frame") << QStringList{"frame", kesto, "--out", m_dir.filePath("frame.csv")}
                               << m_dir.filePath("frame.csv");
        QTest::newRow("save settings") << QStringList{"save-settings", palvo, m_dir.filePath("palvo.settings")}
                                       << m_dir.filePath("palvo.settings");
    }

    void replayGivesTheSameOutput()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, outputFile);
        // Only the file name is built from the data tag, with blanks turned into dashes: "set and
        // save" gives "set-and-save.rec".
        const QString recording =
            m_dir.filePath(QStringLiteral("%1.rec").arg(QTest::currentDataTag()).replace(' ', '-'));

        const VTNCliRun recorded = VTNCliRun::of(QStringList{"--simulate", "2,32", "--record", recording} + command);
        const QByteArray written = outputFile.isEmpty() ? QByteArray() : readAll(outputFile);
        // The file from the recorded run is kept in memory and then deleted. The replay must then
        // write it anew, and the later comparison shows the bytes are identical.
        if (!outputFile.isEmpty()) {
            QVERIFY(!written.isEmpty());
            QFile::remove(outputFile);
        }
        // The recording must load as a valid traffic log before it is replayed; otherwise its load
        // error is printed.
        QVERIFY2(VTNTrafficLog::load(recording).isValid(), qPrintable(VTNTrafficLog::load(recording).error));

        // The replay gets the same command without --simulate, so every answer has to come from
        // the recording.
        const VTNCliRun replayed = VTNCliRun::of(QStringList{"--replay", recording} + command);
        QCOMPARE(replayed.err, recorded.err);
        QCOMPARE(replayed.out, recorded.out);
        QCOMPARE(replayed.code, recorded.code);
        if (!outputFile.isEmpty())
            QCOMPARE(readAll(outputFile), written);
    }

    // A firmware update crosses both seams and the hot-plug notices: the
    // controller leaves for its loader, is downloaded to and comes back.
    void replaysAFirmwareUpdate()
    {
        const QString firmware = m_dir.filePath(QStringLiteral("update.dfu"));
        // Builds a firmware file for the update. A non-zero exit here would leave nothing to
        // update with.
        QCOMPARE(VTNCliRun::of({"make-test-firmware", firmware, "--release", "2.040"}).code, 0);
        const QString recording = m_dir.filePath(QStringLiteral("update.rec"));
        const QStringList command{"update-firmware", serial(2), firmware};
        const VTNCliRun recorded = VTNCliRun::of(QStringList{"--simulate", "2", "--record", recording} + command);
        QVERIFY2(recorded.code == 0, qPrintable(recorded.err));
        const QByteArray log = readAll(recording);
        // The recording holds USB control transfers and a hot-plug removal, the events of the
        // controller leaving for its loader.
        QVERIFY(log.contains(" usb.control "));
        QVERIFY(log.contains(" hotplug.removed "));

        const VTNCliRun replayed = VTNCliRun::of(QStringList{"--replay", recording} + command);
        QCOMPARE(replayed.err, recorded.err);
        QCOMPARE(replayed.out, recorded.out);
        // The replayed update must succeed as well, not merely match the recorded output.
        QCOMPARE(replayed.code, 0);
    }

    void damagedRecordingsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("message");

        QTest::newRow("cut in a line") << QByteArray("cut-middle") << "cut short in the middle of a line";
        QTest::newRow("end line missing") << QByteArray("drop-end") << "end line is missing";
        QTest::newRow("only a header") << QByteArray("header-only") << "end line is missing";
        QTest::newRow("header cut") << QByteArray("header-cut") << "cut short";
        QTest::newRow("empty file") << QByteArray("empty") << "not a recording of controller traffic";
        QTest::newRow("another file") << QByteArray("png") << "not a recording of controller traffic";
        QTest::newRow("newer format") << QByteArray("version") << "format version 7";
        QTest::newRow("bad bytes") << QByteArray("hex") << "not hexadecimal bytes";
        QTest::newRow("unknown event") << QByteArray("unknown") << "unknown event \"hid.bogus\"";
        QTest::newRow("missing field") << QByteArray("fields") << "needs 3 fields";
        QTest::newRow("wrong count") << QByteArray("count") << "end line counts";
        QTest::newRow("enumeration short") << QByteArray("list") << "lists 9 entries";
        QTest::newRow("interface outside") << QByteArray("stray") << "stands outside an enumeration";
        QTest::newRow("no such file") << QByteArray("missing") << "cannot read";
    }

    void damagedRecordingsAreRefused()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, message);
        // Each row damages a fresh recording of "get th" on the KESTO serial.
        const QByteArray good = readAll(recordGet());
        QVERIFY(good.endsWith('\n'));
        QList<QByteArray> lines = good.split('\n');
        // Splitting after a trailing newline gives one empty element at the end, which is dropped
        // so that lines holds only real lines.
        lines.removeLast(); // after the last newline
        const auto indexOf = [&lines](const char* kind) {
            for (int i = 0; i < lines.size(); ++i) {
                // Field 1 of a line is its event kind, after the time in field 0. The lambda
                // returns the first line of that kind, or -1.
                if (lines.at(i).split(' ').value(1) == kind)
                    return i;
            }
            return -1;
        };
        QByteArray bad;
        // The file is cut 12 bytes after the start of " hid.set ", that is, three bytes into the
        // line's fields, so it ends inside that line.
        if (damage == "cut-middle")
            bad = good.left(good.indexOf(" hid.set ") + 12);
        else if (damage == "drop-end")
            bad = lines.mid(0, lines.size() - 1).join('\n') + '\n';
        else if (damage == "header-only")
            bad = lines.first() + '\n';
        else if (damage == "header-cut")
            bad = lines.first();
        else if (damage == "png")
            bad = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        else if (damage == "version")
            bad = "vortane-lintra-traffic 7\n" + lines.mid(1).join('\n') + '\n';
        else if (damage == "hex") {
            const int i = indexOf("hid.set");
            // The last field of the hid.set line, its report bytes, becomes "15zz", which is not
            // hexadecimal.
            lines[i] = lines.at(i).left(lines.at(i).lastIndexOf(' ')) + " 15zz";
            bad = lines.join('\n') + '\n';
        } else if (damage == "unknown") {
            // An event of an unknown kind goes in after the first two lines.
            lines.insert(2, "0 hid.bogus 1");
            bad = lines.join('\n') + '\n';
        } else if (damage == "fields") {
            const int i = indexOf("hid.set");
            // Dropping the last field of hid.set leaves it short of the three fields it needs.
            lines[i] = lines.at(i).left(lines.at(i).lastIndexOf(' '));
            bad = lines.join('\n') + '\n';
        } else if (damage == "count") {
            // Removing the hid.get line makes the count on the end line wrong.
            lines.removeAt(indexOf("hid.get"));
            bad = lines.join('\n') + '\n';
        } else if (damage == "stray") {
            // A copy of the hid.iface line goes just before the end line, and the end line's count
            // is raised by one to match. The count check then passes, so the failure must come
            // from the interface standing outside an enumeration.
            lines.insert(lines.size() - 1, lines.at(indexOf("hid.iface")));
            const QList<QByteArray> end = lines.last().split(' ');
            lines.last() = end.at(0) + " end " + QByteArray::number(end.at(2).toInt() + 1);
            bad = lines.join('\n') + '\n';
        } else if (damage == "list") {
            const int i = indexOf("hid.list");
            // The hid.list line claims 9 entries, more than follow it.
            lines[i] = lines.at(i).left(lines.at(i).lastIndexOf(' ')) + " 9";
            bad = lines.join('\n') + '\n';
        }
        const QString path = m_dir.filePath(QStringLiteral("damaged.rec"));
        QFile::remove(path);
        // For "missing" nothing is written; the removal above leaves no file at all.
        if (damage != "missing")
            writeAll(path, bad);

        const VTNCliRun r = VTNCliRun::of({"--replay", path, "get", serial(2), "th"});
        QCOMPARE(r.code, 1);
        // A refused recording exits with 1, prefixes its error with "--replay: " and prints no
        // output.
        QVERIFY2(r.err.startsWith(QStringLiteral("--replay: ")) && r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void sessionThatAsksSomethingElseFails_data()
    {
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<QStringList>("replayed");
        QTest::addColumn<QString>("message");

        const QString kesto = serial(2);
        const QStringList getTh{"get", kesto, "th"};
        QTest::newRow("another request")
            << getTh << QStringList{"get", kesto, "gain"}
            << "made a set-feature of report 21 \"gain\" where the recording has a set-feature of report 21 \"th\"";
        QTest::newRow("another value")
            << getTh << QStringList{"set", kesto, "th", "30"}
            << "made a set-feature of report 21 \"th 30\" where the recording has a set-feature of report 21 \"th\"";
        // The recording holds "get th", but "list" finishes before all of it is consumed.
        QTest::newRow("less than recorded") << getTh << QStringList{"list"} << "ended before the recording";
        QTest::newRow("more than recorded")
            << QStringList{"console", kesto, "--exec", "th"} << QStringList{"console", kesto, "--exec", "th; th"}
            << "the program asked for a set-feature of report 21 \"th\" on /dev/hidraw0 (connection 1), more than "
               "the recording holds for it";
    }

    void sessionThatAsksSomethingElseFails()
    {
        QFETCH(QStringList, recorded);
        QFETCH(QStringList, replayed);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("asked.rec"));
        // The recording run must succeed first; only the replay is expected to fail.
        QCOMPARE(VTNCliRun::of(QStringList{"--simulate", "2", "--record", path} + recorded).code, 0);
        const VTNCliRun r = VTNCliRun::of(QStringList{"--replay", path} + replayed);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // Arrivals and removals come back in their place among the exchanges;
    // a session that then asks something unrecorded loses the controllers.
    void hotplugNoticesComeInTheirPlace()
    {
        const QString path = m_dir.filePath(QStringLiteral("hotplug.rec"));
        const QString kesto = serial(2);
        QStringList seen;
        // Records each arrival as "+serial" and each removal as "-serial", in the order the
        // manager signals them.
        const auto follow = [&seen](VTNDeviceManager& manager) {
            QObject::connect(&manager, &VTNDeviceManager::deviceInserted, &manager,
                             [&seen](VTNDevice* d) { seen << "+" + d->serialNumber(); });
            QObject::connect(&manager, &VTNDeviceManager::deviceRemoved, &manager,
                             [&seen](VTNDevice* d) { seen << "-" + d->serialNumber(); });
        };
        QStringList recorded;
        {
            auto writer = std::make_shared<VTNTrafficWriter>();
            QVERIFY(writer->open(path));
            auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{
                VTNSimControllerConfig::forProduct(2), VTNSimControllerConfig::forProduct(32)});
            VTNDeviceManager manager(true, std::make_shared<VTNRecordingPlatform>(bus, writer));
            follow(manager);
            manager.start();
            QCOMPARE(qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(kesto))->d_func()->request("th"),
                     QStringLiteral("25"));
            // Unplugging and plugging the controller, with events processed after each step, puts
            // the removal and the new arrival into the log between the two requests.
            bus->unplug(kesto);
            QCoreApplication::processEvents();
            bus->plug(bus->controller(kesto));
            QCoreApplication::processEvents();
            QCOMPARE(qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(kesto))->d_func()->request("gain"),
                     QStringLiteral("4"));
            recorded = seen;
        }
        // Both controllers arrive, then the KESTO leaves and arrives again.
        QCOMPARE(recorded, (QStringList{"+" + kesto, "+" + serial(32), "-" + kesto, "+" + kesto}));

        seen.clear();
        QString error;
        const auto replay = VTNReplayPlatform::load(path, &error);
        QVERIFY2(replay, qPrintable(error));
        VTNDeviceManager manager(true, replay);
        follow(manager);
        manager.start();
        QCOMPARE(qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(kesto))->d_func()->request("th"),
                 QStringLiteral("25"));
        // QTRY_COMPARE keeps the event loop running until the replayed notices have all arrived in
        // their recorded order.
        QTRY_COMPARE(seen, recorded);
        QCOMPARE(qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(kesto))->d_func()->request("gain"),
                 QStringLiteral("4"));
        QVERIFY(replay->error().isEmpty());

        // A third request was never recorded. It gets an empty answer, the replay's error names
        // it, and the manager then loses all controllers.
        QVERIFY(qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(kesto))->d_func()->request("th").isEmpty());
        QVERIFY(replay->error().contains(QStringLiteral("report 21 \"th\"")));
        QTRY_VERIFY(manager.devices().isEmpty());
    }

    // Touch and frame reports are polled on timers: a replay gives them in
    // their recorded order, however they fall between the text exchanges.
    // Text requests may come a little out of turn (the window's controllers
    // load in varying order) and get their own recorded answers.
    void polledReportsKeepTheirOwnOrder()
    {
        const QString path = m_dir.filePath(QStringLiteral("polls.rec"));
        // A 73-byte text report: report id 21 in byte 0, the name from byte 1, zeros after it.
        const auto textReport = [](const char* name) {
            QByteArray report(73, '\0');
            report[0] = 21;
            report.replace(1, int(qstrlen(name)), name);
            return report;
        };
        // Sets the report, then reads it back into the same buffer; the eight bytes from offset 9
        // hold the answer, e.g. "25" for "th".
        const auto exchange = [](VTNHidConnection& c, QByteArray report) {
            if (!c.setFeature(reinterpret_cast<const std::uint8_t*>(report.constData()), std::size_t(report.size())))
                return QByteArray("set failed");
            return c.getFeature(reinterpret_cast<std::uint8_t*>(report.data()), std::size_t(report.size()))
                       ? report.mid(9, 8)
                       : QByteArray("get failed");
        };
        // A 161-byte read of report 13 with no set before it, standing for a timer's poll.
        const auto poll = [](VTNHidConnection& c) {
            QByteArray report(161, '\0');
            report[0] = 13;
            return c.getFeature(reinterpret_cast<std::uint8_t*>(report.data()), std::size_t(report.size()))
                       ? report
                       : QByteArray("poll failed");
        };
        QByteArrayList recorded;
        {
            auto writer = std::make_shared<VTNTrafficWriter>();
            QVERIFY(writer->open(path));
            auto bus = std::make_shared<VTNSimBus>(
                QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)});
            // Recorded order: poll, th, gain, poll.
            VTNRecordingPlatform platform(bus, writer);
            const QString node = platform.hid().enumerate().first().path;
            auto connection = std::move(platform.hid().open(node).connection);
            recorded << poll(*connection) << exchange(*connection, textReport("th"))
                     << exchange(*connection, textReport("gain")) << poll(*connection);
        }
        QString error;
        const auto replay = VTNReplayPlatform::load(path, &error);
        QVERIFY2(replay, qPrintable(error));
        auto connection = std::move(replay->hid().open(replay->hid().enumerate().first().path).connection);
        QVERIFY(connection);
        // The replay asks gain before th and polls only afterwards. Each text still gets its own
        // recorded answer, and the polls come back in their recorded order.
        const QByteArray gain = exchange(*connection, textReport("gain"));
        const QByteArray th = exchange(*connection, textReport("th"));
        const QByteArray first = poll(*connection);
        QCOMPARE((QByteArrayList{first, th, gain, poll(*connection)}), recorded);
        // The recorded answer to "th" starts with "25".
        QCOMPARE(th.left(2), QByteArray("25"));
        // A timer that polls once more than then: a lost read, the session goes on.
        QCOMPARE(poll(*connection), QByteArray("poll failed"));
        QVERIFY2(replay->error().isEmpty(), qPrintable(replay->error()));
        // A third "th" has no recorded answer: the set fails, and the error says the recording
        // holds no more.
        QCOMPARE(exchange(*connection, textReport("th")), QByteArray("set failed"));
        QVERIFY(replay->error().contains(QStringLiteral("more than the recording holds")));
    }

    void replayAndSimulationDoNotMix()
    {
        const QString path = recordGet();
        // --replay together with --simulate or with --record exits with code 2.
        QCOMPARE(VTNCliRun::of({"--replay", path, "--simulate", "2", "list"}).code, 2);
        QCOMPARE(VTNCliRun::of({"--replay", path, "--record", path + ".again", "list"}).code, 2);
        const VTNCliRun unwritable = VTNCliRun::of({"--simulate", "2", "--record", "/nonexistent/dir/x.rec", "list"});
        QCOMPARE(unwritable.code, 1);
        // A recording file that cannot be written exits with 1, and the error names the path.
        QVERIFY(unwritable.err.startsWith(QStringLiteral("--record: cannot write /nonexistent/dir/x.rec")));
    }

    // The window's options: -replay instead of the machine, -record around it.
    void windowOptions()
    {
        const QString good = recordGet();
        std::shared_ptr<VTNDevicePlatform> platform;
        QString error;
        QVERIFY(VTNApplication::applyTrafficOptions({"vortane-lintra", "-replay", good}, &platform, &error));
        // -replay with a readable recording yields a replay platform.
        QVERIFY(std::dynamic_pointer_cast<VTNReplayPlatform>(platform));

        platform.reset();
        QVERIFY(!VTNApplication::applyTrafficOptions({"vortane-lintra", "-replay", good + ".none"}, &platform, &error));
        QVERIFY2(error.startsWith(QStringLiteral("-replay: cannot read")), qPrintable(error));
        // When the recording cannot be read, the platform stays null and the error says why.
        QVERIFY(!platform);
        QVERIFY(!VTNApplication::applyTrafficOptions({"vortane-lintra", "-replay"}, &platform, &error));
        QCOMPARE(error, QStringLiteral("-replay needs a recording file"));

        const QString recording = m_dir.filePath(QStringLiteral("window.rec"));
        QVERIFY(VTNApplication::applyTrafficOptions({"vortane-lintra", "-record", recording}, &platform, &error));
        QVERIFY(platform);
        // The file is checked only after the platform is released.
        platform.reset();
        QVERIFY2(VTNTrafficLog::load(recording).isValid(), qPrintable(VTNTrafficLog::load(recording).error));
    }

    void textsAndBytesSurviveTheFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        // Blanks, a leading dash, percent signs and the bytes 0, 0x15 and a blank must come back
        // unchanged.
        QTest::newRow("blanks and signs") << QStringLiteral("/dev/my dir/-x %20 100%") << QByteArray("\0\x15 ", 3);
        QTest::newRow("dash") << QStringLiteral("-") << QByteArray("-");
        // Non-ASCII letters, a newline and 0xff bytes as well.
        QTest::newRow("not ascii") << QStringLiteral("Grüße\n") << QByteArray(4, '\xff');
    }

    void textsAndBytesSurviveTheFormat()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        VTNTrafficEvent event;
        event.msecs = 12;
        event.kind = "hid.iface";
        // hid.iface carries text in fields 0 and 4 and numbers in the rest, so both kinds of field
        // go through encode and decode.
        event.fields = {text, 1, 2, 3, text, 4, 5};
        VTNTrafficEvent back;
        QString error;
        QVERIFY(VTNTrafficLog::decode(VTNTrafficLog::encode(event), &back, &error));
        QCOMPARE(back.text(0), text);
        QCOMPARE(back.text(4), text);
        // Even with a newline in the text, the encoded event stays on one line; the log is read
        // line by line.
        QVERIFY(!VTNTrafficLog::encode(event).contains('\n'));
        event.kind = "hid.set";
        // For hid.set, field 2 holds the report bytes.
        event.fields = {1, 1, bytes};
        QVERIFY(VTNTrafficLog::decode(VTNTrafficLog::encode(event), &back, &error));
        QCOMPARE(back.bytes(2), bytes);
    }

    // While recording, an exchange still keeps other programs out of the
    // real controller: the recording hands the lock on to what it wraps.
    void recordingKeepsOtherProgramsOut()
    {
        // A connection that only counts beginExchange and endExchange calls.
        struct Counting final : VTNHidConnection {
            int* begun;
            int* ended;
            Counting(int* b, int* e) : begun(b), ended(e) {}
            bool setFeature(const std::uint8_t*, std::size_t) override { return true; }
            bool getFeature(std::uint8_t*, std::size_t) override { return true; }
            void close() override {}
            void beginExchange() override { ++*begun; }
            void endExchange() override { ++*ended; }
        };
        int begun = 0;
        int ended = 0;
        auto writer = std::make_shared<VTNTrafficWriter>();
        QVERIFY(writer->open(m_dir.filePath(QStringLiteral("lock.rec"))));
        // The recording connection wraps the counter, writes to the writer and is given the number
        // 1.
        VTNRecordingHidConnection recording(std::make_unique<Counting>(&begun, &ended), writer, 1);
        // Calls go through the base class, as other code makes them, so the recording's overrides
        // run.
        VTNHidConnection& connection = recording;
        connection.beginExchange();
        QCOMPARE(begun, 1);
        // endExchange has not reached the wrapped connection until it is called itself.
        QCOMPARE(ended, 0);
        connection.endExchange();
        QCOMPARE(ended, 1);
    }
};

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
