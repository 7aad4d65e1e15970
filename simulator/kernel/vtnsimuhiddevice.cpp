/*
 * Presents a simulated controller to the kernel as a HID device through the uhid character device.
 * open() must succeed first, since every later call writes to or reads from m_fd, which the caller
 * also polls. create() sends one UHID_CREATE2 carrying the names, serial, report descriptor and
 * IDs. destroy() sends UHID_DESTROY, and m_created keeps both idempotent. processEvent() reads one
 * kernel event and answers feature GET_REPORT and SET_REPORT requests from the controller; other
 * events are left unanswered.
 */
#include "vtnsimuhiddevice.h"

#include "vtnproducts.h"
#include "vtnsimcontroller.h"
#include "vtnsimhidreports.h"

#include <linux/input.h>
#include <linux/uhid.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Zero-fills the field and copies at most size - 1 bytes, so the text always ends in NUL. For size
// 128 and a 200-byte text, 127 bytes are copied.
void copyText(std::uint8_t* target, std::size_t size, const QByteArray& text)
{
    std::memset(target, 0, size);
    std::memcpy(target, text.constData(), std::min<std::size_t>(size - 1, std::size_t(text.size())));
}

} // namespace

VTNSimUhidDevice::VTNSimUhidDevice(std::shared_ptr<VTNSimController> controller)
    : m_controller(std::move(controller))
{
}

VTNSimUhidDevice::~VTNSimUhidDevice()
{
    // The device is destroyed while the descriptor is still open, because destroy() writes through
    // m_fd.
    destroy();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool VTNSimUhidDevice::open(const QString& node)
{
    m_fd = ::open(node.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(node, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool VTNSimUhidDevice::create()
{
    // A second create() sends no second UHID_CREATE2 while the first device exists.
    if (m_created)
        return true;
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& req = event.u.create2;
    const VTNProductInfo* info = VTNProducts::find(m_controller->productId());
    const QByteArray product = info ? info->name : "touch controller";
    copyText(req.name, sizeof req.name, product);
    copyText(req.phys, sizeof req.phys, QByteArrayLiteral("vortane-lintra-uhid"));
    copyText(req.uniq, sizeof req.uniq, m_controller->serialNumber().toUtf8());
    const QByteArray descriptor = VTNSimHidReports::reportDescriptor();
    // The descriptor must fit into the fixed rd_data array of the request.
    req.rd_size = quint16(descriptor.size());
    std::memcpy(req.rd_data, descriptor.constData(), std::size_t(descriptor.size()));
    req.bus = BUS_USB;
    req.vendor = VTNProducts::vendorId();
    req.product = quint32(m_controller->productId());
    // The kernel reports this as the device version, so a firmware release change shows only after
    // the next create().
    req.version = m_controller->firmwareRelease();
    // m_created turns true only when the whole event was written.
    m_created = write(&event, sizeof event);
    return m_created;
}

bool VTNSimUhidDevice::destroy()
{
    if (!m_created)
        return true;
    uhid_event event{};
    event.type = UHID_DESTROY;
    // Cleared before writing, so a failed destroy is not retried, and the next create() sends a
    // fresh device.
    m_created = false;
    return write(&event, sizeof event);
}

bool VTNSimUhidDevice::processEvent()
{
    uhid_event event{};
    const ssize_t got = ::read(m_fd, &event, sizeof event);
    if (got < 0) {
        // An interrupted or empty read is not an error; the caller simply polls again.
        if (errno == EINTR || errno == EAGAIN)
            return true;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    switch (event.type) {
    case UHID_GET_REPORT: {
        const uhid_get_report_req request = event.u.get_report;
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = request.id;
        // The reply fails with EIO unless the request is for a feature report with a known ID and
        // the controller produces it. On success the size is the full length including the ID
        // byte, e.g. kSize for report 21.
        const int length = VTNSimHidReports::featureLength(request.rnum);
        reply.u.get_report_reply.err = EIO;
        if (request.rtype == UHID_FEATURE_REPORT && length > 0) {
            std::uint8_t* data = reply.u.get_report_reply.data;
            // The ID goes first so the controller's getFeature knows which report to fill.
            data[0] = request.rnum;
            if (m_controller->getFeature(data, std::size_t(length))) {
                reply.u.get_report_reply.err = 0;
                reply.u.get_report_reply.size = quint16(length);
            }
        }
        return write(&reply, sizeof reply);
    }
    case UHID_SET_REPORT: {
        const uhid_set_report_req& request = event.u.set_report;
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = request.id;
        // A write is passed on only if it is a feature report, its ID is known, it is not empty
        // and its first byte repeats the ID. Anything else gets EIO without reaching the
        // controller.
        const bool known = request.rtype == UHID_FEATURE_REPORT && VTNSimHidReports::featureLength(request.rnum) > 0
                           && request.size > 0 && request.data[0] == request.rnum;
        const bool taken = known && m_controller->setFeature(request.data, request.size);
        reply.u.set_report_reply.err = taken ? 0 : EIO;
        return write(&reply, sizeof reply);
    }
    default:
        // Start, stop, open, close and output reports need no answer.
        return true;
    }
}

bool VTNSimUhidDevice::write(const void* event, std::size_t length)
{
    const ssize_t written = ::write(m_fd, event, length);
    // A short write counts as a failure, just like an error.
    if (written != ssize_t(length)) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
