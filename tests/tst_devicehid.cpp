// Operations of a HID-mode controller: validation, gain cache, settings
// version, saving now and later, restart, build string and object
// recognition switches.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnfakelink.h"
#include "vtnmanualclock.h"
#include "vtnteststubs.h"

#include <QtTest>

namespace {
// The two valid lengths: a build of exactly 40 characters and a serial of exactly 12. The
// validation rows make each one a character short or long, and that fails.
const QString kBuild40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString kSerial12 = QStringLiteral("0220A1B2C3D4");
} // namespace

// Every test function and every data row starts from a new link and device made in init().
// Answers, sent reports and recorded sleeps therefore never carry over from one case to the next.
class TestDeviceHID : public QObject
{
    Q_OBJECT

private:
    // Shared by the test and the device. The test can queue answers on it and read back every
    // report the device sent.
    std::shared_ptr<VTNFakeLink> link;
    // Time only moves when a test calls advance(). Sleeps are recorded, not waited, so timers and
    // retry delays can be checked to the millisecond.
    VTNManualClock clock;
    std::unique_ptr<VTNDeviceHID> device;

    // Release 0x011E reads as "1.030": high byte is the major, low byte the minor in three
    // decimals. That is below 1.25, so by default every test takes the old-firmware paths. Sleeps
    // recorded while the device is built are dropped, so a test sees only its own.
    void makeDevice(quint16 release = 0x011E, int productId = 2)
    {
        link = std::make_shared<VTNFakeLink>();
        device = makeFakeDevice(link, productId, release, &clock);
        clock.clearSleeps();
    }

private slots:
    // Runs before each test function and again before each data row of a data-driven test.
    void init() { makeDevice(); }

    void validation_data()
    {
        QTest::addColumn<quint16>("release");
        QTest::addColumn<QStringList>("gains");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("valid");

        // One answer of "3", used where the gain read must simply succeed.
        const QStringList three{QStringLiteral("3")};
        // Firmware below 1.25 needs only the gain answers.
        QTest::newRow("old firmware") << quint16(0x011E) << three << QString() << QString() << true;
        // Gain 7 is accepted and 8 is refused, so 7 is the highest gain these rows accept.
        QTest::newRow("old, gain 7") << quint16(0x0104) << QStringList{"7"} << QString() << QString() << true;
        QTest::newRow("old, gain 8") << quint16(0x0104) << QStringList{"8"} << QString() << QString() << false;
        // An empty answer counts as no answer.
        QTest::newRow("old, silent") << quint16(0x0104) << QStringList{""} << QString() << QString() << false;
        // Five empty answers are retried through; the sixth read, "2", passes.
        QTest::newRow("old, answers late")
            << quint16(0x0104) << QStringList{"", "", "", "", "", "2"} << QString() << QString() << true;
        // The first read and the A read give 3, but the B read gives 4. Disagreeing answers fail
        // even though each is a valid gain.
        QTest::newRow("old, A differs from B") << quint16(0x0104) << QStringList{"3", "3", "4"} << QString()
                                               << QString() << false;
        // An answer beginning with "Error" fails at once.
        QTest::newRow("old, error answer") << quint16(0x0104) << QStringList{"Error: busy"} << QString()
                                           << QString() << false;
        // From 1.25 on the 40-character build and the 12-character serial decide.
        QTest::newRow("new firmware") << quint16(0x0200) << three << kBuild40 << kSerial12 << true;
        // kBuild40.left(39) is one character short of the required 40.
        QTest::newRow("new, short build") << quint16(0x0200) << three << kBuild40.left(39) << kSerial12 << false;
        QTest::newRow("new, long serial") << quint16(0x0200) << three << kBuild40 << kSerial12 + "0" << false;
        QTest::newRow("new, no build") << quint16(0x0200) << three << QString() << kSerial12 << false;
    }

