// The online updater on a simulated controller, against a service of the
// test's own on 127.0.0.1: checks only with consent, a found firmware is
// offered and written only after the user agrees, to the controller it was
// found for; a failed step stops the chain; software is saved, never run.
#include "vtnapimanager.h"
#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtnfirmwarecontroller.h"
#include "vtnfirmwarerun.h"
#include "vtnfirmwarewriter.h"
#include "vtnmanualclock.h"
#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"
#include "vtntesthttpserver.h"
#include "vtnupdatercontroller.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace VTNFirmwareWriter;
using Answer = VTNTestHttpServer::Answer;

namespace {

// Address of the only element inside the image that dfuseFile builds.
constexpr quint32 kBase = 0x08000000;
// Used twice in dfuseFile, once in the payload and once in the suffix, so the image and its
// trailer carry the same release. The firmware tests expect the controller to report this release
// after `runUpdate`.
constexpr quint16 kRelease = 0x0142; // shown as "1.066"

// Every call builds identical bytes: one image whose single element sits at kBase, wrapped by
// withSuffix with kRelease and the vendor id from VTNProducts. Tests can therefore call it again
// to serve the same firmware a second time.
QByteArray dfuseFile()
{
    return withSuffix(dfuseImage({{0, {{kBase, firmware(kRelease, 7000)}}}}), kRelease, 2, VTNProducts::vendorId(),
                      0x011A);
}

// The bench plus two local HTTP servers. `service` plays the update API and `files` serves the
// image. Because the image comes from a server of its own, `files.requests()` shows whether a
// download was started at all. Alerts and offers are recorded from the updater's signals so tests
// can poll them.
struct Rig : VTNFirmwareBench
{
    Rig()
    {
        // Both servers start listening before any of their URLs are read, here for the API address
        // and later in offerFirmware for the image link.
        service.listenLocal();
        files.listenLocal();
        api.setApiAddress(service.url());
        // The API manager and the updater share the bench clock, so `clock.advance` drives both
        // request timeouts and scheduled checks.
        api.setClock(&clock);
        updater.setClock(&clock);
        updater.setApiManager(&api);
        updater.setFirmwareCtrl(&firmware);
        // The updater starts on the device the bench's serial finds. Tests that want no controller
        // clear it with `setDevice(nullptr)`.
        updater.setDevice(manager.findDeviceBySerial(serial));
        updater.setDownloadDirectory(dir.path());
        // Each errorAlert text and each updateAvailable pair is stored. The type is kept as an int
        // so tests compare it against `int(VTNUpdaterController::FIRMWARE)` or `SOFTWARE`.
        QObject::connect(&updater, &VTNUpdaterController::errorAlert, [this](const QString& e) { alerts << e; });
        QObject::connect(&updater, &VTNUpdaterController::updateAvailable,
                         [this](VTNUpdaterController::UpdateType t, const QString& m) { offers << qMakePair(int(t), m); });
    }

    // Sets up the whole firmware chain. /update reports id 77, which leads to the look-up at
    // /firmware/77/file. Only a lookUp with an empty body and status 200 keeps the default answer
    // linking to `files`; any other lookUp replaces it. The "image missing" row passes Answer() to
    // keep the link and then breaks the download instead.
    void offerFirmware(const QByteArray& file, const Answer& lookUp = Answer())
    {
        // The tests expect the offer to show "Version 1.066<br>", without the "-beta" text
        // directly after it, and the newline in the notes turned into "<br>".
        service.setAnswer("/update", Answer::json(R"({"version":"1.066-beta","releaseNotes":"Faster\nscans","id":"77"})"));
        // The link points at the second server, so a download only ever shows up in
        // `files.requests()`.
        service.setAnswer("/firmware/77/file",
                          lookUp.body.isEmpty() && lookUp.status == 200
                              ? Answer::json(R"({"link":{"href":")" + files.url("/fw.vofk").toEncoded() + R"("}})")
                              : lookUp);
        Answer image;
        image.body = file;
        // Only the body is set; the image is served with the Answer defaults, so a later setAnswer
        // on the same path replaces it.
        files.setAnswer("/fw.vofk", image);
    }

