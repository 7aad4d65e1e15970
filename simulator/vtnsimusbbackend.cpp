/*
 * Presents each attached simulated controller as a USB device sitting in its DFU loader. enumerate
 * lists every plugged controller as one device with a single DFU interface, and open hands out a
 * connection bound to that controller's attachment and loader. Loaders are made lazily, one per
 * lower-case serial, under m_loaderMutex, and they outlive detaching and re-attaching, so a
 * loader's flash survives. A connection checks on every call that it is still open, still attached
 * and on the same link generation, and passes control transfers and resets to the loader.
 */
#include "vtnsimusbbackend.h"

#include "vtnproducts.h"

#include <QAtomicInt>

namespace {

// The connection's methods return 0 on success and one of these codes, as an int, on failure.
constexpr int kNoDevice = int(VTNUsbError::NoDevice);
constexpr int kNotFound = int(VTNUsbError::NotFound);

// An open loader. Every call fails with NoDevice once the connection is
// closed, the controller detached (unplugged, or gone back to its firmware)
// or its link cut after opening.
class VTNSimUsbConnection : public VTNUsbConnection
{
public:
    // The link generation is taken at opening. A later change of the controller's generation makes
    // every call fail as if the device were gone, even if the controller is attached again.
    VTNSimUsbConnection(std::shared_ptr<VTNSimAttachment> attachment, std::shared_ptr<VTNSimDfuLoader> loader)
        : m_attachment(std::move(attachment))
        , m_loader(std::move(loader))
        , m_link(m_attachment->controller->linkGeneration())
    {
    }

    QString stringDescriptor(quint8 index) override
    {
        // A closed or stale connection reads every string as empty.
        if (!usable())
            return QString();
        switch (index) {
        // Index 3 matches serialNumberIndex in the enumeration and index 4 the DFU interface's
        // nameIndex, so a client reading the indices the enumeration gives gets the serial and the
        // layout string.
        case VTNSimUsbBackend::kSerialNumberIndex:
            return m_attachment->controller->serialNumber();
        case VTNSimUsbBackend::kLayoutIndex:
            return m_loader->interfaceName();
        default:
            return QString();
        }
    }

    // The loader has the one interface 0 with the one alternate setting 0;
    // as on a real device, the setting needs the interface claimed.
    int claimInterface(int number) override
    {
        if (!usable())
            return kNoDevice;
        if (number != 0)
            return kNotFound;
        m_claimed = true;
        return 0;
    }

    int releaseInterface(int number) override
    {
        if (!usable())
            return kNoDevice;
        // Releasing an interface that was never claimed, or releasing it twice, fails with
        // NotFound.
        if (number != 0 || !m_claimed)
            return kNotFound;
        m_claimed = false;
        return 0;
    }

    int setAlternateSetting(int number, int alternateSetting) override
    {
        if (!usable())
            return kNoDevice;
        // Only interface 0 with setting 0 is accepted, and only while claimed, so calling this
        // before claimInterface returns NotFound.
        if (number != 0 || alternateSetting != 0 || !m_claimed)
            return kNotFound;
        return 0;
    }

    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, std::uint8_t* data,
                        quint16 length, unsigned int timeoutMs) override
    {
        if (!usable())
            return kNoDevice;
        // The loader gets the request without timeoutMs, which is not used here.
        return loaderRequest(requestType, request, value, index, data, length);
    }

    // A bus reset leaves the controller in its loader, or starts firmware
    // it has just installed.
    int resetDevice() override { return usable() ? m_loader->reset() : kNoDevice; }

    // Only raises the flag. Later calls see it through usable() and fail with NoDevice; the atomic
    // store with release lets a close made on another thread be seen.
    void close() override { m_closed.storeRelease(1); }

private:
    int loaderRequest(quint8 requestType, quint8 request, quint16 value, quint16 index, std::uint8_t* data,
                      quint16 length)
    {
        return m_loader->controlTransfer(requestType, request, value, index, data, length);
    }

    bool usable() const
    {
        // All three must hold: not closed, the attachment still marked attached, and the same link
        // generation as at opening.
        return !m_closed.loadAcquire() && m_attachment->attached.loadAcquire()
            && m_attachment->controller->linkGeneration() == m_link;
    }

    const std::shared_ptr<VTNSimAttachment> m_attachment;
    const std::shared_ptr<VTNSimDfuLoader> m_loader;
    const quint32 m_link;
    QAtomicInt m_closed{0};
    // Tracks claims for this connection only; a second connection to the same device has its own
    // flag.
    bool m_claimed = false;
};

} // namespace

VTNSimUsbBackend::VTNSimUsbBackend() = default;

VTNSimUsbBackend::~VTNSimUsbBackend() = default;

bool VTNSimUsbBackend::addController(const std::shared_ptr<VTNSimController>& controller)
{
    // A refused add, with the same serial already attached, leaves the loaders untouched.
    if (!m_attached.add(controller))
        return false;
    // The loader is made on first use or reused from an earlier attachment of the same serial, and
    // it is started on every successful add.
    loader(controller->serialNumber())->start();
    return true;
}

