// Firmware downloads through the USB seam to the simulated loader: plain DFU
// and DfuSe loaders, the controller's return with the new firmware, faults of
// the loader and of the cable, and the rules around a running download.
#include "dfu/vtndfudownloader.h"
#include "dfu/vtndfuprotocol.h"
#include "dfu/vtnfirmwarefile.h"
#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtndeviceopener.h"
#include "vtnfirmwarewriter.h"
#include "vtnmanualclock.h"
#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"
#include "vtntextreport.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace VTNFirmwareWriter;

namespace {

constexpr quint32 kBase = 0x08000000;
constexpr quint16 kNewRelease = 0x0142;

// Loader variants the tests pick from. Each one maps to a loader configuration in loaderConfig,
// and the data-driven tests use the enum as a column value.
enum class Loader { Plain, PlainTolerant, DfuSe, Short7, OnRequest };

// Starts from the simulator's default configuration and changes only what each variant needs.
// DfuSe changes nothing, so every field the tests rely on for it, such as transfer size and poll
// times, comes from those defaults.
VTNSimDfuLoaderConfig loaderConfig(Loader kind)
{
    VTNSimDfuLoaderConfig c;
    switch (kind) {
    // The only variant with an explicit 1024-byte transfer size. A 5000-byte file therefore takes
    // ceil(5000 / 1024) = 5 blocks here, against 3 for the variants that keep the default.
    case Loader::Plain:
        c.dfuVersion = 0x0110;
        c.transferSize = 1024;
        break;
    case Loader::PlainTolerant:
        // Stays in its loader after manifestation, so it can be read back.
        c.dfuVersion = 0x0110;
        c.attributes = 0x07;
        break;
    case Loader::Short7:
        c.dfuVersion = 0x0110;
        c.descriptor = VTNSimDfuLoaderConfig::Descriptor::Short;
        break;
    // Sets no dfuVersion, unlike the plain variants, so it keeps the default version along with
    // the descriptor served on request.
    case Loader::OnRequest:
        c.descriptor = VTNSimDfuLoaderConfig::Descriptor::OnRequest;
        break;
    case Loader::DfuSe:
        break;
    }
    return c;
}

// Builds a plain image with a suffix for product 2, the product every Rig controller is built for.
// The other-product and other-vendor rows below change exactly these arguments to get a mismatch.
QByteArray plainFile(int size = 5000, quint16 release = kNewRelease)
{
    return withSuffix(firmware(release, size), release, 2, VTNProducts::vendorId());
}

// Wraps the given targets (alternate setting, then address and data elements) in a DfuSe container
// with the same kind of suffix as plainFile.
QByteArray dfuseFile(const QList<Target>& targets, quint16 release = kNewRelease)
{
    return withSuffix(dfuseImage(targets), release, 2, VTNProducts::vendorId(), 0x011A);
}

// One element of the given size at the flash base for setting 0: the usual DfuSe file of these
// tests.
QByteArray dfuseFile(int size = 5000)
{
    return dfuseFile({{0, {{kBase, firmware(kNewRelease, size)}}}});
}

// One controller of product 2 in its loader and the device object for it.
struct Rig
{
    // The bus takes the clock's address, so clock must be declared before bus (it is) for it to be
    // constructed first.
    explicit Rig(Loader kind = Loader::DfuSe)
        : bus({VTNSimControllerConfig::forProduct(2)}, &clock)
    {
        controller = bus.controllers().first();
        serial = controller->serialNumber();
        // Sends the same reset-to-loader feature report as reenterLoader, then advances the clock
        // by the bus's restart delay so the controller reappears as its loader before the loader
        // is looked up by serial.
        VTNTextReport::Buffer report;
        VTNTextReport::fill(report, QByteArray("dreset"), QByteArray("dfu"));
        controller->setFeature(report.data(), report.size());
        clock.advance(bus.restartDelay());
        loader = static_cast<VTNSimUsbBackend&>(bus.usb()).loader(serial);
        // The configuration is set before the device object exists, so the device's first contact
        // with the loader already sees the chosen variant.
        loader->setConfig(loaderConfig(kind));
        device = makeDevice();
    }

    // Creates a fresh DFU device for the Rig's serial at the simulated path and passes in the
    // controller's current release. It gives the device the bus's USB backend and the manual
    // clock, so every transfer and wait goes through the simulation.
    std::unique_ptr<VTNDeviceDFU> makeDevice()
    {
        auto d = VTNDeviceOpener::createDfu(VTNSimUsbBackend::devicePath(serial), serial, 3,
                                            controller->firmwareRelease());
        d->setUsbAccess(&bus.usb(), &clock);
        return d;
    }

