/*
 * Implements the HID back-end on hidapi. enumerate() copies hidapi's device list into interface
 * records. open() turns a path into a connection; when hidapi fails, it probes the node itself to
 * tell a missing device from a permission problem. Each connection owns its hid_device and an
 * interface lock on the same node path: beginExchange() and endExchange() take and release that
 * lock around a request and its reply, and close() releases both. enumerate() and open() return
 * empty or failed results when hid_init() failed in the constructor.
 */
#include "vtnhidapibackend.h"
#include "vtninterfacelock.h"
#include "vtnlogging.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Null in gives a null QString out, so a missing serial number or error text becomes an empty
// string for callers that test isEmpty().
QString fromWide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// Longest wait for another program's exchange with the same controller; a
// lock held longer than that is not waited for (its holder hangs).
constexpr int kExchangeLockWaitMs = 2000;

// A hidapi device plus an advisory lock on its node path; the device pointer is null once closed,
// and from then on every transfer returns false.
class HidApiConnection final : public VTNHidConnection
{
public:
    HidApiConnection(hid_device* device, const QByteArray& path)
        : m_device(device)
        , m_lock(path)
    {
    }
    ~HidApiConnection() override { close(); }

    bool setFeature(const std::uint8_t* data, std::size_t length) override
    {
        if (!m_device)
            return false;
        // hidapi returns a negative count on failure; the log names the report ID taken from
        // data[0].
        const int written = hid_send_feature_report(m_device, data, length);
        if (written < 0)
            qCDebug(lcHidBackend) << "set feature" << data[0] << "failed:" << fromWide(hid_error(m_device));
        return written >= 0;
    }

    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        if (!m_device)
            return false;
        const int read = hid_get_feature_report(m_device, data, length);
        if (read < 0) {
            qCDebug(lcHidBackend) << "get feature" << data[0] << "failed:" << fromWide(hid_error(m_device));
            return false;
        }
        // A short read is padded with zeros up to length, e.g. length 64 with 10 bytes read clears
        // bytes 10 to 63, so the caller's whole buffer is defined.
        if (static_cast<std::size_t>(read) < length)
            std::memset(data + read, 0, length - static_cast<std::size_t>(read));
        return true;
    }

    void close() override
    {
        // The lock goes first, so closing in the middle of an exchange does not leave other
        // programs waiting; m_device is nulled so a second close or a later transfer does nothing.
        m_lock.unlock();
        if (m_device) {
            hid_close(m_device);
            m_device = nullptr;
        }
    }

    // The node itself carries the lock, so every program of ours takes turns.
    void beginExchange() override
    {
        // Nothing is locked once closed; if the lock is not had within kExchangeLockWaitMs the
        // exchange proceeds unlocked, and the matching endExchange() then finds no lock to
        // release.
        if (m_device && !m_lock.lock(kExchangeLockWaitMs))
            qCDebug(lcHidBackend) << "another program keeps the controller busy; exchanging anyway";
    }

    void endExchange() override { m_lock.unlock(); }

private:
    hid_device* m_device;
    VTNInterfaceLock m_lock;
};

// hidapi does not say why an open failed; ask the node itself.
VTNHidOpenError classifyOpenFailure(const QByteArray& path)
{
    // The probe asks for the same read and write access that opening needs; if it succeeds the
    // node is reachable and the cause lies elsewhere, so the answer is Failed.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return VTNHidOpenError::Failed;
    }
    // errno still holds the failed open's cause here: access errors map to PermissionDenied, a
    // missing node or device to NotFound.
    switch (errno) {
    case EACCES:
    case EPERM:
        return VTNHidOpenError::PermissionDenied;
    case ENOENT:
    case ENODEV:
        return VTNHidOpenError::NotFound;
    default:
        return VTNHidOpenError::Failed;
    }
}

} // namespace

// hid_init() runs once per back-end, and its result gates enumerate() and open().
VTNHidApiBackend::VTNHidApiBackend()
    : m_available(hid_init() == 0)
{
    if (!m_available)
        qCWarning(lcHidBackend) << "hidapi could not be initialised";
}

VTNHidApiBackend::~VTNHidApiBackend()
{
    // hid_exit() is left to process end: other back-end instances may still
    // hold devices.
}

QList<VTNHidInterfaceInfo> VTNHidApiBackend::enumerate()
{
    QList<VTNHidInterfaceInfo> result;
    if (!m_available)
        return result;
    // Vendor and product 0 match every device; the result is a linked list walked through next.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* it = list; it; it = it->next) {
        VTNHidInterfaceInfo info;
        // The path becomes a QString here and goes back with toLocal8Bit() in open(), so both
        // conversions must use the same encoding.
        info.path = QString::fromLocal8Bit(it->path);
        info.vendorId = it->vendor_id;
        info.productId = it->product_id;
        info.releaseNumber = it->release_number;
        info.serialNumber = fromWide(it->serial_number);
        info.usagePage = it->usage_page;
        info.usage = it->usage;
        result.append(info);
    }
    // Every field was copied into QStrings and integers above, so the list can be freed before
    // returning.
    hid_free_enumeration(list);
    return result;
}

VTNHidOpenResult VTNHidApiBackend::open(const QString& path)
{
    VTNHidOpenResult result;
    if (!m_available) {
        result.error = VTNHidOpenError::Failed;
        result.message = QStringLiteral("hidapi is not available");
        return result;
    }
    const QByteArray nativePath = path.toLocal8Bit();
    if (hid_device* device = hid_open_path(nativePath.constData())) {
        // The connection takes ownership of device and opens its lock on the same native path.
        result.connection = std::make_unique<HidApiConnection>(device, nativePath);
        return result;
    }
    result.error = classifyOpenFailure(nativePath);
    // hid_error(nullptr) reports the last error not tied to a device; when it has no text, the
    // system's text for the current errno is used instead.
    result.message = fromWide(hid_error(nullptr));
    if (result.message.isEmpty())
        result.message = QString::fromLocal8Bit(std::strerror(errno));
    return result;
}
