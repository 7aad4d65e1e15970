/*
 * Wraps another device platform so that every call crossing it is written to a traffic writer and
 * then answered as the inner platform answered. The Hid and Usb back-ends record each enumeration
 * as a list event followed by its members. They record each open with the connection number it is
 * given, and wrap each opened connection so its transfers and close are recorded under that
 * number. The monitor writes each inner notice before re-emitting it. The replay platform reads
 * these event fields back by position, so their order must not change.
 */
#include "vtnrecordingplatform.h"

#include "hotplug/vtnhotplugmonitor.h"
#include "vtntrafficlog.h"

namespace {

QByteArray bytesOf(const std::uint8_t* data, std::size_t length)
{
    // Null data records an empty byte array; length is narrowed to int for QByteArray.
    return data ? QByteArray(reinterpret_cast<const char*>(data), int(length)) : QByteArray();
}

} // namespace

// --- connections ----------------------------------------------------------------------

VTNRecordingHidConnection::VTNRecordingHidConnection(std::unique_ptr<VTNHidConnection> inner,
                                                     std::shared_ptr<VTNTrafficWriter> writer, int id)
    : m_inner(std::move(inner))
    , m_writer(std::move(writer))
    , m_id(id)
{
}

VTNRecordingHidConnection::~VTNRecordingHidConnection()
{
    close();
}

bool VTNRecordingHidConnection::setFeature(const std::uint8_t* data, std::size_t length)
{
    const bool ok = m_inner->setFeature(data, length);
    // Recorded after the transfer as id, success flag and the bytes sent.
    m_writer->write("hid.set", {m_id, int(ok), bytesOf(data, length)});
    return ok;
}

bool VTNRecordingHidConnection::getFeature(std::uint8_t* data, std::size_t length)
{
    // The report ID is taken before the call, because the inner connection overwrites data with
    // the reply.
    const int reportId = length > 0 ? data[0] : 0;
    const bool ok = m_inner->getFeature(data, length);
    // Fields: id, report ID, length, success flag, and the reply only when the read succeeded.
    m_writer->write("hid.get", {m_id, reportId, qlonglong(length), int(ok), ok ? bytesOf(data, length) : QByteArray()});
    return ok;
}

void VTNRecordingHidConnection::close()
{
    // Closes and records only once; the destructor calls this too, so a connection dropped without
    // close() still leaves its close in the recording.
    if (m_closed)
        return;
    m_closed = true;
    m_inner->close();
    m_writer->write("hid.close", {m_id});
}

VTNRecordingUsbConnection::VTNRecordingUsbConnection(std::unique_ptr<VTNUsbConnection> inner,
                                                     std::shared_ptr<VTNTrafficWriter> writer, int id)
    : m_inner(std::move(inner))
    , m_writer(std::move(writer))
    , m_id(id)
{
}

VTNRecordingUsbConnection::~VTNRecordingUsbConnection()
{
    close();
}

QString VTNRecordingUsbConnection::stringDescriptor(quint8 index)
{
    const QString text = m_inner->stringDescriptor(index);
    // A null string is recorded with a flag of 0, so replay can tell a missing descriptor from an
    // empty one.
    m_writer->write("usb.string", {m_id, int(index), int(!text.isNull()), text});
    return text;
}

int VTNRecordingUsbConnection::claimInterface(int number)
{
    const int result = m_inner->claimInterface(number);
    m_writer->write("usb.claim", {m_id, number, result});
    return result;
}

int VTNRecordingUsbConnection::releaseInterface(int number)
{
    const int result = m_inner->releaseInterface(number);
    m_writer->write("usb.release", {m_id, number, result});
    return result;
}

int VTNRecordingUsbConnection::setAlternateSetting(int number, int alternateSetting)
{
    const int result = m_inner->setAlternateSetting(number, alternateSetting);
    m_writer->write("usb.alt", {m_id, number, alternateSetting, result});
    return result;
}

int VTNRecordingUsbConnection::controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                                               std::uint8_t* data, quint16 length, unsigned int timeoutMs)
{
    // Host-to-device: what was sent; device-to-host: what came back.
    const bool toHost = requestType & 0x80;
    // Captured before the call, because data serves both as the outgoing buffer and as the reply
    // buffer.
    const QByteArray sent = toHost ? QByteArray() : bytesOf(data, length);
    const int result = m_inner->controlTransfer(requestType, request, value, index, data, length, timeoutMs);
    // Only the bytes the device returned are kept, e.g. length 64 and result 18 record 18 bytes; a
    // zero or negative result records none.
    const QByteArray received = toHost && result > 0 ? bytesOf(data, std::size_t(qMin<int>(result, length)))
                                                     : QByteArray();
    // Field 8 holds the bytes of whichever direction applies, and field 7 the result that replay
    // hands back.
    m_writer->write("usb.control", {m_id, int(requestType), int(request), int(value), int(index), int(length),
                                    qlonglong(timeoutMs), result, toHost ? received : sent});
    return result;
}

int VTNRecordingUsbConnection::resetDevice()
{
    const int result = m_inner->resetDevice();
    m_writer->write("usb.reset", {m_id, result});
    return result;
}

void VTNRecordingUsbConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_inner->close();
    m_writer->write("usb.close", {m_id});
}

// --- back-ends ------------------------------------------------------------------------

class VTNRecordingPlatform::Hid : public VTNHidBackend
{
public:
    explicit Hid(VTNRecordingPlatform& platform)
        : m_platform(platform)
    {
    }