    void validation()
    {
        QFETCH(quint16, release);
        QFETCH(QStringList, gains);
        QFETCH(QString, build);
        QFETCH(QString, serial);
        QFETCH(bool, valid);
        // Rebuilt so the row's release decides old or new firmware.
        makeDevice(release);
        link->answer(QStringLiteral("gain"), gains);
        link->answer(QStringLiteral("dbuild"), {build});
        link->answer(QStringLiteral("dserial"), {serial});

        // validate() is called directly, so the answers queued just above are the ones it reads.
        QCOMPARE(device->d_func()->validate(), valid);
        QCOMPARE(device->isValid(), valid);
        // A failed validation ends with a "dreset" report. A passed one never sends it.
        QCOMPARE(link->sentNames().contains(QStringLiteral("dreset")), !valid);
        // The failure text is filled exactly when validation fails.
        QCOMPARE(device->d_func()->validationFailure.isEmpty(), valid);
    }

    void validationRetriesTwentyTimes()
    {
        link->answer(QStringLiteral("gain"), {QString()});
        QVERIFY(!device->d_func()->validate());
        // 1 + 20 retries, then A (twice when empty) and B.
        QCOMPARE(link->sentNames().count(QStringLiteral("gain")), 1 + 20 + 2 + 1);
        // Exactly 21 sleeps of 10 ms each are expected.
        QCOMPARE(clock.sleeps(), QVector<int>(21, 10).toList());
        QCOMPARE(link->sentNames().last(), QStringLiteral("dreset"));
    }

    void versionfThreshold()
    {
        // 2.000 is new firmware; 1.127 (the largest minor) is not.
        makeDevice(0x0200);
        // 0x0200 reads as 2.000, plus the 0.0003 offset checked in the identity tests.
        QVERIFY(device->versionf() >= 1.25f);
        makeDevice(0x017F);
        // The minor is written in three decimals, so 0x7F gives 1.127 and not 1.27. As a decimal
        // that is below 1.25.
        QVERIFY(device->versionf() < 1.25f);
    }

    void gainCache()
    {
        link->answer(QStringLiteral("gain"), {QStringLiteral("5")});
        // The second call is served from the cache, so only one report goes out.
        QCOMPARE(device->gain(), 5);
        QCOMPARE(device->gain(), 5);
        QCOMPARE(link->sent.size(), 1);

        link->clear();
        // Echoes each request back, so setGain() gets an answer equal to what it asked for.
        link->responder = [](const QString&, const QString& value) { return value; };
        // setGain() compares with the cached 5 and sends nothing.
        device->setGain(5);
        QVERIFY(link->sent.isEmpty()); // cached value equals the request

        device->setGain(3);
        QCOMPARE(link->sentNames(), QStringList{QStringLiteral("gain")});
        QCOMPARE(link->sentValue(0), QStringLiteral("3"));
        // The cache now holds the answer to setGain(3), so gain() sends no new report.
        QCOMPARE(device->gain(), 3);
        QCOMPARE(link->sent.size(), 1);
    }

    void gainKeepsTheDevicesAnswer()
    {
        link->answer(QStringLiteral("gain"), {QStringLiteral("7")}); // the controller refuses 9
        device->setGain(9);
        // The cache keeps what the device answered, 7, not the requested 9.
        QCOMPARE(device->gain(), 7);
    }

    void gainWithoutAnswerIsNotCached()
    {
        // With no answer the result is 0 and nothing is cached, so the next call asks again and
        // gets 6.
        QCOMPARE(device->gain(), 0);
        link->answer(QStringLiteral("gain"), {QStringLiteral("6")});
        QCOMPARE(device->gain(), 6);

        VTNStubProcess owner;
        // Locked by another owner, so setGain() below is refused.
        device->lock(&owner);
        device->setGain(2); // refused: the cache must not hold a guess
        device->unlock(&owner);
        link->answer(QStringLiteral("gain"), {QStringLiteral("6")});
        // Whatever the refused request did to the cache, gain() must come back with the device's 6
        // and never with the refused 2.
        QCOMPARE(device->gain(), 6);
    }

