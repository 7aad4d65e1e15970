/*
 * Fakes a HID connection over a VTNFakeLink that the test shares. Each call is logged into the
 * link's calls string, each set report is recorded, and a text-channel set prepares the report
 * that later text-channel gets return. Because the link is shared, a test can script answers,
 * force failures or inspect sent bytes while the device layer owns the connection. makeFakeDevice
 * wraps such a connection into a device through the device opener.
 */
#include "vtnfakelink.h"
#include "vtndevicehid.h"
#include "vtndeviceopener.h"
#include "vtntextreport.h"

#include <algorithm>
#include <cstring>

namespace {

class FakeConnection final : public VTNHidConnection
{
public:
    explicit FakeConnection(std::shared_ptr<VTNFakeLink> link)
        : m_link(std::move(link))
    {
    }

    bool setFeature(const std::uint8_t* data, std::size_t length) override
    {
        // Logged before the failure checks, so refused calls still show up in calls.
        m_link->calls += QLatin1Char('S');
        if (m_closed || m_link->failSet)
            return false;
        m_link->sent.append(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(length)));
        // Only a full-size text report prepares an answer; other reports are only recorded.
        if (data[0] == VTNTextReport::kReportId && length == VTNTextReport::kSize)
            prepareAnswer(data);
        return true;
    }

    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        m_link->calls += QLatin1Char('G');
        if (m_closed || m_link->failGet)
            return false;
        ++m_link->getCount;
        // Everything after the report ID is zeroed, so report IDs other than the two below read
        // back as zeros.
        std::memset(data + 1, 0, length - 1);
        if (data[0] == VTNTextReport::kReportId && length == VTNTextReport::kSize) {
            // Copies the whole prepared report, ID byte included; repeated gets return the answer
            // of the last text set.
            std::memcpy(data, m_report.data(), m_report.size());
        } else if (data[0] == VTNTextReport::kBuildReportId) {
            // The build report is cut to the length - 1 bytes that fit after the ID byte.
            std::memcpy(data + 1, m_link->buildReport.constData(),
                        std::min<std::size_t>(m_link->buildReport.size(), length - 1));
        }
        return true;
    }

    void close() override { m_closed = true; }
    void beginExchange() override { m_link->calls += QLatin1Char('['); }
    void endExchange() override { m_link->calls += QLatin1Char(']'); }

private:
    void prepareAnswer(const std::uint8_t* data)
    {
        const QString name = QString::fromLatin1(VTNTextReport::nameBytes(data));
        const auto* value = reinterpret_cast<const char*>(data + VTNTextReport::kValueOffset);
        const QString valueText = QString::fromLatin1(value, int(qstrnlen(value, VTNTextReport::kValueSize)));
        QString answer;
        // A responder takes precedence over the answers table.
        if (m_link->responder) {
            answer = m_link->responder(name, valueText);
        } else if (m_link->answers.contains(name)) {
            QStringList& queue = m_link->answers[name];
            // With several queued answers each read takes one and the last stays, so {"1","2"}
            // yields "1", "2", "2". An empty list yields an empty answer.
            answer = queue.size() > 1 ? queue.takeFirst() : queue.value(0);
        }
        VTNTextReport::fill(m_report, name, answer);
    }

    std::shared_ptr<VTNFakeLink> m_link;
    VTNTextReport::Buffer m_report{};
    bool m_closed = false;
};

} // namespace

QStringList VTNFakeLink::sentNames() const
{
    QStringList names;
    for (const QByteArray& report : sent) {
        // Reports of any other size or ID are skipped.
        if (report.size() == int(VTNTextReport::kSize) && quint8(report[0]) == VTNTextReport::kReportId)
            names << QString::fromLatin1(VTNTextReport::nameBytes(reinterpret_cast<const std::uint8_t*>(report.constData())));
    }
    return names;
}

QString VTNFakeLink::sentValue(int i) const
{
    // An out-of-range i gives an empty array and so empty text; otherwise the value is read up to
    // its first NUL.
    const QByteArray value = sent.value(i).mid(int(VTNTextReport::kValueOffset));
    return QString::fromLatin1(value.constData(), int(qstrnlen(value.constData(), uint(value.size()))));
}

void VTNFakeLink::clear()
{
    sent.clear();
    // calls is left as it was.
    getCount = 0;
}

std::unique_ptr<VTNHidConnection> makeFakeConnection(const std::shared_ptr<VTNFakeLink>& link)
{
    return std::make_unique<FakeConnection>(link);
}

std::unique_ptr<VTNDeviceHID> makeFakeDevice(const std::shared_ptr<VTNFakeLink>& link, int productId,
                                             quint16 release, VTNClock* clock)
{
    VTNHidInterfaceInfo info;
    info.path = QStringLiteral("/dev/hidraw-fake");
    info.productId = quint16(productId);
    info.releaseNumber = release;
    // The product ID as two uppercase hex digits followed by fixed digits: product 2 gives
    // "02200000001", and 0x1A gives "1A200000001".
    info.serialNumber = QStringLiteral("%1200000001").arg(productId, 2, 16, QLatin1Char('0')).toUpper();
    return VTNDeviceOpener::createHid(info, makeFakeConnection(link), clock);
}