    // Lets the controller start its new firmware and come back in HID mode.
    void settle()
    {
        // Delivers queued signals from the finished download before the clock moves, then gives
        // the controller one restart delay to leave its loader.
        QCoreApplication::processEvents();
        clock.advance(bus.restartDelay());
    }

    // Sends the same reset-to-loader report as the constructor and replaces the device. The old
    // device object is destroyed when the unique_ptr is reassigned.
    void reenterLoader()
    {
        VTNTextReport::Buffer report;
        VTNTextReport::fill(report, QByteArray("dreset"), QByteArray("dfu"));
        controller->setFeature(report.data(), report.size());
        clock.advance(bus.restartDelay());
        device = makeDevice();
    }

    // Translates an absolute address into an offset in the loader's flash copy. For example, kBase
    // + 1024 with size 8 reads bytes 1024 to 1031. QByteArray::mid returns fewer bytes if the
    // range runs past the end.
    QByteArray flashAt(quint32 address, int size) const
    {
        return loader->flash().mid(int(address - kBase), size);
    }

    // Members are destroyed in reverse order, so device goes first, while the bus and clock it
    // uses still exist.
    VTNManualClock clock;
    VTNSimBus bus;
    std::shared_ptr<VTNSimController> controller;
    std::shared_ptr<VTNSimDfuLoader> loader;
    QString serial;
    std::unique_ptr<VTNDeviceDFU> device;
};

// A controller that shows a DFU run-time interface first and its loader
// (the simulated one) after a detach, next to a loader of another maker and
// one of ours without a serial.
class RuntimeUsb : public VTNUsbBackend
{
public:
    // Wraps the simulated backend and adds three fake devices that share one descriptor: a
    // run-time interface carrying the Rig's serial, a loader of another vendor, and a loader of
    // this vendor without a serial. The downloader has to detach the first, skip the second and
    // not mistake the third for the target.
    RuntimeUsb(VTNUsbBackend& sim, const QString& serial)
        : m_sim(sim)
        , m_serial(serial)
    {
    }

    // Set by a Detach request on the run-time connection. It switches enumerate from the run-time
    // entry to the simulated loader.
    bool detached = false;
    // When false, the loader never shows up after the detach, which tests that waiting for it is
    // bounded.
    bool loaderReturns = true;
    int resets = 0;
    QStringList opened;

    // Before the detach, the list holds the run-time device. After it, the list holds whatever the
    // simulated backend enumerates, or nothing if loaderReturns is false. The foreign and
    // serial-less loaders are listed in both cases.
    QList<VTNUsbDeviceInfo> enumerate() override
    {
        QList<VTNUsbDeviceInfo> list;
        if (!detached)
            list << device(QStringLiteral("runtime"), VTNProducts::vendorId(), 2, VTNDfu::kRuntimeProtocol);
        else if (loaderReturns)
            list << m_sim.enumerate();
        list << device(QStringLiteral("foreign"), 0x1234, 3, VTNDfu::kDfuModeProtocol)
             << device(QStringLiteral("blank"), VTNProducts::vendorId(), 3, VTNDfu::kDfuModeProtocol);
        return list;
    }

    // Records every path so the test can prove the foreign loader is never opened. The runtime and
    // blank paths get fake connections (blank with an empty serial); all others go to the
    // simulated backend.
    VTNUsbOpenResult open(const QString& path) override
    {
        opened << path;
        if (path == QLatin1String("runtime") || path == QLatin1String("blank")) {
            VTNUsbOpenResult r;
            r.connection = std::make_unique<Connection>(this, path == QLatin1String("runtime") ? m_serial : QString());
            return r;
        }
        return m_sim.open(path);
    }

private:
    // Fake connection for the two non-simulated entries. It answers only what the detach path
    // needs and reports success for interface housekeeping.
    class Connection : public VTNUsbConnection
    {
    public:
        Connection(RuntimeUsb* usb, const QString& serial)
            : m_usb(usb)
            , m_serial(serial)
        {
        }
        // Index 3 matches the serialNumberIndex set in device(), so the serial read through the
        // descriptor is the one passed in: the Rig's serial for runtime, empty for blank.
        QString stringDescriptor(quint8 index) override { return index == 3 ? m_serial : QString(); }
        int claimInterface(int) override { return 0; }
        int releaseInterface(int) override { return 0; }
        int setAlternateSetting(int, int) override { return 0; }
        int controlTransfer(quint8 type, quint8 request, quint16, quint16, std::uint8_t*, quint16, unsigned) override
        {
            // Only an outgoing Detach succeeds. Every other request, status reads included, fails
            // with a pipe error.
            if (type == VTNDfu::kRequestOut && request == VTNDfu::Detach) {
                m_usb->detached = true;
                return 0;
            }
            return int(VTNUsbError::Pipe); // no status in run-time mode
        }
        // Counts resets, which the detach test expects to be exactly one. It reports not-found, as
        // a device that has already dropped off the bus after detaching would.
        int resetDevice() override
        {
            ++m_usb->resets;
            return int(VTNUsbError::NotFound); // already gone
        }
        void close() override {}