    // Network turns until `done`, bounded.
    template<typename F> bool until(F done)
    {
        // At most 500 rounds of 10 ms, about 5 s of real time. qWait runs the event loop, so
        // replies arrive between checks. The final `done()` call makes the result reflect the
        // state after the last wait.
        for (int i = 0; i < 500 && !done(); ++i)
            QTest::qWait(10);
        return done();
    }

    // Answers /update, /firmware/<id>/file and /software/<id>/file, and records each request's
    // query and headers.
    VTNTestHttpServer service;
    // Serves only the firmware image at /fw.vofk.
    VTNTestHttpServer files;
    VTNApiManager api;
    VTNUpdaterController updater;
    // Texts of every errorAlert, in order of arrival.
    QStringList alerts;
    // (update type as int, message) for every updateAvailable.
    QList<QPair<int, QString>> offers;
};

} // namespace

// Needed so Answer can be a QTest data column read back with QFETCH.
Q_DECLARE_METATYPE(VTNTestHttpServer::Answer)

class TestUpdaterController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void checksOnlyWithConsent()
    {
        Rig rig;
        // 404 means no update is found, so neither check can lead to an offer or a download.
        rig.service.setAnswer("/update", Answer::json("{}", 404));
        rig.updater.checkSoftwareUpdate();
        rig.updater.checkFirmwareUpdate();
        // Advancing 20000 ms gives any scheduled check time to fire. An empty request list then
        // shows that without consent nothing is sent at all, not merely that nothing is offered.
        rig.clock.advance(20000);
        QTest::qWait(50);
        QVERIFY(rig.service.requests().isEmpty());

        rig.updater.setEnable(true);
        // After consent, 3000 ms of clock brings the software check. The firmware check follows
        // only after 8000 ms more, so the two requests arrive in this order.
        rig.clock.advance(1000 + 2000);
        QVERIFY(rig.until([&] { return rig.service.requests().size() == 1; }));
        const auto software = rig.service.requests().first();
        // The software query names the platform and program; `contains` allows other parameters
        // around them.
        QVERIFY(software.query.contains("architecture=linux-"));
        QVERIFY(software.query.contains("name=VortaneLintra"));
        rig.clock.advance(8000);
        QVERIFY(rig.until([&] { return rig.service.requests().size() == 2; }));
        // `startsWith` also fixes the parameter order: serial first, then type=hid, then version.
        QVERIFY(rig.service.requests().last().query.startsWith("serial=" + rig.serial.toLatin1() + "&type=hid&version="));

        // Withdrawn: a choice of the device asks nothing more.
        rig.updater.setEnable(false);
        // Dropping and re-selecting the device after withdrawal must not start a check. 400000 ms
        // covers the 300000 ms retry interval seen in softwareCheckRetriesOnlyWhenOutOfReach.
        rig.updater.setDevice(nullptr);
        rig.updater.setDevice(rig.hid());
        rig.updater.checkSoftwareUpdate();
        rig.clock.advance(400000);
        QTest::qWait(50);
        QCOMPARE(rig.service.requests().size(), 2);
    }

    void withdrawnConsentDropsAPendingCheck()
    {
        Rig rig;
        Answer silent;
        silent.mode = Answer::Silent;
        // A Silent answer keeps the firmware check pending, so consent is withdrawn while the
        // request is still open.
        rig.service.setAnswer("/update", silent);
        rig.updater.setEnable(true);
        rig.updater.checkFirmwareUpdate();
        QVERIFY(rig.until([&] { return rig.service.requests().size() == 1; }));
        rig.updater.setEnable(false);
        // 60000 ms lets the pending request time out. Neither an offer nor an alert may follow
        // once consent is gone.
        rig.clock.advance(60000);
        QTest::qWait(50);
        QVERIFY(rig.offers.isEmpty());
        QVERIFY(rig.alerts.isEmpty());
    }

    void firmwareIsWrittenOnlyAfterTheUserAgrees()
    {
        Rig rig;
        rig.offerFirmware(dfuseFile());
        // Connected before anything starts, so every progress value of the whole update is
        // captured.
        QSignalSpy progress(&rig.updater, &VTNUpdaterController::progressChanged);
        rig.updater.setEnable(true);
        rig.updater.checkFirmwareUpdate();
        QVERIFY(rig.until([&] { return !rig.offers.isEmpty(); }));
        QCOMPARE(rig.offers.first().first, int(VTNUpdaterController::FIRMWARE));
        QVERIFY2(rig.offers.first().second.contains("Version 1.066<br>"), qPrintable(rig.offers.first().second));
        QVERIFY(rig.offers.first().second.contains("Faster<br>scans"));
        QTest::qWait(50);
        // After the offer and 50 ms more, no reset and no file request show that finding firmware
        // alone downloads and writes nothing.
        QCOMPARE(rig.sim->resetCount(), 0); // offered, not written
        QVERIFY(rig.files.requests().isEmpty());

        rig.updater.updateFirmware();
        // Waits for whichever comes first, so a failure shows up as the alert text in the next
        // check instead of a 5 s timeout.
        QVERIFY(rig.until([&] { return rig.firmware.upgrading() || !rig.alerts.isEmpty(); }));
        QVERIFY2(rig.alerts.isEmpty(), qPrintable(rig.alerts.join('\n')));
        rig.runUpdate();
        QCOMPARE(rig.hid()->version(), QStringLiteral("1.066"));
        // The image download must carry no authorization header.
        QVERIFY(!rig.files.requests().first().headers.contains("authorization"));
        QVERIFY(!progress.isEmpty());
        // The last progress value must be exactly 1.0, so the bar ends full.
        QCOMPARE(progress.last().first().toFloat(), 1.0f);
    }

    void failedStepStopsTheChain_data()
    {
        // lookUp replaces the look-up answer, `download` says whether the chain gets as far as
        // fetching the image, and `alert` is text expected in the first alert.
        QTest::addColumn<Answer>("lookUp");
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("alert");
        QTest::newRow("look-up 500") << Answer::json("{}", 500) << false << "answered 500";
        QTest::newRow("look-up 401") << Answer::json("{}", 401) << false << "answered 401";
        // The body cuts off after `"link":`, so it is not valid JSON.
        QTest::newRow("look-up malformed") << Answer::json("{\"link\":") << false << "not readable";
        QTest::newRow("look-up without link") << Answer::json("{\"id\":1}") << false << "no download address";
        // Answer() keeps the default look-up link, so the chain reaches the image, which is then
        // answered with 404.
        QTest::newRow("image missing") << Answer() << true << "answered 404";
    }

    void failedStepStopsTheChain()
    {
        QFETCH(Answer, lookUp);
        QFETCH(bool, download);
        QFETCH(QString, alert);
        Rig rig;
        rig.offerFirmware(dfuseFile(), lookUp);
        // Replaces the image that offerFirmware set up, so only the download step fails.
        if (download)
            rig.files.setAnswer("/fw.vofk", Answer::json("{}", 404));
        rig.updater.setEnable(true);
        rig.updater.checkFirmwareUpdate();
        QVERIFY(rig.until([&] { return !rig.offers.isEmpty(); }));
        rig.updater.updateFirmware();
        QVERIFY(rig.until([&] { return !rig.alerts.isEmpty(); }));
        QVERIFY2(rig.alerts.first().contains(alert), qPrintable(rig.alerts.first()));
        // The number of file requests shows where the chain stopped: 0 for a failed look-up, 1 for
        // a failed download.
        QCOMPARE(rig.files.requests().size(), download ? 1 : 0);
        // A failed step must leave nothing running: no upgrade in progress, the updater not busy,
        // and no reset of the controller.
        QVERIFY(!rig.firmware.upgrading());
        QVERIFY(!rig.updater.busy());
        QCOMPARE(rig.sim->resetCount(), 0);
    }

    void answerForAnotherDeviceIsNotApplied()
    {
        Rig rig;
        rig.offerFirmware(dfuseFile());
        Answer slow;
        slow.mode = Answer::Silent;
        // The check is left unanswered, so its answer can only come after the device has changed.
        rig.service.setAnswer("/update", slow);
        rig.updater.setEnable(true);
        rig.updater.checkFirmwareUpdate();
        QVERIFY(rig.until([&] { return rig.service.requests().size() == 1; }));
        rig.updater.setDevice(nullptr); // the user chose another controller
        rig.clock.advance(60000);       // the check times out meanwhile
        QTest::qWait(50);
        QVERIFY(rig.offers.isEmpty());

        // Found, agreed, then the selection changes during the download.
        rig.offerFirmware(dfuseFile());
        // offerFirmware ran again just above to restore the /update answer that `slow` had
        // replaced. Re-selecting the controller starts the second part from a clean offer.
        rig.updater.setDevice(rig.hid());
        rig.updater.checkFirmwareUpdate();
        QVERIFY(rig.until([&] { return !rig.offers.isEmpty(); }));
        Answer silentFile;
        silentFile.mode = Answer::Silent;
        // The image request is left unanswered, so the download is still open when the firmware
        // controller loses its device.
        rig.files.setAnswer("/fw.vofk", silentFile);
        rig.updater.updateFirmware();
        QVERIFY(rig.until([&] { return rig.files.requests().size() == 1; }));
        // This clears the device of the firmware controller, not of the updater. The 60000 ms that
        // follow must end in an alert without writing anything.
        rig.firmware.setDevice(nullptr);
        rig.clock.advance(60000);
        QVERIFY(rig.until([&] { return !rig.alerts.isEmpty(); }));
        QCOMPARE(rig.sim->resetCount(), 0);
        QVERIFY(!rig.firmware.upgrading());
    }

    void firmwareForALoaderIsOfferedToo()
    {
        Rig rig;
        rig.offerFirmware(dfuseFile());
        // The controller restarts into its loader. After the bench's restart delay and one event
        // round, the manager finds it under the same serial as a VTNDeviceDFU.
        QVERIFY(rig.hid()->reboot(true));
        rig.clock.advance(rig.bus->restartDelay());
        QCoreApplication::processEvents();
        auto* dfu = qobject_cast<VTNDeviceDFU*>(rig.manager.findDeviceBySerial(rig.serial));
        QVERIFY(dfu);
        // Both the firmware controller and the updater must point at the loader for the check and
        // the update to use it.
        rig.firmware.setDevice(dfu);
        rig.updater.setDevice(dfu);
        rig.updater.setEnable(true);
        rig.updater.checkFirmwareUpdate(); // a loader is asked about only when told to
        QTest::qWait(50);
        QVERIFY(rig.service.requests().isEmpty());
        // Passing true asks about the loader anyway. The query then reports version 0.0.0 for the
        // loader.
        rig.updater.checkFirmwareUpdate(true);
        QVERIFY(rig.until([&] { return !rig.offers.isEmpty(); }));
        QVERIFY(rig.service.requests().first().query.contains("&version=0.0.0&"));
        QTest::qWait(50);
        QVERIFY(rig.files.requests().isEmpty()); // offered, not written
        rig.updater.updateFirmware();
        QVERIFY(rig.until([&] { return rig.firmware.upgrading() || !rig.alerts.isEmpty(); }));
        QVERIFY2(rig.alerts.isEmpty(), qPrintable(rig.alerts.join('\n')));
        rig.runUpdate();
        // After the update the controller is back as a HID device reporting the new release.
        QVERIFY(rig.hid());
        QCOMPARE(rig.hid()->version(), QStringLiteral("1.066"));
    }

    void softwareCheckRetriesOnlyWhenOutOfReach_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("retries");
        // A 2000-byte body gives the server something to cut off partway through.
        Answer dropped = Answer::json(QByteArray(2000, ' '));
        dropped.mode = Answer::DropMidBody;
        // A broken connection counts as out of reach and is retried once. A 404 means there is no
        // update and is not retried.
        QTest::newRow("dropped connection") << dropped << 1;
        QTest::newRow("no update (404)") << Answer::json("{}", 404) << 0;
    }

    void softwareCheckRetriesOnlyWhenOutOfReach()
    {
        QFETCH(Answer, answer);
        QFETCH(int, retries);
        Rig rig;
        // Without a device only the software check runs, so every request counted here is a
        // software check.
        rig.updater.setDevice(nullptr);
        rig.service.setAnswer("/update", answer);
        rig.updater.setEnable(true);
        rig.clock.advance(1000 + 2000);
        QVERIFY(rig.until([&] { return rig.service.requests().size() == 1; }));
        QTest::qWait(50);
        // The retry falls due exactly 300000 ms after the failed check. 299999 ms still leaves one
        // request; the one more millisecond below brings the retry for the dropped-connection row.
        rig.clock.advance(299999);
        QTest::qWait(50);
        QCOMPARE(rig.service.requests().size(), 1);
        rig.clock.advance(1);
        QTest::qWait(100);
        QCOMPARE(rig.service.requests().size(), 1 + retries);
        QVERIFY(rig.offers.isEmpty());
        QVERIFY(rig.alerts.isEmpty()); // a failed background check bothers nobody
    }

    void softwareIsSavedNotRun()
    {
        Rig rig;
        rig.service.setAnswer("/update", Answer::json(R"({"version":"2.4.0","releaseNotes":"New","id":"5"})"));
        // This link points back at `service` itself, unlike the firmware image, which comes from
        // `files`.
        rig.service.setAnswer("/software/5/file",
                              Answer::json(R"({"link":{"href":")" + rig.service.url("/lintra.deb").toEncoded() + R"("}})"));
        // Served in WithoutLength mode; all 5000 bytes must still arrive, as the readAll
        // comparison checks.
        Answer package;
        package.body = QByteArray(5000, 'p');
        package.mode = Answer::WithoutLength;
        rig.service.setAnswer("/lintra.deb", package);
        // A file already named lintra.deb in the download folder must be left alone and the
        // package saved beside it.
        QFile existing(rig.dir.filePath("lintra.deb"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();

        QSignalSpy saved(&rig.updater, &VTNUpdaterController::softwareSaved);
        rig.updater.setEnable(true);
        rig.updater.checkSoftwareUpdate();
        QVERIFY(rig.until([&] { return !rig.offers.isEmpty(); }));
        QCOMPARE(rig.offers.first().first, int(VTNUpdaterController::SOFTWARE));
        // The exact offer markup for software: a bold version line, then a blank line, then the
        // notes.
        QCOMPARE(rig.offers.first().second, QStringLiteral("<b>Version: 2.4.0<br></b><br>New"));
        rig.updater.updateSoftware();
        QVERIFY(rig.until([&] { return !saved.isEmpty() || !rig.alerts.isEmpty(); }));
        QVERIFY2(rig.alerts.isEmpty(), qPrintable(rig.alerts.join('\n')));
        const QString path = saved.first().first().toString();
        // The name taken by the existing file gets " (1)" before the extension.
        QCOMPARE(path, rig.dir.filePath("lintra (1).deb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(5000, 'p'));
        // No execute bit for owner, group or others: the package is only saved.
        QVERIFY(!(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("mine"));
    }
};

// A QCoreApplication is enough here: the network and timers need its event loop, not a screen.
QTEST_GUILESS_MAIN(TestUpdaterController)
#include "tst_updatercontroller.moc"
