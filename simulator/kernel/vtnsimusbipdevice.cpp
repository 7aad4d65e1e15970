/*
 * Serves a simulated USB device to the Linux vhci-hcd driver over a UNIX socket pair that speaks
 * USB/IP. attach writes one end's descriptor into the driver's sysfs attach file, and detach
 * writes the port into its detach file. While attached, processEvent reads one command header at a
 * time. It answers standard control requests in standardRequest, passes the rest to the
 * VTNSimUsbFunction, and sends the result back through reply. Interrupt IN submissions stay in
 * m_waiting until an UNLINK gives them up. m_configured records SET_CONFIGURATION, so that a later
 * device-descriptor request can be reported to the function as a bus reset.
 */
#include "vtnsimusbipdevice.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// USB/IP commands and replies (all fields big-endian).
constexpr quint32 kCmdSubmit = 1;
// Every header is kHeaderSize bytes whichever command it carries; replies are zero-filled except
// for the fields that are set.
constexpr quint32 kCmdUnlink = 2;
constexpr quint32 kRetSubmit = 3;
constexpr quint32 kRetUnlink = 4;
constexpr quint32 kDirIn = 1;
constexpr std::size_t kHeaderSize = 48;
constexpr int kMaxTransfer = 65536;

constexpr const char* kVhci = "/sys/devices/platform/vhci_hcd.0";
constexpr int kHighSpeedPorts = 8; // the first ports of the USB 2 root hub
constexpr int kFullSpeed = 2;       // enum usb_device_speed

// Reads a big-endian 32-bit field; putBe32 is its inverse and is used for every reply header
// field.
quint32 be32(const std::uint8_t* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void putBe32(std::uint8_t* p, quint32 v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The file name is relative to kVhci. Success means the whole text was written in one unbuffered
// write, so the driver sees exactly one command line.
bool writeSysfs(const QString& file, const QByteArray& text)
{
    QFile f(QStringLiteral("%1/%2").arg(QLatin1String(kVhci), file));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    return f.write(text) == text.size();
}

} // namespace

VTNSimUsbFunction::~VTNSimUsbFunction() = default;

VTNSimUsbipDevice::VTNSimUsbipDevice()
    : m_trace(qEnvironmentVariableIsSet("VTN_USBIP_TRACE"))
{
}

VTNSimUsbipDevice::~VTNSimUsbipDevice()
{
    detach();
}

// Keeping 126 characters caps the length byte at 2 + 2 * 126 = 254, so it still fits in one byte.
// Each QChar becomes a little-endian UTF-16 code unit; for example "ab" gives 06 03 61 00 62 00.
QByteArray VTNSimUsbipDevice::stringDescriptor(const QString& text)
{
    QByteArray d;
    const QString cut = text.left(126);
    d.append(char(2 + 2 * cut.size()));
    d.append(char(3));
    for (const QChar c : cut) {
        d.append(char(c.unicode() & 0xFF));
        d.append(char(c.unicode() >> 8));
    }
    return d;
}

bool VTNSimUsbipDevice::attach(std::unique_ptr<VTNSimUsbFunction> function)
{
    // A device that is already attached is unplugged first, so only one link exists at a time.
    detach();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The kernel takes its end by its number in this process.
    for (int port = 0; port < kHighSpeedPorts; ++port) {
        // The line is "port socket devid speed". The third field is computed from the port; for
        // example, port 0 gives 65538.
        const QByteArray line = QByteArray::number(port) + ' ' + QByteArray::number(pair[1]) + ' '
                                + QByteArray::number(0x10000 + port + 2) + ' ' + QByteArray::number(kFullSpeed);
        // Ports are tried in order and the first one the driver accepts is kept. After that the
        // local copy of the driver's end is closed, and only pair[0] stays open.
        if (writeSysfs(QStringLiteral("attach"), line)) {
            ::close(pair[1]);
            m_socket = pair[0];
            m_port = port;
            m_function = std::move(function);
            m_configured = false;
            m_waiting.clear();
            return true;
        }
    }
    m_error = QStringLiteral("no free port on %1 (is vhci-hcd loaded?)").arg(QLatin1String(kVhci));
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
}

void VTNSimUsbipDevice::detach()
{
    if (m_socket < 0)
        return;
    // The driver is told to release the port before the local end is closed. The failure result is
    // ignored because the state is reset either way.
    writeSysfs(QStringLiteral("detach"), QByteArray::number(m_port));
    ::close(m_socket);
    m_socket = -1;
    m_port = -1;
    m_function.reset();
    m_waiting.clear();
}

// Loops over short reads and retries on EINTR. A read of 0 means the peer closed the socket and is
// reported as a broken link rather than as an errno.
bool VTNSimUsbipDevice::readExactly(void* data, std::size_t length)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::read(m_socket, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n == 0 ? QStringLiteral("the host closed the link") : QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        p += n;
        length -= std::size_t(n);
    }
    return true;
}

