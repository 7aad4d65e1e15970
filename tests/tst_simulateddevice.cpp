// The device layer against the simulated controller firmware: validation
// handshakes, the foil-specification block both ways, and a controller that
// disappears in the middle of an exchange.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnmanualclock.h"
#include "vtnsimdevice.h"
#include "vtnsimhidbackend.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>

#include <unistd.h>

// Each test builds a fresh simulated HID backend holding one controller, opens the device layer on
// it with `openSimulatedHid` and a manual clock, then calls the device's public methods or its
// private part through `d_func()`. Faults are set on the shared controller handle before the call.
// Results are read back from the controller's counters, command log, stored foil specifications
// and flash, and from the sleeps the clock recorded. `attach` must run before every test body,
// which `init` does with a product 2 controller, and a test needing another config calls it again.
// The metatype declaration lets the validation fault travel in data columns.
Q_DECLARE_METATYPE(VTNSimValidationFault)

class TestSimulatedDevice : public QObject
{
    Q_OBJECT

private:
    // Passed to the device at each attach; tests advance it by hand and check the sleeps requested
    // of it.
    VTNManualClock clock;
    std::unique_ptr<VTNSimHidBackend> backend;
    // The controller behind `device`; tests set faults on it and read its counters, logs and
    // stored data.
    std::shared_ptr<VTNSimController> controller;
    std::unique_ptr<VTNDeviceHID> device;

    // Replaces backend, controller and device together, so no test sees state left behind by an
    // earlier one.
    void attach(const VTNSimControllerConfig& config)
    {
        // The old device is dropped before the backend it was opened from is replaced.
        device.reset();
        backend = std::make_unique<VTNSimHidBackend>();
        controller = backend->addController(config);
        QVERIFY(controller);
        device = openSimulatedHid(*backend, &clock);
        QVERIFY(device);
        // Cleared after opening, so the log and sleeps a test checks start from this point.
        controller->clearCommandLog();
        clock.clearSleeps();
    }

    // What `run` writes to standard output.
    static QByteArray standardOutputOf(const std::function<void()>& run)
    {
        QTemporaryFile file;
        // A non-empty answer that can never equal the empty output the callers expect, so a failed
        // capture fails the comparison.
        if (!file.open())
            return "cannot capture";
        // Output buffered earlier is flushed while it still goes to the real standard output.
        std::fflush(stdout);
        // The original descriptor is kept so it can be put back after `run`.
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
        run();
        // Flushed while descriptor 1 still points at the file, so output buffered by `run` is
        // captured and not printed later.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        // Rewound before reading, because the writes through descriptor 1 moved the shared file
        // offset.
        file.seek(0);
        return file.readAll();
    }

    // Byte i is (7i + 1) & 0xFF: byte 0 is 1, byte 1 is 8, and byte 73 is 7 × 73 + 1 = 512, which
    // masks to 0, so blocks longer than 73 bytes carry a zero byte inside them.
    static QByteArray pattern(int size)
    {
        QByteArray block(size, '\0');
        for (int i = 0; i < size; ++i)
            block[i] = char((i * 7 + 1) & 0xFF); // binary, zeros included
        return block;
    }

private slots:
    // QtTest calls init before every test function and every data row, so each starts with a newly
    // attached product 2 controller.
    void init() { attach(VTNSimControllerConfig::forProduct(2)); }

    // `release` goes into the config's firmware release, `fault` makes the controller spoil one
    // answer of the handshake, and `valid` is what validate must return.
    void validation_data()
    {
        QTest::addColumn<quint16>("release");
        QTest::addColumn<VTNSimValidationFault>("fault");
        QTest::addColumn<bool>("valid");

        QTest::newRow("current kesto") << quint16(0) << VTNSimValidationFault::None << true;
        // An empty gain answer fails validation even on current firmware.
        QTest::newRow("silent gain") << quint16(0) << VTNSimValidationFault::EmptyGain << false;
        // Old firmware does not answer build and serial questions reliably.
        QTest::newRow("old firmware, short build") << quint16(0x0119) << VTNSimValidationFault::ShortBuild << true;
        QTest::newRow("new firmware") << quint16(0x0201) << VTNSimValidationFault::None << true;
        // On release 0x0201 a short build or serial fails validation, while on 0x0119 a short
        // build is still accepted.
        QTest::newRow("new firmware, short build") << quint16(0x0201) << VTNSimValidationFault::ShortBuild << false;
        QTest::newRow("new firmware, short serial") << quint16(0x0201) << VTNSimValidationFault::ShortSerial << false;
    }

