/*
 * Implements the USB seam over libusb. The backend owns one libusb context; enumerate() copies
 * each device descriptor and every alternate setting of its configuration into plain structs, and
 * open() finds a device again by its rebuilt node path and wraps the handle in a connection.
 * Connections share the context, so it is torn down only after the backend and every open
 * connection are gone.
 */
#include "vtnlibusbbackend.h"
#include "vtnlogging.h"

#include <libusb.h>

namespace {

// Bus 1 and address 4 give /dev/bus/usb/001/004: each number is zero-padded to three digits so the
// text matches the device node and open() can compare paths as strings.
QString devicePath(libusb_device* device)
{
    return QStringLiteral("/dev/bus/usb/%1/%2")
        .arg(libusb_get_bus_number(device), 3, 10, QLatin1Char('0'))
        .arg(libusb_get_device_address(device), 3, 10, QLatin1Char('0'));
}

// Forwards each call to libusb on its handle; once the handle is closed, stringDescriptor() gives
// a null text and every other call but close() returns LIBUSB_ERROR_NO_DEVICE.
class LibUsbConnection final : public VTNUsbConnection
{
public:
    LibUsbConnection(std::shared_ptr<libusb_context> context, libusb_device_handle* handle)
        : m_context(std::move(context))
        , m_handle(handle)
    {
    }
    // Closing in the destructor body releases the handle before m_context is destroyed, so
    // libusb_exit cannot run while this handle is open.
    ~LibUsbConnection() override { close(); }

    QString stringDescriptor(quint8 index) override
    {
        if (!m_handle || index == 0)
            return QString();
        // Descriptor 0 lists the languages; the first one is used.
        unsigned char languages[4] = {};
        // Fewer than 4 bytes, or a negative error, means no language ID follows the 2-byte header.
        if (libusb_get_string_descriptor(m_handle, 0, 0, languages, sizeof languages) < 4)
            return QString();
        // The first language ID, little-endian in bytes 2 and 3.
        const quint16 language = quint16(languages[2] | (languages[3] << 8));
        unsigned char buffer[256] = {};
        // A negative error length goes to the decoder, which turns it into a null text.
        const int length = libusb_get_string_descriptor(m_handle, index, language, buffer, sizeof buffer);
        return VTNLibUsbBackend::decodeStringDescriptor(buffer, length);
    }

    int claimInterface(int number) override { return m_handle ? libusb_claim_interface(m_handle, number) : LIBUSB_ERROR_NO_DEVICE; }
    int releaseInterface(int number) override { return m_handle ? libusb_release_interface(m_handle, number) : LIBUSB_ERROR_NO_DEVICE; }
    int setAlternateSetting(int number, int alternateSetting) override
    {
        return m_handle ? libusb_set_interface_alt_setting(m_handle, number, alternateSetting) : LIBUSB_ERROR_NO_DEVICE;
    }
    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, std::uint8_t* data,
                        quint16 length, unsigned int timeoutMs) override
    {
        if (!m_handle)
            return LIBUSB_ERROR_NO_DEVICE;
        return libusb_control_transfer(m_handle, requestType, request, value, index, data, length, timeoutMs);
    }
    int resetDevice() override { return m_handle ? libusb_reset_device(m_handle) : LIBUSB_ERROR_NO_DEVICE; }
    // Nulling the handle makes a second close(), such as the destructor's after an explicit one,
    // do nothing.
    void close() override
    {
        if (m_handle) {
            libusb_close(m_handle);
            m_handle = nullptr;
        }
    }

private:
    std::shared_ptr<libusb_context> m_context; // outlives the handle
    libusb_device_handle* m_handle;
};

void readInterfaces(libusb_device* device, VTNUsbDeviceInfo& info)
{
    libusb_config_descriptor* config = nullptr;
    // The active configuration is tried first and configuration 0 second; when both fail, the
    // device is listed with no interfaces.
    if (libusb_get_active_config_descriptor(device, &config) != 0 && libusb_get_config_descriptor(device, 0, &config) != 0)
        return;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        // Each alternate setting becomes its own entry, so one interface number may appear several
        // times.
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = interface.altsetting[a];
            VTNUsbInterfaceInfo entry;
            entry.number = alt.bInterfaceNumber;
            entry.alternateSetting = alt.bAlternateSetting;
            entry.interfaceClass = alt.bInterfaceClass;
            entry.interfaceSubClass = alt.bInterfaceSubClass;
            entry.interfaceProtocol = alt.bInterfaceProtocol;
            entry.nameIndex = alt.iInterface;
            // Copied because the descriptor, and extra with it, is freed below.
            entry.extra = QByteArray(reinterpret_cast<const char*>(alt.extra), alt.extra_length);
            info.interfaces.append(entry);
        }
    }
    libusb_free_config_descriptor(config);
}

} // namespace