    void settingsVersionIsCached()
    {
        VTNDeviceHIDPrivate* d = device->d_func();
        // With no answer the result is the 0.00009 offset alone and nothing is cached.
        QCOMPARE(d->settingsVersion(), 0.00009f); // unanswered: asked again next time
        link->answer(QStringLiteral("sversion"), {QStringLiteral("2.002")});
        // The first real answer is parsed, offset by 0.00009 and kept. The "9.000" queued next is
        // never read.
        QCOMPARE(d->settingsVersion(), float(2.002 + 0.00009));
        link->answer(QStringLiteral("sversion"), {QStringLiteral("9.000")});
        QCOMPARE(d->settingsVersion(), float(2.002 + 0.00009));
        // Two reads in total: the unanswered one and the first answered one.
        QCOMPARE(link->sentNames().count(QStringLiteral("sversion")), 2);
    }

    void frameRate()
    {
        link->answer(QStringLiteral("dfps"), {QStringLiteral("120")});
        // The "dfps" answer is returned as an integer.
        QCOMPARE(device->frameRate(), 120);
    }

    void saveNowWithoutPendingSave()
    {
        // With nothing pending, false sends nothing. The default argument sends "ssave" all the
        // same.
        device->saveSettings(false);
        QVERIFY(link->sent.isEmpty());
        device->saveSettings();
        QCOMPARE(link->sentNames(), QStringList{QStringLiteral("ssave")});
        // The save is sent without waiting for a reply.
        QCOMPARE(link->getCount, 0); // no answer is awaited
    }

    void deferredSaveCoalesces()
    {
        // Ten calls 1 s apart; the last is at t=9000 and the loop ends at t=10000. Each call
        // restarts the wait instead of adding another save.
        for (int i = 0; i < 10; ++i) {
            device->saveSettingsLater();
            clock.advance(1000);
        }
        QVERIFY(link->sent.isEmpty());
        // t=18999, 1 ms short of 10 s after the last call.
        clock.advance(8999);
        QVERIFY(link->sent.isEmpty());
        // t=19000, exactly 10 s after the last call: a single "ssave" goes out.
        clock.advance(1);
        QCOMPARE(link->sentNames(), QStringList{QStringLiteral("ssave")});
        clock.advance(60000);
        // No second save follows from the ten calls.
        QCOMPARE(link->sent.size(), 1);
    }

    void saveTakesOverPendingSave()
    {
        device->saveSettingsLater();
        // The immediate save takes the pending one's place. The timer is cancelled, so 20 s later
        // there is still only one report.
        device->saveSettings(false);
        QCOMPARE(link->sentNames(), QStringList{QStringLiteral("ssave")});
        clock.advance(20000);
        QCOMPARE(link->sent.size(), 1);
    }

    void deferredSaveWaitsForLock()
    {
        VTNStubProcess owner;
        device->saveSettingsLater();
        device->lock(&owner);
        // The save falls due while another owner holds the lock and is held back.
        clock.advance(10000);
        QVERIFY(link->sent.isEmpty());
        device->unlock(&owner);
        clock.advance(10000);
        // Once unlocked, the held-back save goes out within the next 10 s.
        QCOMPARE(link->sentNames(), QStringList{QStringLiteral("ssave")});
    }

    void destructionDropsPendingSave()
    {
        device->saveSettingsLater();
        // Destroying the device cancels its pending save, so nothing reaches the link later.
        device.reset();
        clock.advance(20000);
        QVERIFY(link->sent.isEmpty());
    }

