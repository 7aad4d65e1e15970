#include "vtnsimhidreports.h"

#include "vtnsimframes.h"
#include "vtnsimtouchscene.h"
#include "vtntextreport.h"

namespace {

constexpr std::uint8_t kTipReportId = 1;

// Short items of a report descriptor: one-byte prefix (tag, type, size),
// then 0, 1 or 2 bytes of data, little-endian.
class DescriptorWriter
{
public:
    DescriptorWriter& item(std::uint8_t prefix, int value)
    {
        if (value >= 0 && value <= 0xFF) {
            m_bytes.append(char(prefix | 1));
            m_bytes.append(char(value));
        } else {
            m_bytes.append(char(prefix | 2));
            m_bytes.append(char(value & 0xFF));
            m_bytes.append(char((value >> 8) & 0xFF));
        }
        return *this;
    }
    DescriptorWriter& usagePage(int page) { return item(0x04, page); }
    DescriptorWriter& usage(int usage) { return item(0x08, usage); }
    DescriptorWriter& application() { return item(0xA0, 0x01); }
    DescriptorWriter& end()
    {
        m_bytes.append(char(0xC0));
        return *this;
    }
    DescriptorWriter& reportId(int id) { return item(0x84, id); }
    DescriptorWriter& bytes(int count)
    {
        return item(0x14, 0).item(0x24, 0xFF).item(0x74, 8).item(0x94, count);
    }
    // A vendor-defined feature report of `length` bytes after its ID.
    DescriptorWriter& feature(int id, int length)
    {
        return reportId(id).usage(id).bytes(length).item(0xB0, 0x02);
    }
    QByteArray result() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace

QByteArray VTNSimHidReports::reportDescriptor()
{
    DescriptorWriter d;
    // The touch screen: the collection the system takes touches from.
    d.usagePage(0x0D).usage(0x04).application();
    d.reportId(kTipReportId).usage(0x42).item(0x14, 0).item(0x24, 1).item(0x74, 1).item(0x94, 1).item(0x80, 0x02);
    d.item(0x74, 7).item(0x94, 1).item(0x80, 0x03); // padding
    d.end();
    // The configuration collection: the tool's text channel, the build
    // string, touch contacts, frames and the restart of old firmware.
    d.usagePage(0x0D).usage(0x00).application();
    d.usagePage(0xFF00);
    d.feature(VTNTextReport::kReportId, int(VTNTextReport::kSize) - 1);
    d.feature(VTNTextReport::kBuildReportId, int(VTNTextReport::kBuildReportSize) - 1);
    d.feature(VTNSimTouchScene::kReportId, VTNSimTouchScene::kReportSize - 1);
    d.feature(VTNSimFrames::kReportId, VTNSimFrames::kReportPayload);
    d.feature(VTNTextReport::kRestartReportId, int(VTNTextReport::kRestartReportSize) - 1);
    d.end();
    return d.result();
}

int VTNSimHidReports::featureLength(std::uint8_t reportId)
{
    switch (reportId) {
    case VTNTextReport::kReportId:
        return int(VTNTextReport::kSize);
    case VTNTextReport::kBuildReportId:
        return int(VTNTextReport::kBuildReportSize);
    case VTNSimTouchScene::kReportId:
        return VTNSimTouchScene::kReportSize;
    case VTNSimFrames::kReportId:
        return VTNSimFrames::kReportSize;
    case VTNTextReport::kRestartReportId:
        return int(VTNTextReport::kRestartReportSize);
    default:
        return 0;
    }
}

