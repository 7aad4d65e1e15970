// "update-firmware" of the command-line tool on a simulated controller: the
// file is checked before the controller is restarted, the controller goes
// into its loader, takes the firmware and comes back with it; every wait
// ends.
#include "vtncli.h"
#include "vtnclock.h"
#include "vtndevicemanager.h"
#include "vtnfirmwareupdater.h"
#include "vtnfirmwarewriter.h"
#include "vtnmanualclock.h"
#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"

#include <QtTest>

using namespace VTNFirmwareWriter;

namespace {

constexpr quint32 kBase = 0x08000000;

QByteArray goodFile()
{
    // A valid DfuSe file for product 2 with release 0x0142, which the controller later reports as
    // firmware 1.066 (0x01, then 0x42 = 66).
    return withSuffix(dfuseImage({{0, {{kBase, firmware(0x0142, 7000)}}}}), 0x0142, 2, VTNProducts::vendorId(),
                      0x011A);
}

// One simulated product-2 controller on a manual clock, with the updater writing into the out and
// err strings. Members are built in declaration order, and each needs the ones above it. The bus
// takes the clock, the manager the bus, the streams the strings, and the updater the manager,
// clock and streams. Reordering the fields would hand out pointers to unconstructed members.
struct Rig
{
    Rig()
        : bus(std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)},
                                          &clock))
        , manager(true, bus)
        , outStream(&out)
        , errStream(&err)
        , updater(manager, &clock, outStream, errStream)
    {
        controller = bus->controllers().first();
        serial = controller->serialNumber();
        // Each wait of the updater runs pending events and moves the manual clock by the requested
        // time, so timeouts pass without real waiting.
        updater.setIdle([this](int msec) {
            QCoreApplication::processEvents();
            clock.advance(msec);
        });
        manager.start();
    }

    // The DFU loader the simulated USB backend holds for this controller's serial; tests set
    // faults on it.
    std::shared_ptr<VTNSimDfuLoader> loader()
    {
        return static_cast<VTNSimUsbBackend&>(bus->usb()).loader(serial);
    }

    VTNManualClock clock;
    std::shared_ptr<VTNSimBus> bus;
    VTNDeviceManager manager;
    QString out;
    QString err;
    QTextStream outStream;
    QTextStream errStream;
    VTNFirmwareUpdater updater;
    std::shared_ptr<VTNSimController> controller;
    QString serial;
};

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void updatesAndWaitsForTheReturn()
    {
        Rig rig;
        // Ok requires the whole round trip: the loader appears, takes the file, and the controller
        // returns in HID mode with the new release.
        QCOMPARE(rig.updater.run(rig.serial, goodFile()), int(VTNFirmwareUpdater::Ok));
        QVERIFY2(rig.err.isEmpty(), qPrintable(rig.err));
        QVERIFY(rig.out.contains(QLatin1String("Download 0%\n")));
        QVERIFY(rig.out.contains(QLatin1String("Download 100%\n")));
        QVERIFY(rig.out.endsWith(QStringLiteral("Controller %1 now runs firmware 1.066.\n").arg(rig.serial)));
        QVERIFY(rig.bus->isInHidMode(rig.serial));
    }

    void badFileLeavesTheControllerAlone_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QByteArray crc = goodFile();
        // Byte 500 lies in the firmware, so only the suffix CRC can reveal the flipped bit.
        crc[500] = char(crc[500] ^ 0x10);
        QTest::newRow("CRC") << crc << "DFU suffix CRC does not match";
        // The file names product 32 while the controller is product 2, and the message is expected
        // to name the file's product.
        QTest::newRow("other product") << withSuffix(firmware(1, 100), 1, 32, VTNProducts::vendorId())
                                       << "for product 32";
        QTest::newRow("empty") << QByteArray() << "empty";
    }

    void badFileLeavesTheControllerAlone()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        Rig rig;
        QCOMPARE(rig.updater.run(rig.serial, file), int(VTNFirmwareUpdater::IoError));
        QVERIFY2(rig.err.contains(message), qPrintable(rig.err));
        // A reset count of 0 shows the file was refused before any restart into the loader.
        QCOMPARE(rig.controller->resetCount(), 0);
        QVERIFY(rig.bus->isInHidMode(rig.serial));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString serial = VTNSimControllerConfig::makeSerial(2, 0);
        // A usage error exits with 2 and an unreadable file with 74; both print a message to err.
        QTest::newRow("missing file argument") << QStringList{"--simulate", "2", "update-firmware", serial} << 2
                                               << "Wrong use of \"update-firmware\"";
        QTest::newRow("unreadable file") << QStringList{"--simulate", "2", "update-firmware", serial, "/nonexistent/fw.dfu"}
                                         << 74 << "Cannot read /nonexistent/fw.dfu";
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        QCOMPARE(VTNCli::run(QStringList{QStringLiteral("vortane-lintra-cli")} + args, outStream, errStream), code);
        errStream.flush();
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    void testFirmwareFiles_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("version"); // the controller's after the update
        QTest::newRow("plain DFU") << QStringList{"--release", "2.031"} << 0 << "a plain DFU firmware file"
                                   << "2.031";
        QTest::newRow("DfuSe") << QStringList{"--release", "2.040", "--dfuse", "--product", "2"} << 0
                               << "a DfuSe firmware file" << "2.040";
        QTest::newRow("no release") << QStringList{"--dfuse"} << 2 << "needs --release VERSION" << "";
        QTest::newRow("loader product") << QStringList{"--release", "2.031", "--product", "3"} << 2
                                        << "not a controller product in HID mode" << "";
        QTest::newRow("unwritable") << QStringList{"--release", "2.031", "/nonexistent/dir/fw"} << 74
                                    << "Cannot write /nonexistent/dir/fw" << "";
    }

    // "make-test-firmware" writes files that the virtual controllers take.
    void testFirmwareFiles()
    {
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, version);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.vofk2"));
        // Rows whose last option is a path starting with '/' keep it; every other row writes into
        // the temporary directory.
        if (!options.last().startsWith('/'))
            options << path;
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        QCOMPARE(VTNCli::run(QStringList{"vortane-lintra-cli", "make-test-firmware"} + options, outStream, errStream),
                 code);
        outStream.flush();
        errStream.flush();
        // On success the description goes to out, on failure the error goes to err.
        QVERIFY2((code == 0 ? out : err).contains(message), qPrintable(out + err));
        if (code != 0)
            return;
        Rig rig;
        // The file just written is used for a full update, and the controller must then report the
        // release given with --release.
        QCOMPARE(rig.updater.run(rig.serial, path), int(VTNFirmwareUpdater::Ok));
        QVERIFY2(rig.out.endsWith(QStringLiteral("now runs firmware %1.\n").arg(version)), qPrintable(rig.out));
    }

    void failuresEndWithAMessage()
    {
        // No such controller, a loader that never appears, a failed download.
        Rig rig;
        // The serial has the usual form but belongs to no simulated controller.
        QCOMPARE(rig.updater.run(QStringLiteral("022000000999"), goodFile()), int(VTNFirmwareUpdater::IoError));
        QVERIFY(rig.err.contains(QLatin1String("No controller with serial 022000000999")));

        rig.err.clear();
        // A ten-minute restart delay is longer than the updater waits for the loader, so it gives
        // up. Advancing the clock by the same time then lets the controller arrive in DFU mode.
        rig.bus->setRestartDelay(10 * 60 * 1000);
        QCOMPARE(rig.updater.run(rig.serial, goodFile()), int(VTNFirmwareUpdater::IoError));
        QVERIFY2(rig.err.contains(QLatin1String("did not appear in its firmware loader")), qPrintable(rig.err));
        rig.clock.advance(10 * 60 * 1000);
        QCoreApplication::processEvents();
        QVERIFY(rig.bus->isInDfuMode(rig.serial));

        rig.err.clear();
        // This run starts with the controller already in its loader, and a stall makes the
        // download fail.
        rig.loader()->setFault(VTNSimDfuFault::Stall, 1);
        QCOMPARE(rig.updater.run(rig.serial, goodFile()), int(VTNFirmwareUpdater::IoError));
        QVERIFY2(rig.err.contains(QStringLiteral("Firmware update of %1 failed").arg(rig.serial)), qPrintable(rig.err));

        // From the loader, a good download brings it back.
        rig.err.clear();
        // The restart delay drops to one second for the last run.
        rig.bus->setRestartDelay(1000);
        QCOMPARE(rig.updater.run(rig.serial, goodFile()), int(VTNFirmwareUpdater::Ok));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