    void validation()
    {
        QFETCH(quint16, release);
        QFETCH(VTNSimValidationFault, fault);
        QFETCH(bool, valid);
        VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
        config.firmwareRelease = release;
        config.validationFault = fault;
        attach(config);

        QCOMPARE(device->d_func()->validate(), valid);
        // A failed validation restarts the controller exactly once; a passed one does not restart
        // it.
        QCOMPARE(controller->resetCount(), valid ? 0 : 1);
    }

    void validationStopsAtFirstFailedTransfer_data()
    {
        QTest::addColumn<int>("fault"); // 0 sends fail, 1 reads fail, 2 unplugged inside the exchange
        QTest::addColumn<int>("reads"); // reads that reached the controller
        // Sends failing: the first set fails and no read reaches the controller. Reads failing:
        // the set goes through and its read fails. Unplugged: the set goes through, then the link
        // is gone before the read.
        QTest::newRow("sends fail") << 0 << 0;
        QTest::newRow("reads fail") << 1 << 1;
        QTest::newRow("unplugged mid-exchange") << 2 << 0; // the dead link reaches no controller
    }

    void validationStopsAtFirstFailedTransfer()
    {
        // Each transfer to a controller that stopped answering may block for
        // seconds: one is enough to know.
        QFETCH(int, fault);
        QFETCH(int, reads);
        // A thousand failures cover every transfer validation could try, so a set count of 1 shows
        // it gave up after the first failed exchange.
        if (fault == 0)
            controller->failNextTransfers(1000, VTNSimController::SetFeature);
        else if (fault == 1)
            controller->failNextTransfers(1000, VTNSimController::GetFeature);
        else
            controller->unplugAfterNextSetFeature();

        QVERIFY(!device->d_func()->validate());
        QCOMPARE(controller->setFeatureCount(), 1);
        QCOMPARE(controller->getFeatureCount(), reads);
        QCOMPARE(controller->resetCount(), 0);
        // Giving up also involves no waiting on the clock.
        QVERIFY(clock.sleeps().isEmpty());
        // All three causes end in the same failure text.
        QCOMPARE(device->d_func()->validationFailure, QStringLiteral("the controller stopped answering"));
    }

    void currentProductsValidate_data()
    {
        // One row per product whose default config must pass validation.
        QTest::addColumn<int>("productId");
        for (int id : {2, 4, 6, 8, 10, 12, 14, 32})
            QTest::newRow(qPrintable(QString::number(id))) << id;
    }

    void currentProductsValidate()
    {
        QFETCH(int, productId);
        attach(VTNSimControllerConfig::forProduct(productId));
        QVERIFY(device->d_func()->validate());
        // After validation the device reports the product id, a 40-character build and a settings
        // version above 1.0.
        QCOMPARE(device->productID(), productId);
        QCOMPARE(device->build().size(), 40);
        QVERIFY(device->d_func()->settingsVersion() > 1.0f);
    }

    void foilSpecsRoundTrip_data()
    {
        // Sizes around the 64-byte chunk: 0, 1, exactly 64, 130 (two whole chunks and 2 bytes) and
        // 1285 (20 chunks and 5 bytes).
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("one chunk") << 64;
        QTest::newRow("partial last chunk") << 130;
        QTest::newRow("many chunks") << 64 * 20 + 5;
    }

    void foilSpecsRoundTrip()
    {
        QFETCH(int, size);
        const QByteArray block = pattern(size);

        // Both transfer calls return 1 on success and 0 on failure, as the failure tests check.
        QCOMPARE(device->uploadFoilSpecs(block), 1);
        QCOMPARE(controller->foilSpecs(), block);

        // The download appends: the six bytes of "prefix" stay in front of what arrives.
        QByteArray downloaded("prefix");
        QCOMPARE(device->downloadFoilSpecs(downloaded), 1);
        // The whole chunks are appended: the last one padded with zeros.
        const int padded = (size + 63) / 64 * 64;
        // For 130 bytes, padded = (130 + 63) / 64 * 64 = 192, so 6 + 192 = 198 bytes come back
        // with 62 zeros at the end; for 0 bytes nothing is appended.
        QCOMPARE(downloaded.size(), 6 + padded);
        QCOMPARE(downloaded.mid(6, size), block);
        QCOMPARE(downloaded.mid(6 + size), QByteArray(padded - size, '\0'));
    }

    void foilSpecsDownloadFailures_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");