    private:
        RuntimeUsb* m_usb;
        QString m_serial;
    };

    // Builds one enumeration entry with a single DFU-class interface whose protocol marks run-time
    // or loader mode. The extra bytes are the interface's functional descriptor, the same for all
    // three devices.
    static VTNUsbDeviceInfo device(const QString& path, quint16 vendor, quint16 product, quint8 protocol)
    {
        VTNUsbDeviceInfo info;
        info.path = path;
        info.vendorId = vendor;
        info.productId = product;
        info.serialNumberIndex = 3;
        info.maxPacketSize0 = 64;
        VTNUsbInterfaceInfo i;
        i.interfaceClass = VTNDfu::kDfuClass;
        i.interfaceSubClass = VTNDfu::kDfuSubClass;
        i.interfaceProtocol = protocol;
        const char descriptor[] = {9, 0x21, 0x03, char(0xE8), 3, 0, 4, 0x1A, 0x01};
        i.extra = QByteArray(descriptor, 9);
        info.interfaces << i;
        return info;
    }

    VTNUsbBackend& m_sim;
    QString m_serial;
};

} // namespace

// Registers the enum types with the meta-type system so they can serve as QTest data columns and
// be read with QFETCH.
Q_DECLARE_METATYPE(Loader)
Q_DECLARE_METATYPE(VTNSimDfuFault)

