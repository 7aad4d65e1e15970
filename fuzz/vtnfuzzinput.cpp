/*
 * Lets fuzzer bytes stand in for a HID controller's answers, so device code can be driven with
 * arbitrary replies. FuzzedConnection implements VTNHidConnection. Writes are accepted, and the
 * name field of a full text report is remembered. Reads take a control byte from the shared
 * VTNFuzzInput, then the payload it announces. makeFuzzedDevice wraps such a connection in fixed
 * interface info and hands it to VTNDeviceOpener::createHid. fuzzProductId maps a selector byte
 * onto a small product table. fuzzInitOnce builds process-wide state once (a QCoreApplication,
 * silenced logging, unthreaded readers, registered features) and returns at once on later calls.
 */
#include "vtnfuzzinput.h"

#include "hid/vtnhidtransport.h"
#include "vtndevicehid.h"
#include "vtndeviceopener.h"
#include "vtndevicereader.h"
#include "vtnfeatures.h"
#include "vtntextreport.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

namespace {

class FuzzedConnection final : public VTNHidConnection
{
public:
    explicit FuzzedConnection(VTNFuzzInput& input)
        : m_input(input)
    {
    }

    bool setFeature(const std::uint8_t* data, std::size_t length) override
    {
        if (m_closed || length == 0)
            return false;
        // Only a full-size text report has its name remembered, for the next text read to echo
        // back. Other reports and other lengths are still reported as written.
        if (data[0] == VTNTextReport::kReportId && length == VTNTextReport::kSize)
            std::memcpy(m_lastName, data + VTNTextReport::kNameOffset, VTNTextReport::kNameSize);
        return true;
    }

    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        // Running out of input fails the read, like a control byte of 0xFF, so the fuzzer can
        // reach the device's error paths.
        if (m_closed || length == 0 || m_input.atEnd())
            return false;
        const std::uint8_t control = m_input.byte();
        if (control == 0xFF)
            return false;
        // Byte 0 keeps the report ID the caller put there, and the rest is zeroed, so a short
        // payload leaves zeros behind it.
        std::memset(data + 1, 0, length - 1);
        const bool textReport = data[0] == VTNTextReport::kReportId && length == VTNTextReport::kSize;
        std::size_t offset = 1;
        // With bit 7 clear, a text report echoes the last name set and the payload starts at the
        // value field. With bit 7 set, the payload starts at byte 1 and may overwrite the name.
        if (textReport && !(control & 0x80)) {
            std::memcpy(data + VTNTextReport::kNameOffset, m_lastName, VTNTextReport::kNameSize);
            offset = VTNTextReport::kValueOffset;
        }
        // Long reports (frames) take a length in two bytes.
        std::size_t count = control & 0x7F;
        if (length > 256)
            count = count * 64 + m_input.byte();
        // Also clipped by what input remains, so the copied size is bytes.size(), not count.
        const QByteArray bytes = m_input.bytes(std::min(count, length - offset));
        std::memcpy(data + offset, bytes.constData(), std::size_t(bytes.size()));
        return true;
    }

    void close() override { m_closed = true; }

private:
    VTNFuzzInput& m_input;
    std::uint8_t m_lastName[VTNTextReport::kNameSize] = {};
    bool m_closed = false;
};

const int kProducts[] = {2, 4, 6, 8, 10, 12, 14, 32};

} // namespace

std::unique_ptr<VTNDeviceHID> makeFuzzedDevice(VTNFuzzInput& input, int productId, quint16 release,
                                               VTNClock* clock)
{
    VTNHidInterfaceInfo info;
    info.path = QStringLiteral("/dev/hidraw-fuzz");
    info.productId = quint16(productId);
    info.releaseNumber = release;
    // The product ID becomes two uppercase hex digits ahead of a fixed tail, e.g. 10 gives
    // "0A200000001".
    info.serialNumber = QStringLiteral("%1200000001").arg(productId, 2, 16, QLatin1Char('0')).toUpper();
    return VTNDeviceOpener::createHid(info, std::make_unique<FuzzedConnection>(input), clock);
}

int fuzzProductId(std::uint8_t selector)
{
    // The selector wraps over the eight entries, e.g. 9 % 8 = 1 selects 4.
    return kProducts[selector % (sizeof(kProducts) / sizeof(kProducts[0]))];
}

void fuzzInitOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // QCoreApplication needs argc and argv to stay valid while it exists, so they are static, and
    // the application is never deleted.
    static int argc = 1;
    static char name[] = "vtn-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    // The empty handler drops every message that still gets past the filter rules.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    VTNDeviceReader::setThreadedByDefault(false);
    VTNFeatures::registerAll();
}
