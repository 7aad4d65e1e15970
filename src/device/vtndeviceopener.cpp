/*
 * Builds device objects for the manager: HID interfaces are filtered, opened through a back-end
 * and wrapped with their private part filled in, while loader-mode controllers are wrapped from
 * descriptor data alone. Both paths share one routine that copies serial, version, path and
 * product ID into the private part.
 */
#include "vtndeviceopener.h"
#include "vtndevicedfu.h"
#include "vtndevicedfu_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnproducts.h"

namespace {

void fillIdentity(VTNDevicePrivate* d, const QString& path, const QString& serialNumber, quint16 productId,
                  quint16 releaseNumber)
{
    d->serialNumber = serialNumber;
    d->version = VTNDeviceOpener::versionText(releaseNumber);
    // The path is kept in lower case, so any comparison against a device's path must lower-case
    // the other side too.
    d->path = path.toLower();
    d->product = QString(QChar(productId));
    d->productID = productId;
}

constexpr quint16 kDigitizerUsagePage = 0x0D;
constexpr quint16 kConfigurationUsage = 0x00;
} // namespace

bool VTNDeviceOpener::acceptsHidInterface(const VTNHidInterfaceInfo& info)
{
    // An interface without a serial number is refused as well, as is any other usage of the
    // maker's HID products.
    return info.vendorId == VTNProducts::vendorId() && VTNProducts::isHidProduct(info.productId)
           && info.usagePage == kDigitizerUsagePage && info.usage == kConfigurationUsage
           && !info.serialNumber.isEmpty();
}

QString VTNDeviceOpener::versionText(quint16 releaseNumber)
{
    const auto major = static_cast<qint8>(releaseNumber >> 8);
    const auto minor = static_cast<qint8>(releaseNumber & 0xFF);
    // The minor byte is padded to three digits: 0x0203 gives major 2, minor 3 and so "2.003".
    return QStringLiteral("%1.%2").arg(major).arg(minor, 3, 10, QLatin1Char('0'));
}

std::unique_ptr<VTNDeviceHID> VTNDeviceOpener::openHid(VTNHidBackend& backend, const VTNHidInterfaceInfo& info,
                                                       VTNHidOpenResult* error, VTNClock* clock)
{
    if (!acceptsHidInterface(info))
        return nullptr;
    VTNHidOpenResult opened = backend.open(info.path);
    if (!opened.connection) {
        // A refused interface leaves `error` untouched; it is only written when the open itself
        // fails.
        if (error)
            *error = std::move(opened);
        return nullptr;
    }
    return createHid(info, std::move(opened.connection), clock);
}

std::unique_ptr<VTNDeviceHID> VTNDeviceOpener::createHid(const VTNHidInterfaceInfo& info,
                                                         std::unique_ptr<VTNHidConnection> connection,
                                                         VTNClock* clock)
{
    auto* d = new VTNDeviceHIDPrivate(clock);
    fillIdentity(d, info.path, info.serialNumber, info.productId, info.releaseNumber);
    d->handle = std::move(connection);
    return std::unique_ptr<VTNDeviceHID>(new VTNDeviceHID(*d));
}

std::unique_ptr<VTNDeviceDFU> VTNDeviceOpener::createDfu(const QString& path, const QString& serialNumber,
                                                         quint16 productId, quint16 releaseNumber)
{
    auto* d = new VTNDeviceDFUPrivate;
    fillIdentity(d, path, serialNumber, productId, releaseNumber);
    return std::unique_ptr<VTNDeviceDFU>(new VTNDeviceDFU(*d));
}
