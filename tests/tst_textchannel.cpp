// The report-21 text channel: framing, answers, transfer failures, the
// device lock and the pacing of a restart after a settings save.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnteststubs.h"
#include "vtnfakelink.h"
#include "vtnmanualclock.h"

#include <QtTest>

#include <cstring>

using Owner = VTNStubProcess;

// Each test drives the device's private side through a fake link, which records every report sent
// and every read, and through a manual clock, which records the waits the device asks for.
class TestTextChannel : public QObject
{
    Q_OBJECT

private:
    // Shared with the device. Tests script its answers with answer() and read back what was sent
    // (sent, sentNames, sentValue), how many reads ran (getCount) and the order of sends and reads
    // (calls).
    std::shared_ptr<VTNFakeLink> link;
    VTNManualClock clock;
    std::unique_ptr<VTNDeviceHID> device;
    // Points into the device created in init(), so it is only valid while that device lives. Each
    // init() sets it again.
    VTNDeviceHIDPrivate* d = nullptr;

private slots:
    // Runs before every test. It builds a new link and device so that scripted answers, lock state
    // and recorded traffic do not carry over, then empties the sleeps so each test sees only the
    // waits its own calls caused.
    void init()
    {
        link = std::make_shared<VTNFakeLink>();
        device = makeFakeDevice(link, 2, 0x011E, &clock);
        d = device->d_func();
        clock.clearSleeps();
    }

    // A report has an 8-byte name field and a 64-byte value field. A value of 70 characters is cut
    // to its first 64, and an empty value gives an all-zero field, which is how a query is framed.
    void framing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("nameField");
        QTest::addColumn<QByteArray>("valueField");