bool VTNSimUsbipDevice::writeAll(const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL makes a closed peer return EPIPE as an error instead of raising SIGPIPE.
        const ssize_t n = ::send(m_socket, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        p += n;
        length -= std::size_t(n);
    }
    return true;
}

// Builds a RET_SUBMIT with the status at offset 20 and the actual length at 24; a negative errno
// is sent in two's complement. The data follows the header, and callers pass it empty except for
// IN transfers.
bool VTNSimUsbipDevice::reply(quint32 seqnum, int status, const QByteArray& data, int actualLength)
{
    std::uint8_t header[kHeaderSize] = {};
    putBe32(header, kRetSubmit);
    putBe32(header + 4, seqnum);
    putBe32(header + 20, quint32(status));
    putBe32(header + 24, quint32(actualLength));
    return writeAll(header, sizeof header) && writeAll(data.constData(), std::size_t(data.size()));
}

// Sets *handled to false only when it falls through; otherwise the return value is the data-stage
// length or a negative stall. Only the exact request types are matched, so a GET_DESCRIPTOR with
// type 0x81 (interface recipient) reaches the function's control().
int VTNSimUsbipDevice::standardRequest(const VTNSimUsbFunction::Setup& setup, QByteArray& data, bool* handled)
{
    *handled = true;
    // Masks off only the direction bit, so "<= 0x02" below keeps standard requests to the device,
    // interface or endpoint and excludes class or vendor ones.
    const quint8 recipientType = setup.requestType & 0x7F;
    if (setup.requestType == 0x80 && setup.request == 6) { // GET_DESCRIPTOR
        const int type = setup.value >> 8;
        const int index = setup.value & 0xFF;
        QByteArray d;
        if (type == 1) {
            // Asked for again after the configuration was set: the host
            // reset the device and enumerates it anew.
            if (m_configured) {
                m_configured = false;
                m_function->busReset();
            }
            d = m_function->deviceDescriptor();
        } else if (type == 2) {
            d = m_function->configurationDescriptor();
        } else if (type == 3 && index == 0) {
            d = QByteArray("\x04\x03\x09\x04", 4); // US English
        } else if (type == 3) {
            const QString text = m_function->string(quint8(index));
            if (text.isNull())
                return -EPIPE;
            d = stringDescriptor(text);
        } else {
            return -EPIPE;
        }
        // The host's wLength caps the answer. For example, a first 8-byte device-descriptor
        // request receives just the first 8 bytes.
        data = d.left(setup.length);
        return data.size();
    }
    if (setup.requestType == 0x00 && setup.request == 9) { // SET_CONFIGURATION
        m_configured = true;
        return 0;
    }
    if (setup.requestType == 0x80 && setup.request == 0) { // GET_STATUS
        data = QByteArray(2, 0).left(setup.length);
        return data.size();
    }
    if (setup.requestType == 0x80 && setup.request == 8) { // GET_CONFIGURATION
        data = QByteArray(1, char(m_configured ? 1 : 0)).left(setup.length);
        return data.size();
    }
    // These requests are acknowledged without changing any state.
    if ((recipientType == 0x01 && setup.request == 11) // SET_INTERFACE
        || ((recipientType <= 0x02) && (setup.request == 1 || setup.request == 3))) { // CLEAR/SET_FEATURE
        return 0;
    }
    *handled = false;
    return 0;
}

