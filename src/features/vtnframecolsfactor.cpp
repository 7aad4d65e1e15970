/*
 * Reads and writes a gain percent per sensor column, plus an on/off flag, through the "fcolsf"
 * property, with one request per column. The private object holds the factor bytes and the flag.
 * pullFromDevice sizes the factors from the sensor width and fills them. pushToDevice sends each
 * column, then the flag. The setters only change existing entries, so the factors must be sized,
 * by a read or copyFrom, before any values can be set.
 */
#include "vtnframecolsfactor.h"
#include "vtnframecolsfactor_p.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <cstring>

namespace {

// Upper clamp applied by both setters to each percent.
constexpr int kMaxPercent = 199;
const QString kProperty = QStringLiteral("fcolsf");


} // namespace

std::size_t VTNFrameColsFactorPrivate::dataSize() const
{
    // One count byte, one enable byte, then one byte per column; for example, 3 columns give 5
    // bytes.
    return std::size_t(factors.size()) + 2;
}

void VTNFrameColsFactorPrivate::copyTo(std::uint8_t* buffer) const
{
    // The count byte tells copyFrom how many factor bytes follow.
    buffer[0] = std::uint8_t(factors.size());
    buffer[1] = enable ? 1 : 0;
    std::memcpy(buffer + 2, factors.constData(), std::size_t(factors.size()));
}

void VTNFrameColsFactorPrivate::copyFrom(const std::uint8_t* buffer)
{
    enable = buffer[1] != 0;
    factors = QByteArray(reinterpret_cast<const char*>(buffer + 2), buffer[0]);
}

bool VTNFrameColsFactorPrivate::copyFromChecked(const std::uint8_t* buffer, std::size_t length)
{
    // Rejects buffers shorter than the two header bytes plus the count in buffer[0]; a count of 4
    // needs at least 6 bytes.
    if (!buffer || length < 2 || length < 2 + std::size_t(buffer[0]))
        return false;
    copyFrom(buffer);
    return true;
}

// A refused answer ("Error! ...") reads as 0, as every other value; an
// exchange that was refused locally or got no answer at all fails the read,
// so that a lost controller does not read as factors of 0 %.
bool VTNFrameColsFactorPrivate::pullFromDevice(VTNDeviceHIDPrivate* device)
{
    const int columns = device->frameSize.width();
    bool ok = true;
    const auto ask = [&](const QString& value) {
        const QString answer = device->request(kProperty, value);
        ok = ok && !answer.isEmpty() && answer != VTNDeviceHIDPrivate::blockedAnswer;
        return answer.trimmed().toInt();
    };
    // An empty value asks for the flag; any nonzero answer means enabled.
    enable = ask(QString()) != 0;
    factors = QByteArray(columns, '\0');
    // The loop stops at the first failed exchange, so the remaining columns stay 0.
    for (int i = 0; i < columns && ok; ++i)
        factors[i] = char(qBound(0, ask(QStringLiteral("c%1").arg(i)), 255));
    return ok;
}

bool VTNFrameColsFactorPrivate::pushToDevice(VTNDeviceHIDPrivate* device)
{
    const auto tell = [device](const QString& value) {
        const QString answer = device->request(kProperty, value);
        return !answer.isEmpty() && answer != VTNDeviceHIDPrivate::blockedAnswer;
    };
    for (int i = 0; i < factors.size(); ++i) {
        // Sent as "c<index> <percent>", for example "c2 120". A failure returns at once, and
        // earlier columns stay applied.
        if (!tell(QStringLiteral("c%1 %2").arg(i).arg(uchar(factors.at(i)))))
            return false;
    }
    // The flag is sent only after every column went through.
    return tell(enable ? QStringLiteral("1") : QStringLiteral("0"));
}

VTNFrameColsFactor::VTNFrameColsFactor(VTNDeviceHID* device, QObject* parent)
    : VTNDeviceHIDRWProtocol(new VTNFrameColsFactorPrivate, device, parent)
{
}

VTNFrameColsFactor::~VTNFrameColsFactor() = default;

VTNFrameColsFactorPrivate* VTNFrameColsFactor::d()
{
    return static_cast<VTNFrameColsFactorPrivate*>(d_func());
}

const VTNFrameColsFactorPrivate* VTNFrameColsFactor::d() const
{
    return static_cast<const VTNFrameColsFactorPrivate*>(d_func());
}

bool VTNFrameColsFactor::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    // A device with no HID private object has no feature.
    return hid && hid->settingsVersion() >= 2.001f;
}

bool VTNFrameColsFactor::readDataFromDevice(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    return hid && d()->pullFromDevice(hid);
}

bool VTNFrameColsFactor::writeDataToDevice(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    // Factors of another sensor width would land on the wrong columns.
    if (!hid || hid->frameSize.width() != d()->factors.size())
        return false;
    return d()->pushToDevice(hid);
}

void VTNFrameColsFactor::clearDataOnDevice(VTNDeviceHID* device)
{
    if (VTNDeviceHIDPrivate* hid = hidPrivate(device)) {
        // Both answers are ignored, and the second request is sent even if the first fails.
        hid->request(kProperty, QStringLiteral("r"));
        hid->request(kProperty, QStringLiteral("0"));
    }
}

int VTNFrameColsFactor::columnCount() const
{
    return d()->factors.size();
}

QList<qreal> VTNFrameColsFactor::colsFactor() const
{
    QList<qreal> result;
    for (char percent : d()->factors)
        result.append(uchar(percent) / 100.0);
    return result;
}

QByteArray VTNFrameColsFactor::colsFactorPCent() const
{
    return d()->factors;
}

bool VTNFrameColsFactor::colsFactorEnable() const
{
    return d()->enable;
}

bool VTNFrameColsFactor::setColsFactor(const QList<qreal>& factors)
{
    // A list of another length is refused, which keeps the column count set by the last read.
    if (factors.size() != d()->factors.size())
        return false;
    for (int i = 0; i < factors.size(); ++i)
        d()->factors[i] = char(int(qBound(0.0, factors.at(i) * 100.0, qreal(kMaxPercent))));
    return true;
}

bool VTNFrameColsFactor::setColsFactorPCent(const QByteArray& factors)
{
    if (factors.size() != d()->factors.size())
        return false;
    for (int i = 0; i < factors.size(); ++i)
        d()->factors[i] = char(qMin(int(uchar(factors.at(i))), kMaxPercent));
    return true;
}

void VTNFrameColsFactor::setColsFactorEnable(bool enable)
{
    d()->enable = enable;
}