        // Each row replaces the controller's answer to one command of the read session: its start,
        // the second chunk or the length.
        QTest::newRow("begin refused") << QByteArray("fsbg") << QByteArray("error: busy");
        QTest::newRow("chunk refused") << QByteArray("fsg1") << QByteArray("Error: read");
        QTest::newRow("length refused") << QByteArray("fsl") << QByteArray("error");
        // The length answer must be a number the device will take: text, a negative number and a
        // very large one are all refused.
        QTest::newRow("length not a number") << QByteArray("fsl") << QByteArray("abc");
        QTest::newRow("length negative") << QByteArray("fsl") << QByteArray("-64");
        QTest::newRow("length absurd") << QByteArray("fsl") << QByteArray("2000000000");
    }

    void foilSpecsDownloadFailures()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        // 200 bytes take four chunks, so fsg1 is reached before the session ends.
        controller->setFoilSpecs(pattern(200));
        controller->setAnswerOverride(command, answer);

        QByteArray downloaded("keep");
        // Any failure returns 0 and leaves the caller's buffer as it was: nothing from a partial
        // read is appended.
        QCOMPARE(device->downloadFoilSpecs(downloaded), 0);
        QCOMPARE(downloaded, QByteArray("keep"));
        // The read session is closed whatever happened after it began.
        if (command != "fsbg")
            QCOMPARE(controller->commandNames().last(), QByteArray("fse"));
    }

    void foilSpecsDownloadLostTransfer()
    {
        controller->setFoilSpecs(pattern(200));
        // fsg2 asks for the third of the four chunks; its read fails, so the two chunks already
        // read are dropped and the buffer stays empty.
        controller->setSilent("fsg2", VTNSimController::Silence::FailingGet);
        QByteArray downloaded;
        QCOMPARE(device->downloadFoilSpecs(downloaded), 0);
        QVERIFY(downloaded.isEmpty());
    }

    void foilSpecsUploadFailures_data()
    {
        QTest::addColumn<QByteArray>("command");
        // Each row refuses one step of the write session: its start, the second chunk or the final
        // commit.
        QTest::newRow("begin refused") << QByteArray("fsbs");
        QTest::newRow("chunk refused") << QByteArray("fss1");
        QTest::newRow("commit refused") << QByteArray("fse");
    }

    void foilSpecsUploadFailures()
    {
        QFETCH(QByteArray, command);
        // A 100-byte block that must survive the failed upload of 150 bytes.
        const QByteArray before = pattern(100);
        controller->setFoilSpecs(before);
        controller->setAnswerOverride(command, "error: refused");
        // Only a refused commit is reported as a warning; QtTest fails the row if that warning
        // never appears.
        if (command == "fse")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not take the foil specification.*error: refused"));

        // Stays -1 if the lambda never ran.
        int result = -1;
        // The library leaves standard output to the programs that use it.
        QCOMPARE(standardOutputOf([&] { result = device->uploadFoilSpecs(pattern(150)); }), QByteArray());
        QCOMPARE(result, 0);
        QCOMPARE(controller->foilSpecs(), before);
        // A refused chunk ends the upload without committing.
        if (command == "fss1")
            QVERIFY(!controller->commandNames().contains("fse"));
    }

    void unplugMidExchange()
    {
        // The unplug follows the first set: that request's answer is lost and every later call
        // finds no controller.
        controller->unplugAfterNextSetFeature();
        // Both requests give an empty string, the lost answer and the dead link alike.
        QCOMPARE(device->d_func()->request(QStringLiteral("gain")), QString());
        QCOMPARE(device->d_func()->request(QStringLiteral("gain")), QString());
        QByteArray block;
        QCOMPARE(device->downloadFoilSpecs(block), 0);
        // With no answer to be had, gain() reads 0.
        QCOMPARE(device->gain(), 0);
    }

    void silentAnswerLeavesOldReport()
    {
        // The channel has no sequence number: a command that is never
        // answered reads back whatever the controller left in the report.
        QCOMPARE(device->d_func()->request(QStringLiteral("gain")), QStringLiteral("%1").arg(controller->value("gain").constData()));
        // With no kind given, the silenced command leaves the report as the previous answer left
        // it.
        controller->setSilent("dfps");
        // The dfps request comes back holding the gain value still in the report.
        QCOMPARE(device->d_func()->request(QStringLiteral("dfps")),
                 QString::fromLatin1(controller->value("gain")));
    }

    void settingsAreSavedToFlash()
    {
        // A request with a value sets th on the controller.
        device->d_func()->request(QStringLiteral("th"), QStringLiteral("77"));
        // Only schedules the save: flash and the live value differ until the clock moves on.
        device->saveSettingsLater();
        QVERIFY(controller->flashValue("th") != controller->value("th"));
        // Advancing the manual clock by 10000 lets the scheduled save run.
        clock.advance(10000);
        QCOMPARE(controller->flashValue("th"), controller->value("th"));
    }
};

QTEST_GUILESS_MAIN(TestSimulatedDevice)
#include "tst_simulateddevice.moc"