    void reboot_data()
    {
        QTest::addColumn<QString>("sversion");
        QTest::addColumn<bool>("lostAnswer");
        QTest::addColumn<bool>("dfu");
        // An empty value means only the "sversion" question may have been sent.
        QTest::addColumn<QByteArray>("lastReport"); // empty: nothing but the version question
        QTest::addColumn<bool>("restarted");

        // The two-byte report the row names call report 7. Old firmware uses it to enter the
        // loader.
        const QByteArray report7("\x07\x00", 2);
        // On old firmware a plain restart sends nothing and reboot() fails.
        QTest::newRow("old, plain restart sends nothing") << "1.500" << false << false << QByteArray() << false;
        QTest::newRow("old, into loader") << "1.500" << false << true << report7 << true;
        // New firmware restarts with "dreset", with value "dfu" to enter the loader and empty
        // otherwise.
        QTest::newRow("new, restart") << "2.000" << false << false << QByteArray("dreset") << true;
        QTest::newRow("new, into loader") << "2.008" << false << true << QByteArray("dreset") << true;
        // Only a real answer chooses between report 7 and "dreset".
        QTest::newRow("empty version answer") << "" << false << true << QByteArray() << false;
        QTest::newRow("lost version answer") << "2.008" << true << true << QByteArray() << false;
        QTest::newRow("version refused") << "Error: busy" << false << true << QByteArray() << false;
        // An unknown-command reply is taken as old firmware and gets report 7.
        QTest::newRow("firmware without the question")
            << "sversion: Error! Unknow command!" << false << true << report7 << true;
    }

    void reboot()
    {
        QFETCH(QString, sversion);
        QFETCH(bool, lostAnswer);
        QFETCH(bool, dfu);
        QFETCH(QByteArray, lastReport);
        QFETCH(bool, restarted);
        link->answer(QStringLiteral("sversion"), {sversion});
        // Makes reading the reply fail, so the sent question gets no answer.
        link->failGet = lostAnswer;

        QString why;
        QCOMPARE(device->reboot(dfu, &why), restarted);
        // The reason text is filled exactly when reboot() fails.
        QCOMPARE(why.isEmpty(), restarted);

        // Every reboot starts by asking for the settings version.
        QCOMPARE(link->sentNames().first(), QStringLiteral("sversion"));
        if (lastReport.isEmpty()) {
            QCOMPARE(link->sent.size(), 1);
        } else if (lastReport.startsWith("dreset")) {
            QCOMPARE(link->sentNames().last(), QStringLiteral("dreset"));
            QCOMPARE(link->sentValue(link->sent.size() - 1), dfu ? QStringLiteral("dfu") : QString());
            // Only the version answer is read. "dreset" is sent without waiting for a reply.
            QCOMPARE(link->getCount, 1); // only the version was read back
        } else {
            // Report 7 is compared byte for byte with the whole last report.
            QCOMPARE(link->sent.last(), lastReport);
        }
    }

    // A restart cuts a flash write short: whichever way the firmware
    // restarts, it waits until a second has passed since the last save.
    void rebootWaitsForSave_data()
    {
        // Each row saves, waits `after` ms and expects reboot() to sleep the rest of one second.
        // For example, 300 ms after the save it sleeps 700 ms. At 1500 ms it does not sleep.
        QTest::addColumn<QString>("sversion");
        QTest::addColumn<int>("after");
        QTest::addColumn<QList<int>>("sleeps");
        QTest::newRow("dreset 300 ms after") << "2.008" << 300 << QList<int>{700};
        QTest::newRow("report 7 300 ms after") << "1.500" << 300 << QList<int>{700};
        QTest::newRow("report 7 1.5 s after") << "1.500" << 1500 << QList<int>{};
        // Setting the wall clock back an hour still gives 700 ms, so the second is not measured on
        // the wall clock.
        QTest::newRow("wall clock set back an hour, 300 ms after") << "2.008" << 300 << QList<int>{700};
    }

    void rebootWaitsForSave()
    {
        QFETCH(QString, sversion);
        QFETCH(int, after);
        QFETCH(QList<int>, sleeps);
        link->answer(QStringLiteral("sversion"), {sversion});
        device->saveSettings();
        if (QByteArray(QTest::currentDataTag()).startsWith("wall clock"))
            clock.shiftWallClock(-3600 * 1000);
        clock.advance(after);
        // Drops the sleeps so far, so only the ones reboot() makes are compared.
        clock.clearSleeps();
        QVERIFY(device->reboot(true));
        QCOMPARE(clock.sleeps(), sleeps);
    }