bool VTNSimUsbipDevice::processEvent()
{
    // Header fields used here: command at 0, seqnum at 4, direction at 12, endpoint at 16. For
    // SUBMIT: transfer length at 24, packet count at 32, and the 8-byte setup packet at 40.
    std::uint8_t header[kHeaderSize];
    if (!readExactly(header, sizeof header))
        return false;
    const quint32 command = be32(header);
    const quint32 seqnum = be32(header + 4);
    const quint32 direction = be32(header + 12);
    const quint32 endpoint = be32(header + 16);

    if (command == kCmdUnlink) {
        // For UNLINK, offset 20 holds the seqnum of the transfer to cancel. The reply echoes the
        // UNLINK's own seqnum.
        const quint32 target = be32(header + 20);
        // A transfer still waiting is given up; one already answered is not.
        const bool waiting = m_waiting.remove(target);
        std::uint8_t answer[kHeaderSize] = {};
        putBe32(answer, kRetUnlink);
        putBe32(answer + 4, seqnum);
        putBe32(answer + 20, quint32(waiting ? -ECONNRESET : 0));
        return writeAll(answer, sizeof answer);
    }
    if (command != kCmdSubmit) {
        m_error = QStringLiteral("unknown USB/IP command %1").arg(command);
        return false;
    }
    const int length = int(be32(header + 24));
    const int packets = int(be32(header + 32));
    // A packet count of -1 (all bits set) or 0 marks a non-isochronous transfer. Anything larger,
    // or a transfer above 64 KiB, ends the link.
    if (length < 0 || length > kMaxTransfer || (packets > 0 && packets != -1)) {
        m_error = QStringLiteral("unsupported transfer (length %1, %2 isochronous packets)").arg(length).arg(packets);
        return false;
    }
    QByteArray data;
    // OUT data follows the header directly and must be consumed even when it is ignored, or the
    // next header would be read from the middle of it.
    if (direction != kDirIn && length > 0) {
        data.resize(length);
        if (!readExactly(data.data(), std::size_t(length)))
            return false;
    }

    if (endpoint != 0) {
        if (direction == kDirIn) {
            m_waiting.insert(seqnum); // nothing to report: answered only by giving it up
            return true;
        }
        // OUT data on other endpoints is dropped but reported as fully transferred.
        return reply(seqnum, 0, QByteArray(), length);
    }

    const std::uint8_t* s = header + 40;
    VTNSimUsbFunction::Setup setup;
    setup.requestType = s[0];
    setup.request = s[1];
    // The setup packet's 16-bit fields are little-endian, unlike the USB/IP header around them.
    setup.value = quint16(s[2] | (s[3] << 8));
    setup.index = quint16(s[4] | (s[5] << 8));
    setup.length = quint16(s[6] | (s[7] << 8));
    const bool in = setup.requestType & 0x80;

    bool handled = false;
    QByteArray answer;
    int result = standardRequest(setup, answer, &handled);
    if (!handled) {
        // An IN request gets a zeroed buffer of wLength bytes. An OUT request gets the received
        // bytes padded with zeros to wLength, so control() can always read wLength bytes.
        QByteArray buffer = in ? QByteArray(setup.length, 0) : data;
        if (buffer.size() < setup.length)
            buffer.append(QByteArray(setup.length - buffer.size(), 0));
        result = m_function->control(setup, reinterpret_cast<std::uint8_t*>(buffer.data()));
        if (result >= 0 && in)
            answer = buffer.left(qMin(result, int(setup.length)));
    }
    if (m_trace)
        std::fprintf(stderr, "usbip: %02x %02x %04x %04x %4u -> %d\n", setup.requestType, setup.request, setup.value,
                     setup.index, setup.length, result);
    // Every failure, whether from standardRequest or control(), is sent to the host as a stall
    // (-EPIPE).
    if (result < 0)
        return reply(seqnum, -EPIPE, QByteArray(), 0);
    if (in)
        return reply(seqnum, 0, answer, answer.size());
    // An OUT request reports the number of bytes actually received as its actual length.
    return reply(seqnum, 0, QByteArray(), data.size());
}