class TestDfuDownload : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the loader variant, the file kind and the number of data blocks the loader
    // should receive for 5000 bytes.
    void download_data()
    {
        QTest::addColumn<Loader>("loader");
        QTest::addColumn<bool>("dfuseFile");
        QTest::addColumn<int>("blocks");
        QTest::newRow("plain file, plain loader") << Loader::Plain << false << 5;       // 5000 / 1024
        QTest::newRow("manifestation-tolerant loader") << Loader::PlainTolerant << false << 3;
        QTest::newRow("DfuSe file, DfuSe loader") << Loader::DfuSe << true << 3;        // 5000 / 2048
        QTest::newRow("plain file, DfuSe loader") << Loader::DfuSe << false << 3;
        QTest::newRow("7-byte descriptor") << Loader::Short7 << false << 3;
        QTest::newRow("descriptor on request") << Loader::OnRequest << true << 3;
    }

    // Checks one full download end to end: the result, the block count and the written flash, then
    // the progress signals and the controller's return with the new release.
    void download()
    {
        QFETCH(Loader, loader);
        QFETCH(bool, dfuseFile);
        QFETCH(int, blocks);
        Rig rig(loader);
        QSignalSpy progress(rig.device.get(), &VTNDeviceDFU::uploadProgress);
        QSignalSpy finished(rig.device.get(), &VTNDeviceDFU::uploadFinish);
        // The bool column shadows the function of the same name, so the global scope qualifier is
        // needed to call the file builder.
        const QByteArray file = dfuseFile ? ::dfuseFile(5000) : plainFile(5000);

        QCOMPARE(rig.device->uploadFirmware(file, false), VTNDeviceDFU::Success);
        QVERIFY2(rig.device->uploadError().isEmpty(), qPrintable(rig.device->uploadError()));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rig.loader->dataBlocks(), blocks);
        QCOMPARE(rig.flashAt(kBase, 5000), firmware(kNewRelease, 5000));
        // The 100 bytes past the image must still read 0xFF, so nothing was written beyond the
        // file's end.
        QVERIFY(rig.flashAt(kBase + 5000, 100) == QByteArray(100, char(0xFF)));

        // Progress: rising to 1, at most one signal per block.
        QVERIFY(progress.size() <= blocks);
        QVERIFY(progress.first().first().toFloat() > 0.0f);
        QCOMPARE(progress.last().first().toFloat(), 1.0f);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first().toFloat() > progress[i - 1].first().toFloat());

        // The controller starts the new firmware and reports its version.
        rig.settle();
        QVERIFY(rig.bus.isInHidMode(rig.serial));
        QCOMPARE(rig.controller->firmwareRelease(), kNewRelease);
    }

    void progressOfTheFirstBlock()
    {
        // 4096 bytes in blocks of 1024: a quarter after the first block.
        Rig rig(Loader::Plain);
        QSignalSpy progress(rig.device.get(), &VTNDeviceDFU::uploadProgress);
        QCOMPARE(rig.device->uploadFirmware(plainFile(4096), false), VTNDeviceDFU::Success);
        // 4096 / 1024 = 4 blocks. This checks one progress signal per block and 1/4 = 0.25 after
        // the first.
        QCOMPARE(progress.size(), 4);
        QCOMPARE(progress[0].first().toFloat(), 0.25f);
    }

    void waitsTheLoadersPollTime()
    {
        // Each block and each erase waits the time the loader asks for, on
        // the injectable clock.
        Rig rig(Loader::DfuSe);
        // Drops the sleeps recorded while Rig put the controller into its loader, so only the
        // download's waits are counted.
        rig.clock.clearSleeps();
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(6144), false), VTNDeviceDFU::Success);
        const QList<int> sleeps = rig.clock.sleeps();
        // 6144 bytes in 2048-byte pages make 3 erases. With the default configuration, each erase
        // is expected to wait 20 ms and each written block 5 ms.
        QCOMPARE(sleeps.count(20), 3);  // three page erases
        QVERIFY(sleeps.count(5) >= 3);  // three blocks, and the address commands
        // A poll time of zero would mean the loader's requested wait was not read.
        QVERIFY(!sleeps.contains(0));
    }

    void chunkAcrossAPageBoundary()
    {
        // The header at the base, then 4096 bytes from base + 1024: the first
        // chunk runs into the second page, the next one into the third. No
        // page is erased twice: the header survives.
        Rig rig(Loader::DfuSe);
        const QByteArray header = firmware(kNewRelease, 8);
        const QByteArray body(4096, 'x');
        QCOMPARE(rig.device->uploadFirmware(dfuseFile({{0, {{kBase, header}, {kBase + 1024, body}}}}), false),
                 VTNDeviceDFU::Success);
        // Page erases happen in order at base, +2048 and +4096. Base is erased once, for the
        // header, and the first body chunk starting in that same page does not erase it again.
        QCOMPARE(rig.loader->erasedPages(), (QList<quint32>{kBase, kBase + 2048, kBase + 4096}));
        QCOMPARE(rig.flashAt(kBase, 8), header);
        QCOMPARE(rig.flashAt(kBase + 1024, 4096), body);
    }

    void sameImageTwice_data()
    {
        QTest::addColumn<Loader>("loader");
        QTest::newRow("DfuSe") << Loader::DfuSe;
        QTest::newRow("plain") << Loader::Plain;
    }

    void sameImageTwice()
    {
        // The second download erases again: what was erased belongs to one
        // download only.
        QFETCH(Loader, loader);
        Rig rig(loader);
        // Both files are 6000 bytes, three pages and three blocks, so the second run repeats every
        // erase of the first.
        const QByteArray file = loader == Loader::DfuSe ? dfuseFile(6000) : plainFile(6000);
        QCOMPARE(rig.device->uploadFirmware(file, false), VTNDeviceDFU::Success);
        rig.settle();
        QVERIFY(rig.bus.isInHidMode(rig.serial));
        rig.reenterLoader();
        QCOMPARE(rig.device->uploadFirmware(file, false), VTNDeviceDFU::Success);
        rig.settle();
        QVERIFY(rig.bus.isInHidMode(rig.serial));
        QCOMPARE(rig.controller->firmwareRelease(), kNewRelease);
    }

    // Leaves the loader in the middle of a transfer on a separate connection, then expects a
    // normal download to recover from that state.
    void startsFromAnUnfinishedTransfer()
    {
        // A loader left in dfuDNLOAD-IDLE by an earlier host is aborted first.
        Rig rig(Loader::Plain);
        VTNUsbOpenResult opened = rig.bus.usb().open(VTNSimUsbBackend::devicePath(rig.serial));
        QVERIFY(opened.connection);
        std::uint8_t block[16] = {};
        std::uint8_t status[6] = {};
        // Sends one 16-byte block directly as a class request to the interface. The call must
        // return the full length.
        QCOMPARE(opened.connection->controlTransfer(0x21, VTNDfu::Download, 0, 0, block, 16, 1000), 16);
        opened.connection->controlTransfer(0xA1, VTNDfu::GetStatus, 0, 0, status, 6, 1000);
        // The first status read starts the block's busy time. Advancing the clock by 100 ms lets
        // the second read find the loader idle and waiting for more blocks.
        rig.clock.advance(100);
        opened.connection->controlTransfer(0xA1, VTNDfu::GetStatus, 0, 0, status, 6, 1000);
        QCOMPARE(rig.loader->state(), int(VTNDfu::DnloadIdle));
        // The connection is closed before the device opens its own, so the download does not share
        // the USB handle with this one.
        opened.connection->close();
        QCOMPARE(rig.device->uploadFirmware(plainFile(), false), VTNDeviceDFU::Success);
    }

    void faults_data()
    {
        QTest::addColumn<Loader>("loader");
        QTest::addColumn<VTNSimDfuFault>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const int failed = VTNDeviceDFU::DownloadFailed;
        const int lost = VTNDeviceDFU::DeviceLost;
        // Every cable and protocol fault is run against both the plain and the DfuSe loader. The
        // expected message fragment tells the causes apart.
        for (Loader loader : {Loader::Plain, Loader::DfuSe}) {
            const char* name = loader == Loader::Plain ? "plain" : "DfuSe";
            QTest::addRow("%s: stall", name) << loader << VTNSimDfuFault::Stall << failed << "refused";
            QTest::addRow("%s: stuck busy", name) << loader << VTNSimDfuFault::StuckBusy << failed << "busy";
            QTest::addRow("%s: short status", name) << loader << VTNSimDfuFault::ShortStatus << failed << "incomplete";
            QTest::addRow("%s: unplugged", name) << loader << VTNSimDfuFault::Unplug << lost << "gone";
            QTest::addRow("%s: reset in manifestation", name)
                << loader << VTNSimDfuFault::ResetInManifestation << lost << "after the download";
        }
        // A block written wrong without complaint is caught by reading back.
        QTest::newRow("DfuSe: corrupted block") << Loader::DfuSe << VTNSimDfuFault::Corrupt << failed << "differs";
        QTest::newRow("tolerant plain: corrupted block")
            << Loader::PlainTolerant << VTNSimDfuFault::Corrupt << failed << "differs";
    }

    void faults()
    {
        QFETCH(Loader, loader);
        QFETCH(VTNSimDfuFault, fault);
        QFETCH(int, status);
        QFETCH(QString, message);
        Rig rig(loader);
        // Arms one fault in the loader before the download.
        rig.loader->setFault(fault, 1);
        QSignalSpy finished(rig.device.get(), &VTNDeviceDFU::uploadFinish);
        const QByteArray file = loader == Loader::DfuSe ? dfuseFile(5000) : plainFile(5000);
        // Every fault must still produce exactly one finish signal and an error containing the
        // row's fragment.
        QCOMPARE(int(rig.device->uploadFirmware(file, false)), status);
        QCOMPARE(finished.size(), 1);
        QVERIFY2(rig.device->uploadError().contains(message), qPrintable(rig.device->uploadError()));
        // Never reported as installed: the controller does not come back with it.
        rig.settle();
        QVERIFY(!rig.bus.isInHidMode(rig.serial));
        QVERIFY(rig.controller->firmwareRelease() != kNewRelease);
    }

    void badFileNeverReachesTheLoader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("status");
        QByteArray crc = dfuseFile(5000);
        // Flips one bit inside the image, so the file's CRC no longer matches.
        crc[300] = char(crc[300] ^ 0x40);
        QTest::newRow("CRC") << crc << int(VTNDeviceDFU::DownloadFailed);
        QTest::newRow("other product")
            << withSuffix(firmware(1, 100), 1, 4, VTNProducts::vendorId()) << int(VTNDeviceDFU::ProductMismatch);
        QTest::newRow("other vendor") << withSuffix(firmware(1, 100), 1, 2, 0x1234) << int(VTNDeviceDFU::VendorMismatch);
        // The second element runs from 127 KiB to 129 KiB above the base, which this row expects
        // to lie past the loader's flash.
        QTest::newRow("beyond the flash")
            << dfuseFile({{0, {{kBase, firmware(1, 8)}, {kBase + 127 * 1024, QByteArray(2048, 'x')}}}})
            << int(VTNDeviceDFU::DownloadFailed);
        // The only image is for setting 1, so setting 0 gets nothing to write.
        QTest::newRow("nothing for setting 0") << dfuseFile({{1, {{kBase, firmware(1, 64)}}}})
                                               << int(VTNDeviceDFU::DownloadFailed);
    }

    void badFileNeverReachesTheLoader()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, status);
        Rig rig(Loader::DfuSe);
        // Each of these files must be rejected before any erase, block or flash change. The
        // snapshot proves flash is untouched byte for byte.
        const QByteArray before = rig.loader->flash();
        QCOMPARE(int(rig.device->uploadFirmware(file, false)), status);
        QVERIFY(!rig.device->uploadError().isEmpty());
        QCOMPARE(rig.loader->erasedPages(), QList<quint32>());
        QCOMPARE(rig.loader->dataBlocks(), 0);
        QCOMPARE(rig.loader->flash(), before);
    }

    void dfuseFileForAPlainLoader()
    {
        Rig rig(Loader::Plain);
        // The file is refused before any block is sent, and the error names the file format.
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(), false), VTNDeviceDFU::DownloadFailed);
        QVERIFY(rig.device->uploadError().contains(QLatin1String("DfuSe")));
        QCOMPARE(rig.loader->dataBlocks(), 0);
    }

    void loaderWithoutTransferSize()
    {
        Rig rig(Loader::DfuSe);
        VTNSimDfuLoaderConfig c = rig.loader->config();
        c.transferSize = 0;
        rig.loader->setConfig(c);
        // A loader that reports a transfer size of 0 gets its own status, not a download attempt.
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(), false), VTNDeviceDFU::NoTransferSize);
    }

    void onlyTheLoaderWithTheSerial()
    {
        Rig rig(Loader::DfuSe);
        // A device for a serial that no simulated loader carries, on the same backend. The error
        // must name the serial it looked for, and the real loader receives nothing.
        auto other = VTNDeviceOpener::createDfu(QStringLiteral("sim:usb/x"), QStringLiteral("022000000999"), 3, 1);
        other->setUsbAccess(&rig.bus.usb(), &rig.clock);
        QCOMPARE(other->uploadFirmware(dfuseFile(), false), VTNDeviceDFU::DownloadFailed);
        QVERIFY(other->uploadError().contains(QLatin1String("022000000999")));
        QCOMPARE(rig.loader->dataBlocks(), 0);
    }

    void asyncResultOnceAndOneAtATime()
    {
        Rig rig(Loader::DfuSe);
        VTNSimDfuLoaderConfig c = rig.loader->config();
        // Zero poll times keep the worker thread from sleeping on the manual clock, which nothing
        // advances during these threaded runs.
        c.writePollTimeout = c.erasePollTimeout = c.manifestPollTimeout = 0;
        rig.loader->setConfig(c);
        // The first download is held at its first transfer until the others
        // have been refused, however the threads are scheduled.
        QSemaphore started;
        QSemaphore proceed;
        std::atomic<bool> held{false};
        // The handler runs on every transfer. exchange lets only the first one through this block,
        // so just that transfer signals the test and waits. Every later transfer passes straight
        // through.
        rig.loader->setTransferHandler([&] {
            if (held.exchange(true))
                return;
            started.release();
            proceed.acquire();
        });
        QSignalSpy finished(rig.device.get(), &VTNDeviceDFU::uploadFinish);
        QSignalSpy progress(rig.device.get(), &VTNDeviceDFU::uploadProgress);
        // true asks for an asynchronous run. Started means the result arrives later through
        // uploadFinish.
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(20000), true), VTNDeviceDFU::Started);
        QVERIFY(started.tryAcquire(1, 10000));
        // A second download, to this controller or another, waits its turn.
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(), true), VTNDeviceDFU::DownloadFailed);
        auto other = rig.makeDevice();
        QCOMPARE(other->uploadFirmware(dfuseFile(), false), VTNDeviceDFU::DownloadFailed);
        proceed.release();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toInt(), int(VTNDeviceDFU::Success));
        // Gives any late queued finish signal a chance to arrive before checking that only one was
        // emitted.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(progress.last().first().toFloat(), 1.0f);
        QVERIFY(!rig.device->isUploading());
    }

    void unplugDuringAsyncDownload()
    {
        Rig rig(Loader::DfuSe);
        VTNSimDfuLoaderConfig c = rig.loader->config();
        c.writePollTimeout = c.erasePollTimeout = c.manifestPollTimeout = 0;
        rig.loader->setConfig(c);
        // Arms the unplug fault on the loader before the asynchronous run. The asynchronous result
        // must then report the device as lost and leave an error text.
        rig.loader->setFault(VTNSimDfuFault::Unplug, 3);
        QSignalSpy finished(rig.device.get(), &VTNDeviceDFU::uploadFinish);
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(20000), true), VTNDeviceDFU::Started);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toInt(), int(VTNDeviceDFU::DeviceLost));
        QVERIFY(!rig.device->uploadError().isEmpty());
    }

    void deviceDestroyedDuringDownload()
    {
        // The manager drops the device when its controller goes: the
        // download is stopped and waited for, never torn down while running.
        Rig rig(Loader::DfuSe);
        VTNSimDfuLoaderConfig c = rig.loader->config();
        c.writePollTimeout = c.erasePollTimeout = c.manifestPollTimeout = 0;
        rig.loader->setConfig(c);
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(100000), true), VTNDeviceDFU::Started);
        // The spy is attached after the start. This is possible only because the download is held
        // up by the zero-delay configuration no less than by its 100000-byte size.
        QSignalSpy finished(rig.device.get(), &VTNDeviceDFU::uploadFinish);
        // Destroying the device must stop and join the worker. The finish count is checked
        // immediately afterward, without any event processing.
        rig.device.reset();
        // The result still comes, once (a failure unless the download won
        // the race).
        QCOMPARE(finished.size(), 1);
        // The slot is free again.
        rig.reenterLoader();
        // A new download succeeding shows that the one-at-a-time slot was released by the
        // destroyed device.
        rig.device = rig.makeDevice();
        QCOMPARE(rig.device->uploadFirmware(dfuseFile(), false), VTNDeviceDFU::Success);
    }

    void massEraseAndUnprotect()
    {
        Rig rig(Loader::DfuSe);
        // Data left by an earlier firmware, far above the new image. Only a mass erase clears it.
        rig.loader->fillFlash(kBase + 100 * 1024, QByteArray(16, 'o')); // an old firmware's data
        VTNDfuDownloader engine(rig.bus.usb(), &rig.clock, VTNProducts::vendorId());
        engine.setDfuSeOptions({true, false});
        // Uses the download engine directly, without a device object, with the DfuSe option that
        // selects a mass erase. No single page is then erased.
        const VTNFirmwareResult r = engine.run(VTNFirmwareFile::parse(dfuseFile(5000)), rig.serial);
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(rig.loader->massErases(), 1);
        QCOMPARE(rig.loader->erasedPages(), QList<quint32>());
        QCOMPARE(rig.flashAt(kBase + 100 * 1024, 16), QByteArray(16, char(0xFF)));
        QCOMPARE(rig.flashAt(kBase, 5000), firmware(kNewRelease, 5000));

        rig.settle();
        rig.reenterLoader();
        VTNDfuDownloader unprotect(rig.bus.usb(), &rig.clock, VTNProducts::vendorId());
        // The other option. This run must fail with a read-protection message, and the start of
        // flash must read back as erased.
        unprotect.setDfuSeOptions({false, true});
        const VTNFirmwareResult u = unprotect.run(VTNFirmwareFile::parse(dfuseFile(5000)), rig.serial);
        QVERIFY(!u.ok());
        QVERIFY(u.message.contains(QLatin1String("read protection")));
        QCOMPARE(rig.loader->dataBlocks(), 3);
        QCOMPARE(rig.flashAt(kBase, 8), QByteArray(8, char(0xFF)));
    }

    void runtimeInterfaceIsDetached_data()
    {
        QTest::addColumn<bool>("loaderReturns");
        QTest::newRow("loader appears") << true;
        QTest::newRow("loader never appears") << false;
    }

    void runtimeInterfaceIsDetached()
    {
        QFETCH(bool, loaderReturns);
        Rig rig(Loader::DfuSe);
        // The wrapper shows the run-time interface first. The engine must detach it, reset it
        // once, and then find the simulated loader by serial.
        RuntimeUsb usb(rig.bus.usb(), rig.serial);
        usb.loaderReturns = loaderReturns;
        VTNDfuDownloader engine(usb, &rig.clock, VTNProducts::vendorId());
        // The start time on the manual clock lets the test measure how long the engine waited for
        // the loader.
        const qint64 start = rig.clock.msecsSinceEpoch();
        const VTNFirmwareResult r = engine.run(VTNFirmwareFile::parse(dfuseFile(3000)), rig.serial);
        QVERIFY(usb.detached);
        QCOMPARE(usb.resets, 1);
        // Another maker's loader is never opened.
        QVERIFY(!usb.opened.contains(QLatin1String("foreign")));
        if (loaderReturns) {
            QVERIFY2(r.ok(), qPrintable(r.message));
            QCOMPARE(rig.flashAt(kBase, 3000), firmware(kNewRelease, 3000));
        } else {
            QCOMPARE(r.status, VTNDeviceDFU::DeviceLost);
            QVERIFY(r.message.contains(QLatin1String("did not come back")));
            // Bounded: ten seconds of the clock.
            QVERIFY(rig.clock.msecsSinceEpoch() - start <= 11000);
        }
    }

    void throughTheDeviceManager()
    {
        // The manager's loader device downloads on its thread; the result
        // arrives once, then the controller returns in HID mode.
        VTNManualClock clock;
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)},
                                               &clock);
        const QString serial = bus->controllers().first()->serialNumber();
        // The manager shares the bus and finds devices through it. After a reboot request and one
        // restart delay, it has replaced the HID device for the serial with a DFU one.
        VTNDeviceManager manager(true, bus);
        manager.start();
        auto* hid = qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(serial));
        QVERIFY(hid);
        QVERIFY(hid->reboot(true));
        clock.advance(bus->restartDelay());
        // QPointer, because the manager owns the device and may delete it once the controller
        // leaves its loader.
        QPointer<VTNDeviceDFU> loader = qobject_cast<VTNDeviceDFU*>(manager.findDeviceBySerial(serial));
        QVERIFY(loader);
        auto simLoader = static_cast<VTNSimUsbBackend&>(bus->usb()).loader(serial);
        VTNSimDfuLoaderConfig c = simLoader->config();
        c.writePollTimeout = c.erasePollTimeout = c.manifestPollTimeout = 0;
        simLoader->setConfig(c);

        QSignalSpy finished(loader.data(), &VTNDeviceDFU::uploadFinish);
        QCOMPARE(loader->uploadFirmware(dfuseFile(9000), true), VTNDeviceDFU::Started);
        // The result is emitted from the download thread and reaches the spy through the event
        // loop, which QTRY_COMPARE keeps spinning.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(VTNDeviceDFU::Success));
        // The restart delay brings the controller back. The manager must then list an HID device
        // for the serial that reports the new version.
        clock.advance(bus->restartDelay());
        QTRY_VERIFY(qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(serial)));
        QCOMPARE(manager.findDeviceBySerial(serial)->version(), QStringLiteral("1.066"));
        QCOMPARE(finished.size(), 1);
    }

    void firmwareVersionKeptInTheStateDirectory()
    {
        // The directory outlives the first bus, which is destroyed at the end of the inner scope
        // after its download.
        QTemporaryDir dir;
        {
            Rig rig(Loader::DfuSe);
            rig.bus.setStateDirectory(dir.path());
            QCOMPARE(rig.device->uploadFirmware(dfuseFile(), false), VTNDeviceDFU::Success);
            rig.settle();
        }
        VTNManualClock clock;
        // A second bus with no controllers but the same state directory. A plugged product-2
        // controller must start with the release and version string written by the first bus's
        // download.
        VTNSimBus bus({}, &clock);
        bus.setStateDirectory(dir.path());
        auto controller = bus.plug(VTNSimControllerConfig::forProduct(2));
        QVERIFY(controller);
        QCOMPARE(controller->firmwareRelease(), kNewRelease);
        QCOMPARE(controller->value("dversion"), QByteArray("1.066"));
    }
};

// Test main without a GUI. The .moc include supplies the meta-object code for the test class
// declared in this file.
QTEST_GUILESS_MAIN(TestDfuDownload)
#include "tst_dfudownload.moc"
