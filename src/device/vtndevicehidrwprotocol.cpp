/*
 * Keeps a process-wide registry of feature families, each an ordered list of firmware variants
 * plus an optional fallback. The factory picks for a device the first variant whose probe reports
 * the feature. A by-name property path lets a call through only for devices in HID mode and for
 * names on a fixed list, then hands the exchange to the device's private object. Feature blocks
 * read from storage get a length check before copyFrom.
 */
#include "vtndevicehidrwprotocol.h"
#include "vtndevicehidrwprotocol_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QHash>
#include <QList>

namespace {

const QString kInvalidProperty = QStringLiteral("Error: invalid property or device.");

struct FeatureFamily
{
    QList<VTNDeviceHIDRWProtocol::Variant> variants;
    std::function<VTNDeviceHIDRWProtocol*(VTNDeviceHID*)> fallback;
};

QHash<QString, FeatureFamily>& registry()
{
    // The table is a function-local static, so it is built on first use whatever order feature
    // libraries register in during static initialisation.
    static QHash<QString, FeatureFamily> families;
    return families;
}

} // namespace

VTNDeviceHIDRWProtocolPrivate::~VTNDeviceHIDRWProtocolPrivate() = default;

bool VTNDeviceHIDRWProtocolPrivate::copyFromChecked(const std::uint8_t* buffer, std::size_t length)
{
    // Rejects a null buffer or one shorter than dataSize before anything is copied. A longer
    // buffer passes the check.
    if (!buffer || length < dataSize())
        return false;
    copyFrom(buffer);
    return true;
}

VTNDeviceHIDRWProtocol::VTNDeviceHIDRWProtocol(VTNDeviceHIDRWProtocolPrivate* dd, VTNDeviceHID*, QObject* parent)
    : QObject(parent)
    , d_ptr(dd)
{
}

VTNDeviceHIDRWProtocol::~VTNDeviceHIDRWProtocol() = default;

void VTNDeviceHIDRWProtocol::registerFeature(const QString& featureName, const QList<Variant>& variants,
                                             std::function<VTNDeviceHIDRWProtocol*(VTNDeviceHID*)> fallback)
{
    // Registering a name again replaces the earlier family, its fallback included.
    registry().insert(featureName, FeatureFamily{variants, std::move(fallback)});
}

VTNDeviceHIDPrivate* VTNDeviceHIDRWProtocol::hidPrivate(VTNDeviceHID* device)
{
    return device && device->mode() == VTNDevice::Hid ? device->d_func() : nullptr;
}

QStringList VTNDeviceHIDRWProtocol::featureNames()
{
    QStringList names = registry().keys();
    names.sort();
    return names;
}

VTNDeviceHIDRWProtocol* VTNDeviceHIDRWProtocol::factory(const QString& featureName, VTNDeviceHID* device)
{
    const auto it = registry().constFind(featureName);
    if (it == registry().constEnd())
        return nullptr;
    for (const Variant& variant : it->variants) {
        // Each probe is created without a device, asked about the real device, and destroyed at
        // the end of the iteration. The first matching variant wins, so registration order
        // decides. The fallback is only reached when no probe matches.
        const std::unique_ptr<VTNDeviceHIDRWProtocol> probe = variant.probe();
        if (probe && probe->deviceHasFeature(device))
            return variant.create(device);
    }
    return it->fallback ? it->fallback(device) : nullptr;
}

bool VTNDeviceHIDRWProtocol::isAcceptedProperty(const QString& property)
{
    static const QStringList names = {
        QStringLiteral("threshol"), QStringLiteral("tcenable"), QStringLiteral("tcstrong"),
        QStringLiteral("tccount"),  QStringLiteral("tcicount"), QStringLiteral("tblobrej"),
        QStringLiteral("tblobdis"), QStringLiteral("tblobth"),  QStringLiteral("tidled"),
        QStringLiteral("tidlee"),   QStringLiteral("tdelayn"),  QStringLiteral("tdelayde"),
        QStringLiteral("fmode"),    QStringLiteral("fnref"),    QStringLiteral("dversion"),
        QStringLiteral("dreset"),   QStringLiteral("dfps"),     QStringLiteral("dbuild"),
        QStringLiteral("dmode"),    QStringLiteral("dserial"),  QStringLiteral("sdefault"),
        QStringLiteral("ssave"),    QStringLiteral("serase"),   QStringLiteral("bmode"),
        QStringLiteral("gain"),
    };
    return names.contains(property);
}

QString VTNDeviceHIDRWProtocol::readFromDevice(VTNDevice* device, const QString& property)
{
    // A read is the same request with a null value.
    return writeToDevice(device, property, QString());
}

QString VTNDeviceHIDRWProtocol::writeToDevice(VTNDevice* device, const QString& property, const QString& value)
{
    VTNDeviceHIDPrivate* d = hidPrivate(qobject_cast<VTNDeviceHID*>(device));
    // A rejected device or name returns the error text without touching the device.
    if (!d || !isAcceptedProperty(property))
        return kInvalidProperty;
    return d->request(property, value, true, nullptr);
}
