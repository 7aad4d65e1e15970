/*
 * Implements the fake platform's backends over lists and tables that tests fill. Enumeration
 * returns the listed entries. Opening a path checks the denied set first, then the links or
 * serials table, and otherwise reports not found. addHid and addUsb register a device both for
 * enumeration and for opening, and removePath undoes both and makes an already-open HID link fail.
 * The clock falls back to the system clock when none was given.
 */
#include "vtnfakeplatform.h"

#include "vtnclock.h"
#include "vtnproducts.h"

namespace {

class FakeUsbConnection final : public VTNUsbConnection
{
public:
    explicit FakeUsbConnection(QString serial)
        : m_serial(std::move(serial))
    {
    }
    // Only index 3 yields the serial, matching the serialNumberIndex that addUsb sets; other
    // indices give empty text.
    QString stringDescriptor(quint8 index) override { return index == 3 ? m_serial : QString(); }
    int claimInterface(int) override { return 0; }
    int releaseInterface(int) override { return 0; }
    int setAlternateSetting(int, int) override { return 0; }
    int controlTransfer(quint8, quint8, quint16, quint16, std::uint8_t*, quint16, unsigned int) override
    {
        // Every control transfer fails with a pipe error.
        return int(VTNUsbError::Pipe);
    }
    int resetDevice() override { return 0; }
    void close() override {}

private:
    QString m_serial;
};

} // namespace

VTNClock* VTNFakePlatform::clock()
{
    return m_clock ? m_clock : VTNClock::system();
}

QList<VTNHidInterfaceInfo> VTNFakePlatform::Hid::enumerate()
{
    // Counted so that tests can check how often a scan happened.
    ++enumerations;
    return interfaces;
}

VTNHidOpenResult VTNFakePlatform::Hid::open(const QString& path)
{
    ++opens;
    VTNHidOpenResult result;
    // Denial is checked first, so a path can be listed with a link and still be refused.
    if (denied.contains(path)) {
        result.error = VTNHidOpenError::PermissionDenied;
        result.message = QStringLiteral("Permission denied");
    } else if (links.contains(path)) {
        // Each open makes a new connection over the same shared link, so the calls of every open
        // land in one link.
        result.connection = makeFakeConnection(links.value(path));
    } else {
        result.error = VTNHidOpenError::NotFound;
    }
    return result;
}

VTNUsbOpenResult VTNFakePlatform::Usb::open(const QString& path)
{
    VTNUsbOpenResult result;
    if (denied.contains(path))
        result.error = VTNUsbOpenError::PermissionDenied;
    else if (serials.contains(path))
        result.connection = std::make_unique<FakeUsbConnection>(serials.value(path));
    else
        result.error = VTNUsbOpenError::NotFound;
    return result;
}

std::shared_ptr<VTNFakeLink> VTNFakePlatform::addHid(const QString& path, const QString& serial, int productId,
                                                     quint16 usage, quint16 usagePage, quint16 vendor)
{
    VTNHidInterfaceInfo info;
    info.path = path;
    info.vendorId = vendor ? vendor : VTNProducts::vendorId();
    info.productId = quint16(productId);
    info.releaseNumber = 0x011E;
    info.serialNumber = serial;
    info.usagePage = usagePage;
    info.usage = usage;
    hidBackend.interfaces.append(info);

    auto link = std::make_shared<VTNFakeLink>();
    // Each new link starts with "gain" answering "4"; tests script further answers through the
    // returned link.
    link->answer(QStringLiteral("gain"), {QStringLiteral("4")});
    hidBackend.links.insert(path, link);
    return link;
}

void VTNFakePlatform::addUsb(const QString& path, const QString& serial, int productId, bool dfuInterface,
                             quint16 vendor)
{
    VTNUsbDeviceInfo info;
    info.path = path;
    info.vendorId = vendor ? vendor : VTNProducts::vendorId();
    info.productId = quint16(productId);
    info.releaseNumber = 0x011E;
    info.serialNumberIndex = 3;
    VTNUsbInterfaceInfo interface;
    // Class 0xFE, subclass 1 and protocol 2 describe a USB DFU interface in DFU mode; otherwise
    // the interface is class 0x03, HID.
    interface.interfaceClass = dfuInterface ? 0xFE : 0x03;
    interface.interfaceSubClass = dfuInterface ? 0x01 : 0x00;
    interface.interfaceProtocol = dfuInterface ? 0x02 : 0x00;
    info.interfaces.append(interface);
    usbBackend.devices.append(info);
    usbBackend.serials.insert(path, serial);
}

void VTNFakePlatform::removePath(const QString& path)
{
    // Walks backwards so that removeAt does not skip the entry after a removed one.
    for (int i = hidBackend.interfaces.size() - 1; i >= 0; --i) {
        if (hidBackend.interfaces.at(i).path == path)
            hidBackend.interfaces.removeAt(i);
    }
    // Taken out of the table so later opens report not found; connections that are already open
    // still hold the link, and every set and get on them now fails.
    if (auto link = hidBackend.links.take(path)) {
        link->failSet = true;
        link->failGet = true;
    }
    for (int i = usbBackend.devices.size() - 1; i >= 0; --i) {
        if (usbBackend.devices.at(i).path == path)
            usbBackend.devices.removeAt(i);
    }
    usbBackend.serials.remove(path);
}