        const QString value70(70, QLatin1Char('v'));
        QTest::newRow("query") << "gain" << "" << QByteArray("gain") << QByteArray();
        QTest::newRow("setting") << "th" << "120" << QByteArray("th") << QByteArray("120");
        QTest::newRow("name of 8") << "threshol" << "" << QByteArray("threshol") << QByteArray();
        QTest::newRow("argument of 64") << "tste" << QString(64, QLatin1Char('a')) << QByteArray("tste")
                                        << QByteArray(64, 'a');
        QTest::newRow("argument of 70 is cut") << "tste" << value70 << QByteArray("tste") << QByteArray(64, 'v');
    }

    void framing()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, nameField);
        QFETCH(QByteArray, valueField);

        // The default call waits for and reads the answer, which is why one read (getCount 1) is
        // expected below.
        d->request(name, value);

        QCOMPARE(link->sent.size(), 1);
        const QByteArray report = link->sent.first();
        // 73 bytes are the report id byte (21), 8 bytes of name and 64 of value, each padded with
        // zeros. For example, "th" with "120" gives byte 0 = 21, then "th" followed by 6 zeros,
        // then "120" followed by 61 zeros.
        QCOMPARE(report.size(), 73);
        QCOMPARE(int(quint8(report[0])), 21);
        QCOMPARE(report.mid(1, 8), nameField.leftJustified(8, '\0'));
        QCOMPARE(report.mid(9), valueField.leftJustified(64, '\0'));
        QCOMPARE(link->getCount, 1);
    }

    // A cut name would be another command: "sdefaultX" would reset the
    // controller to its factory settings. Nothing is sent.
    void overlongNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("factory reset and more") << "sdefaultX";
        QTest::newRow("name of 9") << "threshold";
        QTest::newRow("long block command") << "fsgverylong";
    }

    void overlongNamesAreRefused()
    {
        QFETCH(QString, name);
        // An answer is scripted for the first 8 characters, so a cut name that got sent would have
        // found a reply. The checks below show that none was sent and nothing was read.
        link->answer(name.left(8), {QStringLiteral("ok")});

        QCOMPARE(d->request(name, QStringLiteral("1")), VTNDeviceHIDPrivate::nameTooLongAnswer);
        QVERIFY(d->request(name).contains(QLatin1String("error"), Qt::CaseInsensitive));
        QVERIFY(!d->writeProperty(name, QStringLiteral("1")));
        const std::uint8_t data[64] = {};
        // Left uninitialised on purpose: the comparison below reads it as a zero-terminated
        // string, so requestBlock must write the refusal text, terminator included.
        std::uint8_t reply[64];
        QVERIFY(!d->requestBlock(name, data, reply));
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char*>(reply)), VTNDeviceHIDPrivate::nameTooLongAnswer);
        QVERIFY(link->sent.isEmpty());
        QCOMPARE(link->getCount, 0);
    }

    // Answers come back unchanged. This includes a field filled with all 64 characters and no
    // terminating zero, and the firmware's own error text, which is returned as an ordinary
    // answer.
    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");

        QTest::newRow("number") << "3" << "3";
        QTest::newRow("text with blanks") << "3 120" << "3 120";
        QTest::newRow("none") << "" << "";
        QTest::newRow("whole field, no terminator") << QString(64, QLatin1Char('z')) << QString(64, QLatin1Char('z'));
        QTest::newRow("error text") << "gain: Error! Unknow command!" << "gain: Error! Unknow command!";
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        link->answer(QStringLiteral("gain"), {answer});
        QCOMPARE(d->request(QStringLiteral("gain")), expected);
    }

    // Every row expects an empty answer and a read count of 0. A failed send skips the read, and
    // wait set to false sends without reading.
    void transferFailures_data()
    {
        QTest::addColumn<bool>("failSet");
        QTest::addColumn<bool>("failGet");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<int>("gets");

        QTest::newRow("send fails: no read") << true << false << true << 0;
        QTest::newRow("read fails") << false << true << true << 0;
        QTest::newRow("no wait: no read") << false << false << false << 0;
    }

    void transferFailures()
    {
        QFETCH(bool, failSet);
        QFETCH(bool, failGet);
        QFETCH(bool, wait);
        QFETCH(int, gets);
        link->answer(QStringLiteral("gain"), {QStringLiteral("3")});
        link->failSet = failSet;
        link->failGet = failGet;

        QCOMPARE(d->request(QStringLiteral("gain"), QString(), wait), QString());
        QCOMPARE(link->getCount, gets);
    }

    void unpluggedDeviceAnswersNothing()
    {
        // Once the handle is closed, a request sends nothing and answers empty.
        d->closeHandle();
        QCOMPARE(d->request(QStringLiteral("gain")), QString());
        QVERIFY(link->sent.isEmpty());
    }

    void lockRefusesForeignExchanges()
    {
        Owner owner;
        Owner intruder;
        link->answer(QStringLiteral("gain"), {QStringLiteral("4")});

        // The first locker becomes the owner. A request with no owner, or with an owner other than
        // the locker, gets "Error: device blocked" and sends nothing.
        device->lock(&owner);
        QVERIFY(device->isLocked());
        device->lock(&intruder); // a second locker is ignored

        QCOMPARE(d->request(QStringLiteral("gain")), QStringLiteral("Error: device blocked"));
        QCOMPARE(d->request(QStringLiteral("gain"), QString(), true, &intruder), QStringLiteral("Error: device blocked"));
        QVERIFY(link->sent.isEmpty());
        QCOMPARE(d->request(QStringLiteral("gain"), QString(), true, &owner), QStringLiteral("4"));

        // Neither a save nor a restart goes through, whatever the firmware
        // would answer: the lock is checked before the version question.
        link->answer(QStringLiteral("sversion"), {QStringLiteral("1.500")});
        // A save is refused as well; the assertions on sent traffic below show that no "ssave"
        // reached the link.
        device->saveSettings(true);
        QString why;
        QVERIFY(!device->reboot(true, &why));
        QCOMPARE(why, QStringLiteral("Error: device blocked"));
        link->answer(QStringLiteral("sversion"), {QStringLiteral("2.008")});
        QVERIFY(!device->reboot(false));
        // Only the owner's "gain" was ever sent. That means no "sversion" question, no save and no
        // "dreset" went out, for either restart mode.
        QCOMPARE(link->sentNames(), QStringList{QStringLiteral("gain")});
        QCOMPARE(link->sent.size(), 1); // no report 7 either

        // Unlocking is refused to anyone but the owner, so the device stays locked until the owner
        // unlocks it.
        device->unlock(&intruder); // only the owner unlocks
        QVERIFY(device->isLocked());
        device->unlock(&owner);
        QVERIFY(!device->isLocked());
        QCOMPARE(d->request(QStringLiteral("gain")), QStringLiteral("4"));
    }

    // A "dreset" sent within a second of an "ssave" waits for the rest of that second: the wait is
    // 1000 minus the gap. So 300 gives 700, 0 gives 1000, and 999 gives 1. From 1000 on, no wait
    // is asked for.
    void resetPacing_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QList<int>>("sleeps");

        QTest::newRow("300 ms after save waits 700") << 300 << QList<int>{700};
        QTest::newRow("at once waits a second") << 0 << QList<int>{1000};
        QTest::newRow("999 ms waits 1") << 999 << QList<int>{1};
        QTest::newRow("1000 ms does not wait") << 1000 << QList<int>{};
        QTest::newRow("1.5 s does not wait") << 1500 << QList<int>{};
    }

    void resetPacing()
    {
        QFETCH(int, gapMs);
        QFETCH(QList<int>, sleeps);

        // Sent without waiting, so only the sent names and the clock's sleeps matter here.
        d->request(QStringLiteral("ssave"), QString(), false);
        clock.advance(gapMs);
        const qint64 before = clock.msecsSinceEpoch();
        d->request(QStringLiteral("dreset"), QString(), false);

        QCOMPARE(clock.sleeps(), sleeps);
        QCOMPARE(link->sentNames(), (QStringList{QStringLiteral("ssave"), QStringLiteral("dreset")}));
        // The clock read after the restart request has moved at most a second past the point taken
        // before it.
        QVERIFY(clock.msecsSinceEpoch() - before <= 1000);
    }

    void resetWithoutSaveIsNotDelayed()
    {
        // No "sversion" answer is scripted, so no restart is sent. No save has been made either,
        // so the later "dreset" must not be paced.
        device->reboot(false); // asks "sversion" (no answer: no restart)
        d->request(QStringLiteral("dreset"));
        QVERIFY(clock.sleeps().isEmpty());
    }

    void savePathsArmThePacing_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("saveSettings") << 0;
        QTest::newRow("deferred save") << 1;
    }

    // Both ways of saving arm the pacing. The 800 ms expected in both rows means the deferred save
    // counts as made at the end of the 10000 ms advance, 200 ms before the restart.
    void savePathsArmThePacing()
    {
        QFETCH(int, how);
        // The version answer lets reboot() go ahead. reboot(true) is then expected to send
        // "dreset" with the value "dfu" as the last report.
        link->answer(QStringLiteral("sversion"), {QStringLiteral("2.008")});
        if (how == 0) {
            device->saveSettings();
        } else {
            device->saveSettingsLater();
            clock.advance(10000);
        }
        clock.advance(200);
        device->reboot(true);
        QCOMPARE(clock.sleeps(), QList<int>{800});
        QCOMPARE(link->sentNames().last(), QStringLiteral("dreset"));
        QCOMPARE(link->sentValue(link->sent.size() - 1), QStringLiteral("dfu"));
    }

    // In the calls column, S is a send and G a read, and each bracket pair is one turn on the
    // interface. A write and the read that follows it share one turn. A second write closes the
    // first write's turn on its own. A write that is never read stands alone before the next
    // exchange. A request refused under the lock leaves no trace.
    void otherProgramsAreKeptOutOfAnExchange_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("calls");
        QTest::newRow("text exchange") << 0 << "[SG]";
        QTest::newRow("text without reply") << 1 << "[S]";
        QTest::newRow("block exchange") << 2 << "[SG]";
        QTest::newRow("block without reply") << 3 << "[S]";
        QTest::newRow("refused while locked") << 4 << "";
        QTest::newRow("property written, then read") << 5 << "[SG]";
        QTest::newRow("property written twice, then read") << 6 << "[S][SG]";
        QTest::newRow("property read alone") << 7 << "[G]";
        QTest::newRow("property written, never read, then an exchange") << 8 << "[S][SG]";
    }

    void otherProgramsAreKeptOutOfAnExchange()
    {
        // A request and the reading of its reply are one turn on the
        // interface: another program's request may not come between them.
        QFETCH(int, kind);
        QFETCH(QString, calls);
        const std::uint8_t data[64] = {};
        std::uint8_t reply[64];
        Owner owner;
        switch (kind) {
        case 0: d->request(QStringLiteral("th")); break;
        case 1: d->request(QStringLiteral("th"), QStringLiteral("40"), false); break;
        case 2: d->requestBlock(QStringLiteral("fsl"), data, reply); break;
        case 3: d->requestBlock(QStringLiteral("fsbs"), data, nullptr); break;
        case 4:
            device->lock(&owner);
            d->request(QStringLiteral("th"));
            device->unlock(&owner);
            break;
        case 5:
        case 6: {
            QString answer;
            d->writeProperty(QStringLiteral("th"), QStringLiteral("40"));
            if (kind == 6)
                d->writeProperty(QStringLiteral("th"), QStringLiteral("41"));
            d->readProperty(QStringLiteral("th"), answer);
            break;
        }
        case 7: {
            QString answer;
            d->readProperty(QStringLiteral("th"), answer);
            break;
        }
        case 8:
            d->writeProperty(QStringLiteral("ssave"), QString());
            d->request(QStringLiteral("th"));
            break;
        }
        QCOMPARE(link->calls, calls);
    }

    void blockExchange()
    {
        std::uint8_t data[64];
        for (int i = 0; i < 64; ++i)
            data[i] = std::uint8_t(i == 10 ? 0 : 200 + i % 50); // binary, with an embedded zero
        std::uint8_t reply[64];
        std::memset(reply, 0xAA, sizeof reply);
        // The answer is scripted under the seven-letter "fsgvery", not under the eight-letter name
        // that is sent. The first three reply bytes are expected to be zero, overwriting the 0xAA
        // fill.
        link->answer(QStringLiteral("fsgvery"), {QStringLiteral("ok")});

        QVERIFY(d->requestBlock(QStringLiteral("fsgveryl"), data, reply));

        const QByteArray report = link->sent.first();
        // All 8 letters of the name fit the field and are sent as they are.
        QCOMPARE(report.mid(1, 8), QByteArray("fsgveryl"));
        QCOMPARE(report.mid(9), QByteArray(reinterpret_cast<const char*>(data), 64));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), 3), QByteArray("\0\0\0", 3));
    }

    void blockExchangeReplyAndFailures()
    {
        const std::uint8_t data[64] = {};
        std::uint8_t reply[64];
        link->answer(QStringLiteral("fsl"), {QStringLiteral("130")});

        QVERIFY(d->requestBlock(QStringLiteral("fsl"), data, reply));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply)), QByteArray("130"));

        // A null reply buffer means send only. The read count stays at the 1 left by the exchange
        // above.
        QVERIFY(d->requestBlock(QStringLiteral("fsbs"), data, nullptr));
        QCOMPARE(link->getCount, 1); // no reply buffer: send only

        link->failGet = true;
        std::memset(reply, 0xAA, sizeof reply);
        // A failed read makes requestBlock return false and zero all 64 reply bytes, overwriting
        // the 0xAA fill.
        QVERIFY(!d->requestBlock(QStringLiteral("fsl"), data, reply));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), 64), QByteArray(64, '\0'));

        Owner owner;
        device->lock(&owner);
        // Under someone else's lock the call fails and leaves the refusal text in the reply,
        // zero-terminated.
        QVERIFY(!d->requestBlock(QStringLiteral("fsl"), data, reply));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply)), QByteArray("Error: device blocked"));
        device->unlock(&owner);
    }
};

// The tests need only an event loop, not a window, so no GUI application is made.
QTEST_GUILESS_MAIN(TestTextChannel)
#include "tst_textchannel.moc"