QString VTNLibUsbBackend::decodeStringDescriptor(const unsigned char* data, int length)
{
    if (!data || length < 2 || data[0] < 2 || data[1] != LIBUSB_DT_STRING)
        return QString();
    // Takes the smaller of bytes read and bLength, then whole UTF-16 units: 10 bytes read with
    // bLength 8 gives 3 units; an odd bLength of 7 gives 2 and drops the last byte.
    const int units = (qMin<int>(length, data[0]) - 2) / 2;
    QString text(QLatin1String("")); // an empty descriptor is an empty text, not a failure
    text.reserve(units);
    for (int i = 0; i < units; ++i)
        text.append(QChar(ushort(data[2 + 2 * i] | (data[3 + 2 * i] << 8))));
    return text;
}

VTNLibUsbBackend::VTNLibUsbBackend()
{
    libusb_context* context = nullptr;
    // On failure m_context stays null: isAvailable() is false, enumerate() returns an empty list
    // and open() reports Failed.
    if (libusb_init(&context) != 0) {
        qCWarning(lcHidBackend) << "libusb could not be initialised: controllers in firmware-update mode are not found";
        return;
    }
    // libusb_exit runs when the last holder, the backend or an open connection, lets go.
    m_context.reset(context, libusb_exit);
}

VTNLibUsbBackend::~VTNLibUsbBackend() = default;

QList<VTNUsbDeviceInfo> VTNLibUsbBackend::enumerate()
{
    QList<VTNUsbDeviceInfo> result;
    if (!m_context)
        return result;
    libusb_device** list = nullptr;
    // A negative count skips the loop and leaves no list to free.
    const ssize_t count = libusb_get_device_list(m_context.get(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        // A device whose descriptor cannot be read is left out rather than listed half-filled.
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
            continue;
        VTNUsbDeviceInfo info;
        info.path = devicePath(list[i]);
        info.vendorId = descriptor.idVendor;
        info.productId = descriptor.idProduct;
        info.releaseNumber = descriptor.bcdDevice;
        info.serialNumberIndex = descriptor.iSerialNumber;
        info.maxPacketSize0 = descriptor.bMaxPacketSize0;
        readInterfaces(list[i], info);
        result.append(info);
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return result;
}

VTNUsbOpenResult VTNLibUsbBackend::open(const QString& path)
{
    VTNUsbOpenResult result;
    // NotFound stays when no listed device has this path, and also when the device list cannot be
    // read.
    result.error = VTNUsbOpenError::NotFound;
    if (!m_context) {
        result.error = VTNUsbOpenError::Failed;
        result.message = QStringLiteral("libusb is not available");
        return result;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context.get(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        // Paths are rebuilt per device, so a device replugged at a new address no longer matches
        // its old path.
        if (devicePath(list[i]) != path)
            continue;
        libusb_device_handle* handle = nullptr;
        const int status = libusb_open(list[i], &handle);
        if (status == 0) {
            result.connection = std::make_unique<LibUsbConnection>(m_context, handle);
            result.error = VTNUsbOpenError::None;
        } else {
            // LIBUSB_ERROR_ACCESS becomes PermissionDenied, NO_DEVICE becomes NotFound and every
            // other error becomes Failed; libusb's own text is kept as the message.
            result.error = status == LIBUSB_ERROR_ACCESS      ? VTNUsbOpenError::PermissionDenied
                           : status == LIBUSB_ERROR_NO_DEVICE ? VTNUsbOpenError::NotFound
                                                              : VTNUsbOpenError::Failed;
            result.message = QString::fromLatin1(libusb_strerror(libusb_error(status)));
        }
        // The first device with the path ends the search, whether it opened or not.
        break;
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    // Only a search that matched nothing gets this message; a NotFound from libusb_open keeps
    // libusb's text.
    if (result.error == VTNUsbOpenError::NotFound && result.message.isEmpty())
        result.message = QStringLiteral("No such device");
    return result;
}

// The seam's error numbers are libusb's own, so results pass through unchanged.
static_assert(int(VTNUsbError::Io) == LIBUSB_ERROR_IO, "error numbers follow libusb");
static_assert(int(VTNUsbError::Access) == LIBUSB_ERROR_ACCESS, "error numbers follow libusb");
static_assert(int(VTNUsbError::NoDevice) == LIBUSB_ERROR_NO_DEVICE, "error numbers follow libusb");
static_assert(int(VTNUsbError::NotFound) == LIBUSB_ERROR_NOT_FOUND, "error numbers follow libusb");
static_assert(int(VTNUsbError::Timeout) == LIBUSB_ERROR_TIMEOUT, "error numbers follow libusb");
static_assert(int(VTNUsbError::Pipe) == LIBUSB_ERROR_PIPE, "error numbers follow libusb");
static_assert(int(VTNUsbError::NotSupported) == LIBUSB_ERROR_NOT_SUPPORTED, "error numbers follow libusb");
static_assert(int(VTNUsbError::Other) == LIBUSB_ERROR_OTHER, "error numbers follow libusb");