std::shared_ptr<VTNSimDfuLoader> VTNSimUsbBackend::loader(const QString& serialNumber)
{
    QMutexLocker lock(&m_loaderMutex);
    // Keyed by the lower-cased serial, so "AB12" and "ab12" share one loader. operator[] inserts
    // an empty pointer on the first lookup, and the check below fills it.
    std::shared_ptr<VTNSimDfuLoader>& l = m_loaders[serialNumber.toLower()];
    if (!l) {
        // Made with the current clock; setClock later updates the loaders it finds in the hash.
        l = std::make_shared<VTNSimDfuLoader>(m_attached.controller(serialNumber), m_clock);
        const QString serial = serialNumber;
        // The serial is copied into the handler, so it reports the serial this loader was made
        // for.
        l->setFirmwareStartHandler([this, serial](quint16 release) {
            FirmwareStartHandler handler;
            {
                QMutexLocker lock(&m_loaderMutex);
                // Copied under the lock and called outside it. The mutex is not held while the
                // handler runs, so the handler may call loader() or setClock() without deadlocking
                // on it.
                handler = m_firmwareStart;
            }
            if (handler)
                handler(serial, release);
        });
    }
    return l;
}

void VTNSimUsbBackend::setClock(VTNClock* clock)
{
    QMutexLocker lock(&m_loaderMutex);
    m_clock = clock;
    // Loaders made later take m_clock when they are created, so old and new loaders end up on the
    // same clock.
    for (const auto& l : qAsConst(m_loaders))
        l->setClock(clock);
}

void VTNSimUsbBackend::setFirmwareStartHandler(FirmwareStartHandler handler)
{
    QMutexLocker lock(&m_loaderMutex);
    m_firmwareStart = std::move(handler);
}

bool VTNSimUsbBackend::removeController(const std::shared_ptr<VTNSimController>& controller)
{
    // The loader stays in m_loaders and keeps its flash for a later add of the same serial.
    return m_attached.remove(controller);
}

QList<std::shared_ptr<VTNSimController>> VTNSimUsbBackend::controllers() const
{
    return m_attached.controllers();
}

std::shared_ptr<VTNSimController> VTNSimUsbBackend::controller(const QString& serialNumber) const
{
    return m_attached.controller(serialNumber);
}

QString VTNSimUsbBackend::devicePath(const QString& serialNumber)
{
    // Lower-cased so that the path matches open's case-insensitive comparison; for example, serial
    // "AB12" gives "sim:usb/ab12".
    return QStringLiteral("sim:usb/%1").arg(serialNumber.toLower());
}

QString VTNSimUsbBackend::flashLayout()
{
    // 64 pages of 2 KiB from 0x08000000, readable, erasable and writable.
    return QStringLiteral("@Internal Flash  /0x08000000/64*02Kg");
}

QByteArray VTNSimUsbBackend::functionalDescriptor()
{
    // Two-byte fields are little-endian, low byte first. kTransferSize 2048 (0x0800) becomes 0x00,
    // 0x08 and kDfuVersion 0x011A becomes 0x1A, 0x01, giving nine bytes in all to match bLength.
    const char descriptor[] = {
        9,    // bLength
        0x21, // DFU functional
        char(kDfuAttributes),
        char(kDetachTimeout & 0xFF), char(kDetachTimeout >> 8),
        char(kTransferSize & 0xFF), char(kTransferSize >> 8),
        char(kDfuVersion & 0xFF), char(kDfuVersion >> 8),
    };
    return QByteArray(descriptor, int(sizeof descriptor));
}

QList<VTNUsbDeviceInfo> VTNSimUsbBackend::enumerate()
{
    QList<VTNUsbDeviceInfo> list;
    for (const auto& attachment : m_attached.attachments()) {
        const VTNSimController& c = *attachment->controller;
        // Unplugged controllers stay attached but are left out of the list, and open refuses them
        // too.
        if (!c.isPlugged())
            continue;
        VTNUsbDeviceInfo info;
        info.path = devicePath(c.serialNumber());
        info.vendorId = VTNProducts::vendorId();
        // For example, HID product ID 4 gives loader product ID 5.
        info.productId = quint16(c.productId() + 1); // the loader's ID follows the HID one
        info.releaseNumber = c.firmwareRelease();
        info.serialNumberIndex = kSerialNumberIndex;
        info.maxPacketSize0 = kMaxPacketSize0;

        VTNUsbInterfaceInfo dfu;
        dfu.number = 0;
        dfu.alternateSetting = 0;
        dfu.interfaceClass = kDfuClass;
        dfu.interfaceSubClass = kDfuSubClass;
        dfu.interfaceProtocol = kDfuModeProtocol;
        dfu.nameIndex = kLayoutIndex;
        // Asking for the extra bytes also creates the loader if this is its first use.
        dfu.extra = loader(c.serialNumber())->interfaceExtra();
        info.interfaces.append(dfu);
        list.append(info);
    }
    return list;
}

VTNUsbOpenResult VTNSimUsbBackend::open(const QString& path)
{
    VTNUsbOpenResult result;
    for (const auto& attachment : m_attached.attachments()) {
        const VTNSimController& c = *attachment->controller;
        // The first attachment whose path matches decides. If it is unplugged, the search ends
        // with NotFound rather than going on to other attachments.
        if (path.compare(devicePath(c.serialNumber()), Qt::CaseInsensitive) != 0)
            continue;
        if (!c.isPlugged())
            break;
        if (c.isOpenDenied()) {
            result.error = VTNUsbOpenError::PermissionDenied;
            result.message = QStringLiteral("Permission denied");
            return result;
        }
        // The connection shares ownership of the attachment and loader, so it stays a valid object
        // after removeController; usable() then makes its calls fail.
        result.connection = std::make_unique<VTNSimUsbConnection>(attachment, loader(c.serialNumber()));
        return result;
    }
    result.error = VTNUsbOpenError::NotFound;
    result.message = QStringLiteral("No such device");
    return result;
}