    void rebootOfLockedDevice_data()
    {
        QTest::addColumn<QString>("sversion");
        QTest::addColumn<bool>("dfu");
        QTest::newRow("old, into loader") << "1.500" << true;
        QTest::newRow("new, into loader") << "2.008" << true;
        QTest::newRow("new, restart") << "2.008" << false;
    }

    void rebootOfLockedDevice()
    {
        QFETCH(QString, sversion);
        QFETCH(bool, dfu);
        link->answer(QStringLiteral("sversion"), {sversion});
        VTNStubProcess sensorTest;
        // Another owner holds the lock during the reboot attempt.
        device->lock(&sensorTest);

        QString why;
        QVERIFY(!device->reboot(dfu, &why));
        QCOMPARE(why, QStringLiteral("Error: device blocked"));
        // A locked device is refused before any report, not even the version question.
        QVERIFY(link->sent.isEmpty());

        device->unlock(&sensorTest);
        // The same reboot succeeds once the lock is released.
        QVERIFY(device->reboot(dfu));
    }

    void build_data()
    {
        QTest::addColumn<QString>("sversion");
        QTest::addColumn<QString>("expected");
        // Firmware 1.900 and an unanswered version both read the build from report 22.
        QTest::newRow("old firmware: report 22") << "1.900" << QStringLiteral("report22-build");
        QTest::newRow("unanswered version: report 22") << "" << QStringLiteral("report22-build");
        QTest::newRow("new firmware: dbuild") << "2.000" << kBuild40;
    }

    void build()
    {
        QFETCH(QString, sversion);
        QFETCH(QString, expected);
        link->answer(QStringLiteral("sversion"), {sversion});
        link->answer(QStringLiteral("dbuild"), {kBuild40});
        // The build text report 22 delivers, kept apart from the "dbuild" answer so the two paths
        // can be told apart.
        link->buildReport = QByteArray("report22-build");

        // Asked twice to show that neither the build nor the version behind the choice is cached.
        QCOMPARE(device->build(), expected);
        QCOMPARE(device->build(), expected);
        QCOMPARE(link->sentNames().count(QStringLiteral("sversion")), 2); // read freshly every time
    }

    void objectRecognition_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("spec");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("storedSpec");

        // Only products 2 and 32 accept object recognition, with the spec kept in the range 0 to
        // 2.
        QTest::newRow("kesto") << 2 << true << 1 << true << 1;
        QTest::newRow("palvo") << 32 << true << 2 << true << 2;
        // For product 2, 7 is stored as 2. The next row stores -3 as 0.
        QTest::newRow("spec clamped high") << 2 << true << 7 << true << 2;
        QTest::newRow("spec clamped low") << 32 << false << -3 << false << 0;
        // Products 4 and 10 ignore both setters: disabled, spec 0.
        QTest::newRow("lumo has none") << 4 << true << 2 << false << 0;
        QTest::newRow("palvo 70 has none") << 10 << true << 1 << false << 0;
    }

    void objectRecognition()
    {
        QFETCH(int, productId);
        QFETCH(bool, enable);
        QFETCH(int, spec);
        QFETCH(bool, enabled);
        QFETCH(int, storedSpec);
        makeDevice(0x011E, productId);

        device->setObjectRecognitionEnabled(enable);
        device->setObjectRecognitionSpec(spec);

        QCOMPARE(device->objectRecognitionEnabled(), enabled);
        QCOMPARE(device->objectRecognitionSpec(), storedSpec);
        // Both setters only change local state and send no report.
        QVERIFY(link->sent.isEmpty());
    }
};

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDeviceHID)
#include "tst_devicehid.moc"