    QList<VTNHidInterfaceInfo> enumerate() override
    {
        const QList<VTNHidInterfaceInfo> list = m_platform.m_inner->hid().enumerate();
        // Replay reads the member count from the list event and takes the members that follow it,
        // so all of them go to the writer as one group.
        QList<QPair<QByteArray, QVariantList>> events{{"hid.list", {list.size()}}};
        for (const VTNHidInterfaceInfo& info : list)
            events.append({"hid.iface", {info.path, int(info.vendorId), int(info.productId), int(info.releaseNumber),
                                         info.serialNumber, int(info.usagePage), int(info.usage)}});
        m_platform.m_writer->writeGroup(events);
        return list;
    }

    VTNHidOpenResult open(const QString& path) override
    {
        VTNHidOpenResult result = m_platform.m_inner->hid().open(path);
        // Successful opens get numbers from 1 upwards, shared by HID and USB and distinct across
        // threads through the atomic counter; a failed open is recorded with 0 and uses no number.
        const int id = result.connection ? m_platform.m_nextConnection.fetchAndAddOrdered(1) : 0;
        // The open is written before the connection exists, so its event precedes every transfer
        // on it.
        m_platform.m_writer->write("hid.open", {path, id, int(result.error), result.message});
        if (result.connection)
            result.connection = std::make_unique<VTNRecordingHidConnection>(std::move(result.connection),
                                                                            m_platform.m_writer, id);
        return result;
    }

private:
    VTNRecordingPlatform& m_platform;
};

class VTNRecordingPlatform::Usb : public VTNUsbBackend
{
public:
    explicit Usb(VTNRecordingPlatform& platform)
        : m_platform(platform)
    {
    }

    QList<VTNUsbDeviceInfo> enumerate() override
    {
        const QList<VTNUsbDeviceInfo> list = m_platform.m_inner->usb().enumerate();
        QList<QPair<QByteArray, QVariantList>> events{{"usb.list", {list.size()}}};
        for (const VTNUsbDeviceInfo& info : list) {
            // Each device carries its interface count, and its usb.iface events follow it
            // directly.
            events.append({"usb.device", {info.path, int(info.vendorId), int(info.productId), int(info.releaseNumber),
                                          int(info.serialNumberIndex), int(info.maxPacketSize0),
                                          info.interfaces.size()}});
            for (const VTNUsbInterfaceInfo& i : info.interfaces)
                events.append({"usb.iface", {i.number, i.alternateSetting, int(i.interfaceClass),
                                             int(i.interfaceSubClass), int(i.interfaceProtocol), int(i.nameIndex),
                                             i.extra}});
        }
        m_platform.m_writer->writeGroup(events);
        return list;
    }

    VTNUsbOpenResult open(const QString& path) override
    {
        VTNUsbOpenResult result = m_platform.m_inner->usb().open(path);
        const int id = result.connection ? m_platform.m_nextConnection.fetchAndAddOrdered(1) : 0;
        m_platform.m_writer->write("usb.open", {path, id, int(result.error), result.message});
        if (result.connection)
            result.connection = std::make_unique<VTNRecordingUsbConnection>(std::move(result.connection),
                                                                            m_platform.m_writer, id);
        return result;
    }

private:
    VTNRecordingPlatform& m_platform;
};

// Passes the notices of the platform's own monitor on, writing each down
// as it goes by.
class VTNRecordingPlatform::Monitor : public VTNHotplugMonitor
{
public:
    Monitor(VTNHotplugMonitor* inner, std::shared_ptr<VTNTrafficWriter> writer)
        : m_inner(inner)
        , m_writer(std::move(writer))
    {
        // The notice is written before it is passed on, so it reaches the recording ahead of
        // anything the receivers do in response.
        connect(m_inner, &VTNHotplugMonitor::interfaceArrived, this, [this](const QString& path) {
            m_writer->write("hotplug.arrived", {path});
            emit interfaceArrived(path);
        });
        connect(m_inner, &VTNHotplugMonitor::interfaceRemoved, this, [this](const QString& path) {
            m_writer->write("hotplug.removed", {path});
            emit interfaceRemoved(path);
        });
    }

    bool start() override
    {
        const bool ok = m_inner->start();
        // Only start is recorded, with its outcome; stop() passes through unrecorded.
        m_writer->write("hotplug.start", {int(ok)});
        return ok;
    }

    void stop() override { m_inner->stop(); }

private:
    VTNHotplugMonitor* const m_inner;
    const std::shared_ptr<VTNTrafficWriter> m_writer;
};

// --- platform -------------------------------------------------------------------------

VTNRecordingPlatform::VTNRecordingPlatform(std::shared_ptr<VTNDevicePlatform> inner,
                                           std::shared_ptr<VTNTrafficWriter> writer)
    : m_inner(inner ? std::move(inner) : VTNDevicePlatform::createSystem())
    , m_writer(std::move(writer))
    , m_hid(std::make_unique<Hid>(*this))
    , m_usb(std::make_unique<Usb>(*this))
{
    // Without an inner monitor none is wrapped, and hotplug() returns null just as the inner
    // platform does.
    if (VTNHotplugMonitor* monitor = m_inner->hotplug())
        m_monitor = std::make_unique<Monitor>(monitor, m_writer);
}

VTNRecordingPlatform::~VTNRecordingPlatform()
{
    // The monitor goes first, so no notice can be written after finish() ends the recording.
    m_monitor.reset();
    m_writer->finish();
}

VTNHidBackend& VTNRecordingPlatform::hid()
{
    return *m_hid;
}

VTNUsbBackend& VTNRecordingPlatform::usb()
{
    return *m_usb;
}

VTNHotplugMonitor* VTNRecordingPlatform::hotplug()
{
    return m_monitor.get();
}

VTNClock* VTNRecordingPlatform::clock()
{
    // The clock passes through and is not recorded.
    return m_inner->clock();
}
