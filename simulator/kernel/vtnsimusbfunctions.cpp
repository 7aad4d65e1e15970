/*
 * Supplies USB descriptors, strings and control-request answers for the two faces of a simulated
 * controller on a USB bus. The HID function is the controller in normal operation; the DFU
 * function is its firmware loader. Shared helpers build an 18-byte device descriptor and a
 * single-interface configuration around a body. Both functions report the controller's product ID
 * and firmware release, but the loader's product ID is one higher. The HID function answers
 * descriptor, report, idle and protocol requests itself. The DFU function forwards every control
 * transfer and bus reset to the VTNSimDfuLoader. control() returns the byte count handled, or -1
 * to refuse.
 */
#include "vtnsimusbfunctions.h"

#include "vtnproducts.h"
#include "vtnsimcontroller.h"
#include "vtnsimdfuloader.h"
#include "vtnsimhidreports.h"
#include "vtnsimusbbackend.h"

#include <cstring>
#include <vector>

namespace {

constexpr quint8 kManufacturerIndex = 1;
constexpr quint8 kProductIndex = 2;

// Little-endian: low byte first, as USB descriptors need.
void appendWord(QByteArray& d, quint16 v)
{
    d.append(char(v & 0xFF));
    d.append(char(v >> 8));
}

// 18 bytes in all: length, type 1, bcdUSB, three zero class bytes, EP0 packet size, vendor,
// product, release, three string indices and the configuration count.
QByteArray deviceDescriptorFor(quint16 productId, quint16 release)
{
    QByteArray d;
    d.append(char(18)).append(char(1));
    appendWord(d, 0x0200); // USB 2.0
    d.append(char(0)).append(char(0)).append(char(0)); // class in the interfaces
    d.append(char(VTNSimUsbBackend::kMaxPacketSize0));
    appendWord(d, VTNProducts::vendorId());
    appendWord(d, productId);
    appendWord(d, release);
    d.append(char(kManufacturerIndex)).append(char(kProductIndex)).append(char(VTNSimUsbBackend::kSerialNumberIndex));
    d.append(char(1)); // one configuration
    return d;
}

// The configuration descriptor around `body` (interfaces and what follows them).
QByteArray configurationFor(const QByteArray& body)
{
    // wTotalLength covers this 9-byte header plus the body; the HID body is 9 + 9 + 7 = 25 bytes,
    // giving 34.
    QByteArray d;
    d.append(char(9)).append(char(2));
    appendWord(d, quint16(9 + body.size()));
    d.append(char(1));    // one interface
    d.append(char(1));    // configuration value
    d.append(char(0));    // no name
    d.append(char(0x80)); // bus powered
    // bMaxPower counts in 2 mA units.
    d.append(char(50));   // 100 mA
    return d + body;
}

QByteArray interfaceDescriptor(int endpoints, quint8 cls, quint8 subClass, quint8 protocol, quint8 name)
{
    QByteArray d;
    // Interface number 0 and alternate setting 0 are the only interface in the configuration.
    d.append(char(9)).append(char(4)).append(char(0)).append(char(0)).append(char(endpoints));
    d.append(char(cls)).append(char(subClass)).append(char(protocol)).append(char(name));
    return d;
}

QString productName(int productId)
{
    const VTNProductInfo* info = VTNProducts::find(productId);
    return QString::fromLatin1(info ? info->name : "touch controller");
}

} // namespace

VTNSimHidUsbFunction::VTNSimHidUsbFunction(std::shared_ptr<VTNSimController> controller)
    : m_controller(std::move(controller))
{
}

QByteArray VTNSimHidUsbFunction::deviceDescriptor() const
{
    // The release is read at each call, so a changed firmware release shows after the device is
    // attached again.
    return deviceDescriptorFor(quint16(m_controller->productId()), m_controller->firmwareRelease());
}

static QByteArray hidDescriptor()
{
    QByteArray d;
    // A HID class descriptor (bcdHID 1.11, country 0) that announces one report descriptor, type
    // 0x22, and its length. control() serves it as type 0x21.
    d.append(char(9)).append(char(0x21));
    appendWord(d, 0x0111);
    d.append(char(0)).append(char(1)).append(char(0x22));
    appendWord(d, quint16(VTNSimHidReports::reportDescriptor().size()));
    return d;
}

QByteArray VTNSimHidUsbFunction::configurationDescriptor() const
{
    QByteArray endpoint;
    // Address 0x81 is IN endpoint 1; attribute 3 makes it an interrupt endpoint with 64-byte
    // packets.
    endpoint.append(char(7)).append(char(5)).append(char(0x81)).append(char(3)); // interrupt IN 1
    appendWord(endpoint, 64);
    endpoint.append(char(10)); // every 10 ms
    // Class 3 (HID) interface, then the HID descriptor, then its endpoint; the HID descriptor must
    // come between the interface and the endpoint.
    return configurationFor(interfaceDescriptor(1, 0x03, 0, 0, 0) + hidDescriptor() + endpoint);
}

