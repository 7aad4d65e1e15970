// The firmware download engine's own cost: a 256 KiB DfuSe image to a
// simulated loader that asks for no waits (every bwPollTimeout 0), so that
// only the engine, the file check and the USB seam are measured. Goal: at
// most 0.5 s per download and at most one progress signal per block.

#include "vtndevicedfu.h"
#include "vtndeviceopener.h"
#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"
#include "vtntextreport.h"
#include "dfu/vtnfirmwarefile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>
#include <QtEndian>

namespace {

// The one element's address in the file; makeFile writes it after the element count, ahead of the
// element's size and data.
constexpr quint32 kBase = 0x08000000;
// Both the element's size and the loader's flash size, since main sets pageCount from it, and the
// block count printed each round is this divided by the transfer size.
constexpr int kImageSize = 256 * 1024;

// Appends v as four little-endian bytes, so kBase goes in as 00 00 00 08.
void append32(QByteArray& b, quint32 v)
{
    char bytes[4];
    qToLittleEndian<quint32>(v, bytes);
    b.append(bytes, 4);
}

// A DfuSe file with one element of kImageSize bytes at the flash base.
QByteArray makeFile()
{
    // The image opens with the header the simulated loader supplies, then is padded to exactly
    // kImageSize with bytes from (size * 13) cut to a char; at size 10 that is 130.
    QByteArray data = VTNSimDfuLoader::firmwareHeader(0x0150);
    while (data.size() < kImageSize)
        data.append(char(data.size() * 13));
    // Target prefix: the name "Target" in 6 bytes, a zero byte, a 32-bit zero, 255 zero bytes, the
    // element bytes (8 for address and size plus the data), then an element count of 1.
    QByteArray target("Target", 6);
    target.append(char(0));
    append32(target, 0);
    target.append(QByteArray(255, '\0'));
    append32(target, quint32(8 + data.size()));
    append32(target, 1);
    append32(target, kBase);
    append32(target, quint32(data.size()));
    target.append(data);
    // DfuSe prefix: signature, version 1, the whole image size (the 11 prefix bytes plus the
    // target), then a target count of 1.
    QByteArray file("DfuSe", 5);
    file.append(char(1));
    append32(file, quint32(11 + target.size()));
    file.append(char(1));
    file.append(target);
    // Suffix: four 16-bit little-endian fields, "UFD", the suffix length 16 (8 + 3 + 1 + 4 CRC
    // bytes), and a zero CRC placeholder.
    const quint16 suffix[] = {0x0150, 2, VTNProducts::vendorId(), 0x011A};
    for (quint16 v : suffix)
        file.append(char(v & 0xFF)).append(char(v >> 8));
    file.append("UFD", 3).append(char(16));
    append32(file, 0);
    // The CRC covers every byte but the last four and overwrites the placeholder, so it is
    // computed only after the suffix is complete.
    qToLittleEndian<quint32>(VTNFirmwareFile::crc(file.constData(), file.size() - 4), file.data() + file.size() - 4);
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vtn.*.info=false"));
    QTextStream out(stdout);
    VTNSimBus bus({VTNSimControllerConfig::forProduct(2)});
    // No delay before the controller restarts, so the switch into the loader is not slowed down.
    bus.setRestartDelay(0);
    auto controller = bus.controllers().first();
    const QString serial = controller->serialNumber();
    VTNTextReport::Buffer report;
    // The "dreset" request with "dfu" sends the controller into its loader; the loop waits at most
    // 5 s, turning the event loop in 10 ms slices.
    VTNTextReport::fill(report, QByteArray("dreset"), QByteArray("dfu"));
    controller->setFeature(report.data(), report.size());
    QElapsedTimer waiting;
    waiting.start();
    while (!bus.isInDfuMode(serial) && waiting.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!bus.isInDfuMode(serial)) {
        out << "the simulated controller did not enter its loader\n";
        return 1;
    }

    // Relies on the bus's USB access being the simulated USB backend.
    auto loader = static_cast<VTNSimUsbBackend&>(bus.usb()).loader(serial);
    VTNSimDfuLoaderConfig config;
    config.pageCount = kImageSize / int(config.pageSize);
    // Zero poll timeouts: the engine never waits on the loader, so only its own work is timed.
    config.writePollTimeout = config.erasePollTimeout = config.manifestPollTimeout = 0;
    auto device = VTNDeviceOpener::createDfu(VTNSimUsbBackend::devicePath(serial), serial, 3, 0x0100);
    device->setUsbAccess(&bus.usb(), nullptr);
    int progressSignals = 0;
    QObject::connect(device.get(), &VTNDeviceDFU::uploadProgress, [&progressSignals](float) { ++progressSignals; });

    const QByteArray file = makeFile();
    const int blocks = kImageSize / config.transferSize;
    qint64 best = -1;
    // The loader is configured and started again before each of the five downloads, and only the
    // fastest round is reported as best.
    for (int round = 0; round < 5; ++round) {
        loader->setConfig(config);
        loader->start();
        progressSignals = 0;
        QElapsedTimer timer;
        timer.start();
        const auto status = device->uploadFirmware(file, false);
        const qint64 ns = timer.nsecsElapsed();
        if (status != VTNDeviceDFU::Success) {
            out << "download failed: " << device->uploadError() << "\n";
            return 1;
        }
        // A best of -1 means no round has finished yet.
        best = best < 0 ? ns : qMin(best, ns);
        out << QStringLiteral("round %1: %2 ms, %3 progress signals for %4 blocks\n")
                   .arg(round)
                   .arg(double(ns) / 1e6, 0, 'f', 1)
                   .arg(progressSignals)
                   .arg(blocks);
    }
    out << QStringLiteral("best: %1 ms for %2 KiB (goal 500 ms)\n").arg(double(best) / 1e6, 0, 'f', 1).arg(kImageSize / 1024);
    return 0;
}
