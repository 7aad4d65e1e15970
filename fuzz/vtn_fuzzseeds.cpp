// Writes the seed corpus of every fuzz target into the directory given as
// the only argument (one subdirectory per target) from what the code itself
// writes: settings files downloaded from simulated controllers, the
// simulator's own answers recorded in the fuzzed controller's input format,
// touch reports of the demo scene, firmware files of the simulated loaders.

#include "vtnfuzzinput.h"

#include "dfu/vtnfirmwarefile.h"
#include "hid/vtnhidtransport.h"
#include "vtncalibration.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtndevicereadframe.h"
#include "vtnfirmwaresettings.h"
#include "vtnfirmwarewriter.h"
#include "vtnframecolsfactor.h"
#include "vtnframeenablecells.h"
#include "vtnmanualclock.h"
#include "vtnsimcontroller.h"
#include "vtnsimhidbackend.h"
#include "vtnsimtouchscene.h"
#include "vtnsimusbbackend.h"
#include "vtntextreport.h"
#include "vtntouchparam.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// The root directory for all seeds, set once in main before any generator runs. Each target writes
// into its own subdirectory below it.
QString g_root;

// Names each seed after the SHA-1 hex of its bytes, so identical seeds from different kinds share
// one file. The subdirectory is made on every call. A file that cannot be opened is skipped
// without a message.
void writeSeed(const QString& target, const QByteArray& bytes)
{
    QDir().mkpath(g_root + QLatin1Char('/') + target);
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    QFile file(g_root + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Passes a simulated controller's answers through and writes each down as
// the fuzzed controller of vtnfuzzinput.cpp reads it.
class RecordingConnection final : public VTNHidConnection
{
public:
    // The tape is not owned; it must outlive this connection.
    RecordingConnection(std::unique_ptr<VTNHidConnection> inner, QByteArray* tape)
        : m_inner(std::move(inner))
        , m_tape(tape)
    {
    }
    // Writes pass through unrecorded, because the fuzzed controller's input holds only answers to
    // reads.
    bool setFeature(const std::uint8_t* data, std::size_t length) override { return m_inner->setFeature(data, length); }
    // Each read appends one record to the tape. A failed read becomes the single byte 0xFF.
    // Otherwise the record is a length prefix, then the bytes after the report ID, or after the
    // value offset for a full-size text report.
    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        if (!m_inner->getFeature(data, length)) {
            m_tape->append(char(0xFF));
            return false;
        }
        const bool textReport = data[0] == VTNTextReport::kReportId && length == VTNTextReport::kSize;
        const std::size_t offset = textReport ? VTNTextReport::kValueOffset : 1;
        std::size_t used = length;
        // Trailing zero bytes are cut, but never below the offset, so a payload of all zeros
        // records length 0.
        while (used > offset && data[used - 1] == 0)
            --used;
        std::size_t count = used - offset;
        // Reports longer than 256 bytes get a two-byte length, count / 64 then count % 64, capped
        // at 127 * 64 + 63 = 8191. For example, 200 used bytes are written as 3 and 8. Shorter
        // reports get one byte capped at 127. So no length byte can ever equal the 0xFF failure
        // marker.
        if (length > 256) {
            count = std::min<std::size_t>(count, 127 * 64 + 63);
            m_tape->append(char(count / 64));
            m_tape->append(char(count % 64));
        } else {
            count = std::min<std::size_t>(count, 127);
            m_tape->append(char(count));
        }
        // Only count bytes are taped, so a payload above the cap is cut short on the tape while
        // the caller still gets the full report.
        m_tape->append(reinterpret_cast<const char*>(data + offset), int(count));
        return true;
    }
    void close() override { m_inner->close(); }

private:
    std::unique_ptr<VTNHidConnection> m_inner;
    QByteArray* m_tape;
};

// One simulated controller reached through a RecordingConnection, so every read the device makes
// lands in tape. device stays null if no enumerated interface is accepted or opens.
struct Sim
{
    VTNManualClock clock;
    VTNSimHidBackend backend;
    std::shared_ptr<VTNSimController> controller;
    QByteArray tape;
    std::unique_ptr<VTNDeviceHID> device;

    Sim(int product, const QString& settings)
    {
        VTNSimControllerConfig config;
        config.productId = product;
        config.serialNumber = VTNSimControllerConfig::makeSerial(product, 0);
        config.settingsVersion = settings;
        controller = backend.addController(config);
        // If several interfaces are accepted and open, the last one replaces the device made from
        // the earlier ones.
        for (const VTNHidInterfaceInfo& info : backend.enumerate()) {
            if (!VTNDeviceOpener::acceptsHidInterface(info))
                continue;
            VTNHidOpenResult opened = backend.open(info.path);
            if (opened.connection)
                device = VTNDeviceOpener::createHid(
                    info, std::make_unique<RecordingConnection>(std::move(opened.connection), &tape), &clock);
        }
    }
};

// Inverts fuzzProductId over selector values 0 to 7, so a seed's first byte maps back to this
// product. A product that none of them yields falls back to 0.
int productIndex(int product)
{
    for (int i = 0; i < 8; ++i) {
        if (fuzzProductId(std::uint8_t(i)) == product)
            return i;
    }
    return 0;
}

struct Kind
{
    int product;
    const char* settings;
};

// Product 32 is the one this file reads and uploads with the Palvo settings class; every other
// product uses the Kesto class.
const Kind kKinds[] = {{2, "2.0"}, {2, "2.3"}, {4, "2.1"}, {10, "2.002"}, {2, "2.4"}, {6, "2.008"}, {32, ""}};

// Seeds for fuzz_controller. Each seed is the product index, the release byte and the operation,
// followed by the tape of every answer the simulated device gave while running that operation the
// way the target does. Validation runs only when bit 7 is set, so only 0x0B goes without it.
void controllerSeeds()
{
    for (const Kind& kind : kKinds) {
        const QString settings = QString::fromLatin1(kind.settings);
        // Every operation of fuzz_controller, with and without validation.
        for (int operation : {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0xC9, 0x8D, 0x8E, 0x0B}) {
            Sim sim(kind.product, settings);
            if (!sim.device)
                continue;
            VTNDeviceHIDPrivate* hid = sim.device->d_func();
            if (operation & 0x80)
                hid->validate();
            sim.device->versionf();
            hid->settingsVersion();
            // which 11, from operation 0x0B, reaches the default case. That case takes the first
            // name the factory knows, or an empty name if there is none.
            const int which = operation & 0x0F;
            std::unique_ptr<VTNDeviceHIDRWProtocol> f;
            switch (which) {
            case 0: f = std::make_unique<VTNTouchParam>(); break;
            case 1: f = std::make_unique<VTNTouchParam2>(); break;
            case 2: f = std::make_unique<VTNTouchParam22>(); break;
            case 3: f = std::make_unique<VTNTouchParamPalvo>(); break;
            case 4: f = std::make_unique<VTNCalibration>(QPoint(0, 0), nullptr); break;
            case 5: f = std::make_unique<VTNCalibrationMultiZone>(QPoint(0, 0), nullptr); break;
            case 6: f = std::make_unique<VTNCalibrationPalvo>(QPoint(0, 0), nullptr); break;
            case 7: f = std::make_unique<VTNFrameEnableCells>(); break;
            case 8: f = std::make_unique<VTNFrameColsFactor>(); break;
            case 9:
                if (kind.product == 32)
                    f = std::make_unique<VTNFirmwareSettingsPalvo>();
                else
                    f = std::make_unique<VTNFirmwareSettingsKesto>();
                break;
            case 10: f = std::make_unique<VTNFirmwareSettingsPalvo>(); break;
            case 13: {
                QByteArray block;
                sim.device->downloadFoilSpecs(block);
                break;
            }
            case 14:
                sim.device->gain();
                sim.device->frameRate();
                sim.device->build();
                break;
            default: {
                const QStringList names = VTNDeviceHIDRWProtocol::featureNames();
                f.reset(VTNDeviceHIDRWProtocol::factory(names.value(0), sim.device.get()));
                break;
            }
            }
            // Of the listed operations only 0xC9 has bit 6 set. So only that settings read is also
            // written back, and its write answers are taped too.
            if (f && f->readDataFromDevice(sim.device.get()) && (operation & 0x40))
                f->writeDataToDevice(sim.device.get());
            QByteArray seed;
            seed.append(char(productIndex(kind.product)));
            seed.append(char(0x00)); // the release byte: 0x0100
            seed.append(char(operation));
            writeSeed(QStringLiteral("fuzz_controller"), seed + sim.tape);
        }
    }
}

// Downloads each kind's settings from a fresh simulated controller. It writes them for
// fuzz_settingsfile twice: as the file alone, and as an upload with the recorded answers. Format B
// files are also cut into fuzz_featureblocks seeds.
void settingsSeeds()
{
    for (const Kind& kind : kKinds) {
        Sim sim(kind.product, QString::fromLatin1(kind.settings));
        if (!sim.device)
            continue;
        std::unique_ptr<VTNFirmwareSettings> settings;
        if (kind.product == 32)
            settings = std::make_unique<VTNFirmwareSettingsPalvo>();
        else
            settings = std::make_unique<VTNFirmwareSettingsKesto>();
        // A kind whose settings cannot be read is reported on stderr and gives no seeds; the other
        // kinds still run.
        if (!settings->readDataFromDevice(sim.device.get())) {
            std::fprintf(stderr, "no settings from product %d %s: %s\n", kind.product, kind.settings,
                         qPrintable(settings->errorString()));
            continue;
        }
        const QByteArray file = settings->getData();
        const char index = char(productIndex(kind.product));
        // The file alone.
        writeSeed(QStringLiteral("fuzz_settingsfile"), QByteArray(1, index) + QByteArray(2, 0) + file);
        // The file uploaded to the same controller, its answers recorded.
        sim.tape.clear();
        // The tape was cleared just before, so it holds the upload's answers and not the
        // download's.
        settings->writeDataToDevice(sim.device.get());
        // Bit 7 of the selector tells the target to read a two-byte big-endian length and then
        // upload. A 300-byte file gives the bytes 1 and 44.
        QByteArray upload(1, char(index | 0x80));
        upload.append(char(file.size() >> 8));
        upload.append(char(file.size() & 0xFF));
        writeSeed(QStringLiteral("fuzz_settingsfile"), upload + file + sim.tape);

        // Format B holds the feature blocks byte for byte: calibration at
        // 68, then the cell mask, the touch parameters and the column factors.
        if (VTNFirmwareSettings::formatOf(file) == VTNFirmwareSettings::FormatB) {
            // The 5240 calibration bytes start at 68, so the cell mask starts at 5308 with a width
            // and a height byte, followed by w * h mask bytes. With w 10 and h 6, the touch
            // parameters start at 5370. The column factors start at 5450 and run up to the file's
            // last 17 bytes.
            const int calibration = 68;
            const int cells = calibration + 5240;
            const int w = quint8(file.at(cells));
            const int h = quint8(file.at(cells + 1));
            const int touch = cells + 2 + w * h;
            const int factors = touch + 80;
            // Selectors 0 and 1 give the same calibration bytes to the target's two calibration
            // block types, since the target takes the selector modulo 5.
            writeSeed(QStringLiteral("fuzz_featureblocks"), QByteArray(1, 0) + file.mid(calibration, 5240));
            writeSeed(QStringLiteral("fuzz_featureblocks"), QByteArray(1, 1) + file.mid(calibration, 5240));
            writeSeed(QStringLiteral("fuzz_featureblocks"), QByteArray(1, 2) + file.mid(touch, 80));
            writeSeed(QStringLiteral("fuzz_featureblocks"), QByteArray(1, 3) + file.mid(cells, 2 + w * h));
            writeSeed(QStringLiteral("fuzz_featureblocks"), QByteArray(1, 4) + file.mid(factors, file.size() - factors - 17));
        }
    }
}

// Seeds for fuzz_frame. It reads two frames, moving the clock 30 ms before each, and tapes the
// answers behind a zero flags byte. With flags 0 the target takes the device path and keeps the
// reader's default frame type.
void frameSeeds()
{
    for (const Kind& kind : kKinds) {
        Sim sim(kind.product, QString::fromLatin1(kind.settings));
        if (!sim.device)
            continue;
        sim.tape.clear();
        {
            VTNDeviceReadFrame reader(sim.device.get());
            for (int i = 0; i < 2; ++i) {
                sim.clock.advance(30);
                reader.readFrame();
            }
        }
        writeSeed(QStringLiteral("fuzz_frame"), QByteArray(1, char(productIndex(kind.product))) + QByteArray(1, 0) + sim.tape);
        // The "finfo" answer alone.
        const QByteArray answer = sim.device->d_func()->request(QStringLiteral("finfo")).toLatin1();
        QByteArray alone(1, char(productIndex(kind.product)));
        // Flags 0x03 choose the answer-only path with no sensor size. The next byte is the answer
        // length, of which the target keeps only the low six bits.
        alone.append(char(0x03));
        alone.append(char(answer.size()));
        writeSeed(QStringLiteral("fuzz_frame"), alone + answer);
    }
}

// Writes one report every 510 ms, at t = 0 through 7650, which is 16 reports per seed. The flags
// byte sets recognition with bit 7 and the process version by modulo 3. So 0x82 gives on and
// version 1, 0x81 gives on and version 0, and 0x00 gives off and version 0.
void touchSeeds()
{
    const VTNSimTouchScene scene = VTNSimTouchScene::demo();
    for (int flags : {0x82, 0x81, 0x00}) {
        QByteArray seed(1, char(flags));
        for (qint64 t = 0; t < 8000; t += 30 * 17)
            seed += scene.touchReport(t, QSize(8200, 4650));
        writeSeed(QStringLiteral("fuzz_touchreport"), seed);
    }
}

// The first byte is product << 2. The target's modulo 4 sends it to the file parser, and data[0]
// >> 2 hands check the product back, 2 or 32.
void firmwareSeeds()
{
    for (int product : {2, 32}) {
        for (bool dfuse : {false, true}) {
            const QByteArray file = VTNFirmwareWriter::simulatedFirmwareFile(0x0205, quint16(product), dfuse, 512);
            writeSeed(QStringLiteral("fuzz_firmwarefile"), QByteArray(1, char(product << 2)) + file);
        }
    }
    // Selector 2 feeds strings to the memory-layout parser: the simulated loader's layout, and the
    // interface name of a loader with 4 pages of 128 KiB. Selector 3 feeds the functional
    // descriptor.
    writeSeed(QStringLiteral("fuzz_firmwarefile"), QByteArray(1, 2) + VTNSimUsbBackend::flashLayout().toLatin1());
    VTNSimDfuLoaderConfig big;
    big.pageSize = 128 * 1024;
    big.pageCount = 4;
    writeSeed(QStringLiteral("fuzz_firmwarefile"), QByteArray(1, 2) + big.interfaceName().toLatin1());
    writeSeed(QStringLiteral("fuzz_firmwarefile"), QByteArray(1, 3) + VTNSimUsbBackend::functionalDescriptor());
}

// The demo scene's own source, plus a scene that uses finger, move, marker, circle and drop lines.
void sceneSeeds()
{
    writeSeed(QStringLiteral("fuzz_scenefile"), QByteArray(VTNSimTouchScene::kDemoSource));
    writeSeed(QStringLiteral("fuzz_scenefile"), QByteArray("finger a 100 200 down 10 up 900 pressure 80\n"
                                                           "move a 20-400 50% 50%\n"
                                                           "marker q quad-v1 2 500 4000 2000 rotation 30 down 0\n"
                                                           "circle q 100-800 50% 50% -0.5\n"
                                                           "drop q 4 300-330\n"));
}

void onlineSeeds()
{
    // The answers the service gives (the selector byte first).
    writeSeed(QStringLiteral("fuzz_online"),
              QByteArray(1, 0) + R"({"version":"1.010-rc2","releaseNotes":"a\nb<c>","id":"17"})");
    // This answer gives id as a number where the first gives it as a string. The next seed is a
    // file-link answer.
    writeSeed(QStringLiteral("fuzz_online"), QByteArray(1, 1) + R"({"version":"2","id":17})");
    writeSeed(QStringLiteral("fuzz_online"), QByteArray(1, 2) + R"({"link":{"href":"https://files.example/f.dfu"}})");
}

} // namespace

// Takes exactly one argument, the output directory, and returns 2 otherwise. fuzzInitOnce runs
// before any simulated controller is built, as it does in each fuzz target.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    fuzzInitOnce();
    g_root = QString::fromLocal8Bit(argv[1]);
    // Each generator builds its own Sim objects, so no generator depends on state left by another.
    settingsSeeds();
    controllerSeeds();
    frameSeeds();
    touchSeeds();
    firmwareSeeds();
    sceneSeeds();
    onlineSeeds();
    return 0;
}