QString VTNSimHidUsbFunction::string(quint8 index) const
{
    switch (index) {
    case kManufacturerIndex:
        return QStringLiteral("Vortane");
    case kProductIndex:
        return productName(m_controller->productId());
    case VTNSimUsbBackend::kSerialNumberIndex:
        return m_controller->serialNumber();
    default:
        // Indices the function does not know give an empty string.
        return QString();
    }
}

int VTNSimHidUsbFunction::control(const Setup& setup, std::uint8_t* data)
{
    constexpr int kFeature = 3;
    // The high byte of wValue selects the descriptor. A descriptor longer than the host asked for
    // is cut to setup.length.
    if (setup.requestType == 0x81 && setup.request == 6) { // GET_DESCRIPTOR of the interface
        const QByteArray d = (setup.value >> 8) == 0x22 ? VTNSimHidReports::reportDescriptor()
                             : (setup.value >> 8) == 0x21 ? hidDescriptor()
                                                          : QByteArray();
        if (d.isEmpty())
            return -1;
        const int n = qMin(int(setup.length), d.size());
        std::memcpy(data, d.constData(), std::size_t(n));
        return n;
    }
    // For class report requests, wValue carries the report type in its high byte and the report ID
    // in its low byte.
    const int type = setup.value >> 8;
    const auto id = std::uint8_t(setup.value & 0xFF);
    const int length = VTNSimHidReports::featureLength(id);
    if (setup.requestType == 0xA1 && setup.request == 0x01) { // GET_REPORT
        if (type != kFeature || length == 0)
            return -1;
        // The report is built at its full, zeroed length with the ID first, then cut to what the
        // host asked for; for example, a 64-byte report with setup.length 8 returns 8 bytes.
        std::vector<std::uint8_t> report(std::size_t(length), 0);
        report[0] = id;
        if (!m_controller->getFeature(report.data(), report.size()))
            return -1;
        const int n = qMin(int(setup.length), length);
        std::memcpy(data, report.data(), std::size_t(n));
        return n;
    }
    if (setup.requestType == 0x21 && setup.request == 0x09) { // SET_REPORT
        // data holds the host's OUT stage here; its first byte must repeat the report ID in
        // wValue.
        if (type != kFeature || length == 0 || setup.length == 0 || data[0] != id)
            return -1;
        return m_controller->setFeature(data, setup.length) ? setup.length : -1;
    }
    // Both are accepted with no data and change nothing.
    if (setup.requestType == 0x21 && (setup.request == 0x0A || setup.request == 0x0B)) // SET_IDLE, SET_PROTOCOL
        return 0;
    return -1;
}

VTNSimDfuUsbFunction::VTNSimDfuUsbFunction(std::shared_ptr<VTNSimController> controller,
                                           std::shared_ptr<VTNSimDfuLoader> loader)
    : m_controller(std::move(controller))
    , m_loader(std::move(loader))
{
}

QByteArray VTNSimDfuUsbFunction::deviceDescriptor() const
{
    // The loader shows under the next product ID, e.g. 2 for the controller gives 3 for its
    // loader.
    return deviceDescriptorFor(quint16(m_controller->productId() + 1), m_controller->firmwareRelease());
}

QByteArray VTNSimDfuUsbFunction::configurationDescriptor() const
{
    // An interface with no endpoints, carrying the DFU class, subclass and protocol. Its name
    // comes from the loader through kLayoutIndex, and the loader's extra descriptor bytes follow
    // it.
    return configurationFor(interfaceDescriptor(0, VTNSimUsbBackend::kDfuClass, VTNSimUsbBackend::kDfuSubClass,
                                                VTNSimUsbBackend::kDfuModeProtocol, VTNSimUsbBackend::kLayoutIndex)
                            + m_loader->interfaceExtra());
}

QString VTNSimDfuUsbFunction::string(quint8 index) const
{
    switch (index) {
    case kManufacturerIndex:
        return QStringLiteral("Vortane");
    case kProductIndex:
        return productName(m_controller->productId()) + QStringLiteral(" DFU");
    case VTNSimUsbBackend::kSerialNumberIndex:
        return m_controller->serialNumber();
    case VTNSimUsbBackend::kLayoutIndex:
        return m_loader->interfaceName();
    default:
        return QString();
    }
}

int VTNSimDfuUsbFunction::control(const Setup& setup, std::uint8_t* data)
{
    // Every request goes to the loader unfiltered, and its result decides acceptance and length.
    return m_loader->controlTransfer(setup.requestType, setup.request, setup.value, setup.index, data, setup.length);
}

void VTNSimDfuUsbFunction::busReset()
{
    // A bus reset on the simulated USB device resets the loader's state.
    m_loader->reset();
}
