/*
 * Writes a firmware image to one USB DFU loader of the given vendor. run probes for exactly one
 * matching interface. If that interface is a run-time one, leaveRuntime detaches it and waits
 * until the loader reappears. run then checks the file against the loader, claims the interface
 * and drives the loader to dfuIDLE through reachIdle. After that it sends the image either as
 * numbered plain DFU blocks (followed by manifestation and an optional read-back) or through
 * DfuSe: plan the chunks, erase the pages, set the address, write, verify and leave. Every request
 * and wait checks the cancel flag, and failures come back as VTNFirmwareResult statuses.
 */
#include "vtndfudownloader.h"

#include "usb/vtnusbtransport.h"
#include "vtnclock.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace VTNDfu;

namespace {

// Timeout in ms for every control transfer except a Download sent to a loader with a parsed memory
// layout, which gets kDfuSeTimeout.
constexpr unsigned kTimeout = 15000;
constexpr unsigned kDfuSeTimeout = 5000;
constexpr int kMaxStartAttempts = 8; // aborts and status clears before dfuIDLE
// Block number used for DfuSe data. DfuSe commands are sent as block 0.
constexpr quint16 kDfuSeDataBlock = 2;
// Caps the status loops when the loader asks for zero wait, where the clock deadline alone would
// mean thousands of polls.
constexpr int kMaxPolls = 100000;

QString usbErrorText(int error)
{
    switch (VTNUsbError(error)) {
    case VTNUsbError::NoDevice:
        return QStringLiteral("the controller is gone");
    case VTNUsbError::Pipe:
        return QStringLiteral("the controller refused the request");
    case VTNUsbError::Timeout:
        return QStringLiteral("the controller did not answer in time");
    case VTNUsbError::Io:
        return QStringLiteral("the transfer failed or its answer was incomplete");
    // Codes without their own text are shown as a number.
    default:
        return QStringLiteral("USB error %1").arg(error);
    }
}

} // namespace

struct VTNDfuDownloader::Found
{
    // A candidate found by probe. Its connection is open and is owned here until it is moved out.
    VTNUsbDeviceInfo info;
    int interface = 0;
    int alternateSetting = 0;
    bool dfuMode = false;
    QString interfaceName;
    FunctionalDescriptor functional;
    std::unique_ptr<VTNUsbConnection> connection;
};

VTNDfuDownloader::VTNDfuDownloader(VTNUsbBackend& usb, VTNClock* clock, quint16 vendorId)
    : m_usb(usb)
    , m_clock(clock ? clock : VTNClock::system())
    , m_vendorId(vendorId)
{
}

VTNDfuDownloader::~VTNDfuDownloader()
{
    // Only a held connection is released and closed, so a run that ended before opening anything
    // leaves nothing to clean up.
    if (m_connection) {
        m_connection->releaseInterface(m_interface);
        m_connection->close();
    }
}

bool VTNDfuDownloader::cancelled() const
{
    // m_cancel is optional. Without it, a download can never be cancelled.
    return m_cancel && m_cancel->loadAcquire();
}

void VTNDfuDownloader::wait(quint32 pollTimeout)
{
    // Waits in slices so that a cancelled download ends soon.
    int rest = int(qMin<quint32>(pollTimeout, quint32(m_limits.maxPollTimeout)));
    while (rest > 0 && !cancelled()) {
        const int slice = qMin(rest, 100);
        m_clock->sleep(slice);
        rest -= slice;
    }
}

void VTNDfuDownloader::progress(qint64 done, qint64 total)
{
    // A zero total reports nothing, which also avoids dividing by zero.
    if (m_progress && total > 0)
        m_progress(float(double(done) / double(total)));
}

int VTNDfuDownloader::request(quint8 req, quint16 value, std::uint8_t* data, quint16 length, bool in)
{
    // After a cancel, no USB traffic happens: the NoDevice it returns lets every caller fail
    // through transferFailure, which then reports the cancel.
    if (cancelled())
        return int(VTNUsbError::NoDevice);
    return m_connection->controlTransfer(in ? kRequestIn : kRequestOut, req, value, quint16(m_interface), data,
                                         length, req == Download && m_layout.segments.size() ? kDfuSeTimeout
                                                                                              : kTimeout);
}

int VTNDfuDownloader::getStatus(StatusReply* reply)
{
    std::uint8_t bytes[6] = {};
    const int n = request(GetStatus, 0, bytes, 6, true);
    if (n < 0)
        return n;
    // The status reply must be exactly 6 bytes. A shorter one resets *reply and counts as an I/O
    // error, so stale fields are never read.
    if (n != 6) {
        // A short answer is no status.
        *reply = StatusReply();
        return int(VTNUsbError::Io);
    }
    *reply = StatusReply::fromBytes(bytes);
    return 0;
}

VTNFirmwareResult VTNDfuDownloader::transferFailure(const QString& what, int error)
{
    // A cancelled request also returns NoDevice, so a cancel ends with status DeviceLost and the
    // cancel message.
    const auto status = error == int(VTNUsbError::NoDevice) ? VTNDeviceDFU::DeviceLost : VTNDeviceDFU::DownloadFailed;
    const QString message = cancelled() ? QStringLiteral("%1: the download was cancelled").arg(what)
                                        : QStringLiteral("%1: %2").arg(what, usbErrorText(error));
    qCInfo(lcDfu).noquote() << message;
    return VTNFirmwareResult::failure(status, message);
}

VTNFirmwareResult VTNDfuDownloader::pollWhileBusy(StatusReply* reply, const QString& what)
{
    // Success only means the loader is no longer busy. *reply holds the last status, and callers
    // check its status and state themselves.
    const qint64 deadline = m_clock->msecsSinceEpoch() + m_limits.busy;
    // Bounded by the clock and, for a loader that asks for no wait at all,
    // by the number of polls.
    for (int polls = 0;; ++polls) {
        if (const int rc = getStatus(reply); rc < 0)
            return transferFailure(what + QStringLiteral(" (status)"), rc);
        if (reply->state != DnBusy && reply->state != DnloadSync)
            return VTNFirmwareResult::success();
        if (m_clock->msecsSinceEpoch() >= deadline || polls >= kMaxPolls)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("%1: the loader stayed busy for more than %2 s")
                                                  .arg(what)
                                                  .arg(m_limits.busy / 1000));
        wait(reply->pollTimeout);
    }
}

// --- finding the loader ---------------------------------------------------------

VTNFirmwareResult VTNDfuDownloader::probe(const VTNFirmwareFile& file, const QString& serial, bool dfuModeOnly,
                                          Found* found)
{
    // Every match across every device of the vendor is collected first, so that having more than
    // one can be refused. Only interfaces with alternate setting 0 are considered.
    std::vector<Found> matches;
    for (const VTNUsbDeviceInfo& info : m_usb.enumerate()) {
        // Only the maker's loaders are touched.
        if (info.vendorId != m_vendorId)
            continue;
        for (const VTNUsbInterfaceInfo& i : info.interfaces) {
            if (i.interfaceClass != kDfuClass || i.interfaceSubClass != kDfuSubClass || i.alternateSetting != 0)
                continue;
            const bool dfuMode = i.interfaceProtocol == kDfuModeProtocol;
            if (dfuModeOnly && !dfuMode)
                continue;
            // A loader in DFU mode reports the file's product id plus one. For a file id of 100,
            // the run-time device must be 100 and the loader 101. kAnyId skips this test.
            if (file.productId() != VTNFirmwareFile::kAnyId
                && info.productId != (dfuMode ? file.productId() + 1 : file.productId()))
                continue;
            VTNUsbOpenResult opened = m_usb.open(info.path);
            if (!opened.connection) {
                qCInfo(lcDfu) << "cannot open" << info.path << opened.message;
                continue;
            }
            // With an empty serial argument, any device passes. Otherwise the comparison ignores
            // case.
            const QString deviceSerial = info.serialNumberIndex
                                             ? opened.connection->stringDescriptor(info.serialNumberIndex)
                                             : QString();
            // A blank or unreadable serial never matches a known one.
            if (!serial.isEmpty() && (deviceSerial.trimmed().isEmpty()
                                      || deviceSerial.compare(serial, Qt::CaseInsensitive) != 0)) {
                opened.connection->close();
                continue;
            }
            Found f;
            f.info = info;
            f.interface = i.number;
            f.alternateSetting = i.alternateSetting;
            f.dfuMode = dfuMode;
            f.interfaceName = i.nameIndex ? opened.connection->stringDescriptor(i.nameIndex) : QString();
            f.functional = FunctionalDescriptor::find(i.extra);
            if (!f.functional.found) {
                // Some loaders hand the descriptor out only on request.
                std::uint8_t buffer[9] = {};
                // The descriptor is asked for directly, reading at most 9 bytes with a 1 s
                // timeout. Fewer than 2 bytes are not parsed at all.
                const int n = opened.connection->controlTransfer(0x80, 6, 0x2100, 0, buffer, 9, 1000);
                if (n >= 2)
                    f.functional = FunctionalDescriptor::parse(
                        QByteArray(reinterpret_cast<const char*>(buffer), n));
                if (!f.functional.found)
                    qCInfo(lcDfu) << "Device has DFU interface, but has no DFU functional descriptor";
            }
            f.connection = std::move(opened.connection);
            matches.push_back(std::move(f));
            // Only the first fitting interface of a device is taken, and its connection stays open
            // in matches.
            break; // one interface per device
        }
    }
    if (matches.empty())
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          serial.isEmpty()
                                              ? QStringLiteral("No DFU capable USB device found")
                                              : QStringLiteral("No loader with serial %1 was found").arg(serial));
    if (matches.size() > 1) {
        // With several candidates, every connection opened here is closed and none of the devices
        // is picked.
        for (Found& f : matches)
            f.connection->close();
        return VTNFirmwareResult::failure(VTNDeviceDFU::MultipleDevices,
                                          QStringLiteral("More than one matching loader is attached"));
    }
    *found = std::move(matches.front());
    return VTNFirmwareResult::success();
}

VTNFirmwareResult VTNDfuDownloader::leaveRuntime(const VTNFirmwareFile& file, const QString& serial, Found* found)
{
    // A run-time interface: ask it to detach into its loader.
    m_interface = found->interface;
    // Precondition: m_connection holds the run-time device's connection, which run moved there
    // before calling.
    if (m_connection->claimInterface(m_interface) < 0)
        return VTNFirmwareResult::failure(VTNDeviceDFU::ClaimFailed,
                                          QStringLiteral("Cannot claim the controller's DFU interface"));
    if (m_connection->setAlternateSetting(m_interface, 0) < 0)
        return VTNFirmwareResult::failure(VTNDeviceDFU::AltSettingFailed,
                                          QStringLiteral("Cannot select the DFU interface setting"));
    StatusReply reply;
    reply.state = AppIdle;
    // A Pipe error means the interface refuses get_status, as a run-time interface may. It is then
    // taken to be appIDLE.
    if (const int rc = getStatus(&reply); rc < 0 && rc != int(VTNUsbError::Pipe))
        return VTNFirmwareResult::failure(VTNDeviceDFU::GetStatusFailed,
                                          QStringLiteral("Cannot read the controller's DFU status"));
    else if (rc == int(VTNUsbError::Pipe))
        reply.state = AppIdle; // no get_status in run-time mode
    if (reply.state != AppIdle && reply.state != AppDetach)
        return VTNFirmwareResult::success(); // already a loader
    if (request(Detach, 1000, nullptr, 0) < 0)
        return VTNFirmwareResult::failure(VTNDeviceDFU::DetachFailed,
                                          QStringLiteral("The controller refused to detach into its loader"));
    m_connection->releaseInterface(m_interface);
    // Unless the functional descriptor says the device detaches by itself, a bus reset is needed.
    // NotFound or NoDevice is accepted because the device may already have left.
    if (!(found->functional.attributes & WillDetach)) {
        const int rc = m_connection->resetDevice();
        if (rc < 0 && rc != int(VTNUsbError::NotFound) && rc != int(VTNUsbError::NoDevice))
            return VTNFirmwareResult::failure(VTNDeviceDFU::ResetFailed,
                                              QStringLiteral("The USB reset after detaching failed"));
    }
    m_connection->close();
    // The loader shows up as a new device, so the old connection is useless. It is found again by
    // serial, with dfuModeOnly set.
    m_connection.reset();
    // Wait, bounded, for the loader to show up.
    const qint64 deadline = m_clock->msecsSinceEpoch() + m_limits.reenumeration;
    for (;;) {
        if (cancelled())
            return transferFailure(QStringLiteral("Waiting for the loader"), int(VTNUsbError::NoDevice));
        Found loader;
        const VTNFirmwareResult r = probe(file, serial, true, &loader);
        // MultipleDevices ends the wait at once. Any other failure is retried every pollInterval
        // until the reenumeration deadline. On success, the loader's connection goes to
        // m_connection before found is overwritten.
        if (r.ok() || r.status == VTNDeviceDFU::MultipleDevices) {
            if (r.ok()) {
                m_connection = std::move(loader.connection);
                *found = std::move(loader);
            }
            return r;
        }
        if (m_clock->msecsSinceEpoch() >= deadline)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DeviceLost,
                                              QStringLiteral("The controller did not come back in its loader"));
        m_clock->sleep(m_limits.pollInterval);
    }
}

VTNFirmwareResult VTNDfuDownloader::reachIdle()
{
    StatusReply reply;
    // Each round first waits out any busy state, then acts on the state. For example, dfuERROR is
    // cleared in round one and dfuIDLE with status OK succeeds in round two. The loop has at most
    // kMaxStartAttempts rounds.
    for (int attempt = 0; attempt < kMaxStartAttempts; ++attempt) {
        const VTNFirmwareResult busy = pollWhileBusy(&reply, QStringLiteral("Determining device status"));
        if (!busy.ok())
            return busy.status == VTNDeviceDFU::DeviceLost
                       ? busy
                       : VTNFirmwareResult::failure(VTNDeviceDFU::GetStatusFailed, busy.message);
        qCDebug(lcDfu).noquote() << statusLine(reply);
        switch (reply.state) {
        case AppIdle:
        case AppDetach:
            return VTNFirmwareResult::failure(VTNDeviceDFU::StillInRuntime,
                                              QStringLiteral("The controller is still in run-time mode"));
        case DfuIdle:
            if (reply.status != Ok) {
                // The result of this ClearStatus is not checked: the next round reads the status
                // again, and a status that stays bad only uses up rounds.
                request(ClearStatus, 0, nullptr, 0);
                continue;
            }
            return VTNFirmwareResult::success();
        case DnloadIdle:
        case UploadIdle:
            qCDebug(lcDfu) << "aborting previous incomplete transfer";
            if (request(Abort, 0, nullptr, 0) < 0)
                return VTNFirmwareResult::failure(VTNDeviceDFU::AbortFailed,
                                                  QStringLiteral("Cannot abort the loader's previous transfer"));
            break;
        case DfuError:
            qCDebug(lcDfu) << "dfuERROR, clearing status";
            if (request(ClearStatus, 0, nullptr, 0) < 0)
                return VTNFirmwareResult::failure(VTNDeviceDFU::ClearStatusFailed,
                                                  QStringLiteral("Cannot clear the loader's error state"));
            break;
        default:
            // Any other state, such as a manifest phase, is waited out for the loader's
            // pollTimeout and then read again.
            wait(reply.pollTimeout);
            break;
        }
    }
    return VTNFirmwareResult::failure(VTNDeviceDFU::GetStatusFailed,
                                      QStringLiteral("The loader does not become ready (%1)").arg(statusLine(reply)));
}

// --- the run --------------------------------------------------------------------

VTNFirmwareResult VTNDfuDownloader::run(const VTNFirmwareFile& file, const QString& serial)
{
    if (!file.isValid())
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed, file.errorString());
    // Per-run state is reset so that the same downloader can run again. An empty layout also keeps
    // every request on the 15 s timeout until a DfuSe layout has been parsed.
    m_erasedPages.clear();
    m_massErased = false;
    m_layout = MemoryLayout();

    Found found;
    VTNFirmwareResult r = probe(file, serial, false, &found);
    if (!r.ok())
        return r;
    // Held as a member from here on, so the destructor releases and closes it on any later early
    // return.
    m_connection = std::move(found.connection);
    if (!found.dfuMode) {
        r = leaveRuntime(file, serial, &found);
        if (!r.ok())
            return r;
    }
    // After leaveRuntime, found describes the loader rather than the run-time interface.
    m_interface = found.interface;
    m_alternateSetting = found.alternateSetting;
    m_functional = found.functional;

    // Everything that can be known before the first request is checked here.
    const VTNFirmwareResult check = file.checkFor(m_vendorId, found.info.productId, m_alternateSetting);
    if (!check.ok())
        return check;
    if (m_functional.transferSize == 0)
        return VTNFirmwareResult::failure(VTNDeviceDFU::NoTransferSize,
                                          QStringLiteral("The loader gives no transfer size"));
    // The transfer size is never below the control endpoint's packet size. A descriptor value of 8
    // with a maxPacketSize0 of 64 gives 64.
    m_transferSize = qMax<quint16>(m_functional.transferSize, found.info.maxPacketSize0);
    const bool dfuseLoader = m_functional.dfuVersion == kDfuSeVersion;
    if (file.isDfuSe() && !dfuseLoader)
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          QStringLiteral("This is a DfuSe file, but the loader speaks plain DFU"));
    // A DfuSe loader describes its memory in the interface name. A parse failure leaves its
    // message in r.message, and that message is returned.
    if (dfuseLoader && !MemoryLayout::parse(found.interfaceName, &m_layout, &r.message))
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed, r.message);

    // Claiming and selecting the alternate setting must come before reachIdle, because every
    // status request goes to m_interface.
    if (m_connection->claimInterface(m_interface) < 0)
        return VTNFirmwareResult::failure(VTNDeviceDFU::ClaimFailed,
                                          QStringLiteral("Cannot claim the loader's DFU interface"));
    if (m_connection->setAlternateSetting(m_interface, m_alternateSetting) < 0)
        return VTNFirmwareResult::failure(VTNDeviceDFU::AltSettingFailed,
                                          QStringLiteral("Cannot select the loader's alternate setting %1")
                                              .arg(m_alternateSetting));
    r = reachIdle();
    if (!r.ok())
        return r;
    qCDebug(lcDfu) << "transfer size" << m_transferSize << "DFU version" << Qt::hex << m_functional.dfuVersion;
    if (dfuseLoader)
        r = dfuseDownload(file, found.interfaceName);
    else
        r = plainDownload(file.payload());
    if (r.ok())
        qCInfo(lcDfu) << "firmware downloaded to" << serial;
    return r;
}

// --- plain DFU --------------------------------------------------------------------

VTNFirmwareResult VTNDfuDownloader::plainDownload(const QByteArray& payload)
{
    // Blocks are numbered from 0 and are at most m_transferSize bytes each. For 1000 bytes at 256,
    // blocks 0 to 3 carry 256, 256, 256 and 232 bytes, and then a zero-length block 4 ends the
    // transfer.
    const qint64 total = payload.size();
    qint64 sent = 0;
    quint16 block = 0;
    while (sent < total) {
        const int chunk = int(qMin<qint64>(m_transferSize, total - sent));
        auto* data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(payload.constData() + sent));
        const int n = request(Download, block, data, quint16(chunk));
        // A partial write counts as an I/O error. A negative result keeps its own code.
        if (n != chunk)
            return transferFailure(QStringLiteral("Error during download"), n < 0 ? n : int(VTNUsbError::Io));
        StatusReply reply;
        VTNFirmwareResult r = pollWhileBusy(&reply, QStringLiteral("Error during download get_status"));
        if (!r.ok())
            return r;
        // Each block must leave the loader at dnIDLE with status OK before the next one is sent.
        if (reply.status != Ok || reply.state != DnloadIdle)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("The loader refused block %1: %2")
                                                  .arg(block)
                                                  .arg(statusLine(reply)));
        sent += chunk;
        ++block;
        progress(sent, total);
    }
    const int n = request(Download, block, nullptr, 0);
    if (n < 0)
        return transferFailure(QStringLiteral("Error sending completion packet"), n);
    bool idle = false;
    // idle becomes true only when the loader returned to dfuIDLE, the one case in which it can be
    // read back.
    VTNFirmwareResult r = manifest(&idle);
    if (!r.ok())
        return r;
    // A loader that stays in DFU mode after manifestation can be read back.
    if (idle && (m_functional.attributes & CanUpload)) {
        r = plainVerify(payload);
        if (!r.ok())
            return r;
    }
    // The loader starts the new firmware after a bus reset; it may be gone
    // already.
    const int rc = m_connection->resetDevice();
    if (rc < 0 && rc != int(VTNUsbError::NoDevice) && rc != int(VTNUsbError::NotFound))
        qCInfo(lcDfu) << "reset after download:" << usbErrorText(rc);
    return r;
}

VTNFirmwareResult VTNDfuDownloader::plainVerify(const QByteArray& payload)
{
    // Each block asks for a full m_transferSize. Only the bytes that the file holds at that offset
    // are compared, so a longer answer passes and a shorter one fails.
    QByteArray read(int(m_transferSize), Qt::Uninitialized);
    quint16 block = 0;
    for (int offset = 0; offset < payload.size(); offset += m_transferSize, ++block) {
        const int length = qMin<int>(m_transferSize, payload.size() - offset);
        const int n = request(Upload, block, reinterpret_cast<std::uint8_t*>(read.data()), m_transferSize, true);
        if (n < 0)
            return transferFailure(QStringLiteral("Error reading back the firmware"), n);
        if (n < length || std::memcmp(read.constData(), payload.constData() + offset, size_t(length)) != 0)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("The firmware read back at offset %1 differs from the file")
                                                  .arg(offset));
    }
    // Abort returns the loader to idle after the upload.
    if (const int n = request(Abort, 0, nullptr, 0); n < 0)
        return transferFailure(QStringLiteral("Error sending dfu abort request"), n);
    return VTNFirmwareResult::success();
}

VTNFirmwareResult VTNDfuDownloader::manifest(bool* idle)
{
    // The status after the completion packet decides: an unreadable one or
    // an error is a failed download.
    const qint64 deadline = m_clock->msecsSinceEpoch() + m_limits.manifestation;
    for (int polls = 0;; ++polls) {
        StatusReply reply;
        if (const int rc = getStatus(&reply); rc < 0)
            return transferFailure(QStringLiteral("Unable to read the DFU status after the download"), rc);
        qCDebug(lcDfu).noquote() << statusLine(reply);
        if (reply.status != Ok || reply.state == DfuError)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("The loader did not accept the firmware: %1")
                                                  .arg(statusLine(reply)));
        if (reply.state == DfuIdle || reply.state == ManifestWaitReset) {
            *idle = reply.state == DfuIdle;
            return VTNFirmwareResult::success();
        }
        if (reply.state != ManifestSync && reply.state != Manifest && reply.state != DnBusy)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("The loader ended the download in an unexpected state: %1")
                                                  .arg(statusLine(reply)));
        if (m_clock->msecsSinceEpoch() >= deadline || polls >= kMaxPolls)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("The loader did not finish installing the firmware"));
        wait(reply.pollTimeout);
    }
}

// --- DfuSe ------------------------------------------------------------------------

struct VTNDfuDownloader::Chunk
{
    quint32 address;
    QByteArray data;
};

VTNFirmwareResult VTNDfuDownloader::dfuseCommand(const QByteArray& command, const char* name)
{
    // A command goes out as Download block 0. The loader must finish it with status OK, and after
    // Abort it must report dfuIDLE, so that each command leaves the loader ready for the next one.
    const QString what = QString::fromLatin1(name);
    auto* data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(command.constData()));
    if (const int n = request(Download, 0, data, quint16(command.size())); n < 0)
        return transferFailure(QStringLiteral("Error sending \"%1\"").arg(what), n);
    StatusReply reply;
    VTNFirmwareResult r = pollWhileBusy(&reply, QStringLiteral("Error during special command \"%1\"").arg(what));
    if (!r.ok())
        return r;
    if (reply.status != Ok)
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          QStringLiteral("%1 not correctly executed: %2").arg(what, statusLine(reply)));
    if (const int n = request(Abort, 0, nullptr, 0); n < 0)
        return transferFailure(QStringLiteral("Error sending dfu abort request"), n);
    if (const int rc = getStatus(&reply); rc < 0)
        return transferFailure(QStringLiteral("Error during abort get_status"), rc);
    if (reply.state != DfuIdle)
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          QStringLiteral("Failed to enter idle state on abort"));
    return VTNFirmwareResult::success();
}

namespace {

QByteArray addressCommand(quint8 code, quint32 address)
{
    // Five bytes: the code, then the address little-endian. Code 0x21 with address 0x1000 gives 21
    // 00 10 00 00.
    QByteArray c(5, Qt::Uninitialized);
    c[0] = char(code);
    qToLittleEndian<quint32>(address, reinterpret_cast<uchar*>(c.data() + 1));
    return c;
}

} // namespace

VTNFirmwareResult VTNDfuDownloader::dfuseWrite(quint32 address, const QByteArray& data)
{
    // Precondition: data is not empty, otherwise last would fall below address.
    const quint32 last = address + quint32(data.size()) - 1;
    // Erase every page the chunk touches that this download has not
    // erased yet, the next page too when the chunk runs into it.
    for (quint32 a = address;;) {
        const MemorySegment* segment = m_layout.segmentAt(a);
        if (!segment || !segment->isWritable())
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("Page at 0x%1 is not writeable").arg(a, 8, 16, QLatin1Char('0')));
        // The start of the page holding a. In a segment starting at 0x1000 with 0x400 pages, a =
        // 0x1A10 is 0x210 into its page, so page is 0x1800, and next is 0x1C00.
        const quint32 page = a - (a - segment->start) % segment->pageSize;
        // Skipping pages already erased keeps a page shared by two consecutive chunks from being
        // wiped after the first chunk was written. After a mass erase, no page is erased again.
        if (segment->isErasable() && !m_massErased && !m_erasedPages.contains(page)) {
            VTNFirmwareResult r = dfuseCommand(addressCommand(0x41, page), "ERASE_PAGE");
            if (!r.ok())
                return r;
            m_erasedPages.insert(page);
        }
        // Computed in 64 bits so that a page ending at the top of the address space does not wrap
        // to 0 and keep the loop going.
        const quint64 next = quint64(page) + segment->pageSize;
        if (next > last)
            break;
        a = quint32(next);
    }
    VTNFirmwareResult r = dfuseCommand(addressCommand(0x21, address), "SET_ADDRESS");
    if (!r.ok())
        return r;
    auto* bytes = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.constData()));
    const int n = request(Download, kDfuSeDataBlock, bytes, quint16(data.size()));
    if (n != data.size())
        return transferFailure(QStringLiteral("Error during download"), n < 0 ? n : int(VTNUsbError::Io));
    StatusReply reply;
    r = pollWhileBusy(&reply, QStringLiteral("Error during download get_status"));
    if (!r.ok())
        return r;
    // After the data block, dnIDLE or dfuMANIFEST both count as an accepted write.
    if (reply.status != Ok || (reply.state != DnloadIdle && reply.state != Manifest))
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          QStringLiteral("Failed to write whole chunk at 0x%1: %2")
                                              .arg(address, 8, 16, QLatin1Char('0'))
                                              .arg(statusLine(reply)));
    return VTNFirmwareResult::success();
}

VTNFirmwareResult VTNDfuDownloader::dfuseVerify(quint32 address, const QByteArray& data)
{
    // After SET_ADDRESS, upload block n reads m_transferSize bytes at (n - 2) transfers past the
    // address. For 600 bytes at 256, blocks 2 and 3 read offsets 0 to 511, then the short 88-byte
    // remainder is read as block 2 again from address + 512.
    VTNFirmwareResult r = dfuseCommand(addressCommand(0x21, address), "SET_ADDRESS");
    if (!r.ok())
        return r;
    QByteArray read(int(m_transferSize), Qt::Uninitialized);
    quint16 block = kDfuSeDataBlock;
    for (int offset = 0; offset < data.size(); offset += m_transferSize, ++block) {
        const int length = qMin<int>(m_transferSize, data.size() - offset);
        if (length < m_transferSize && offset > 0) {
            // Blocks count in whole transfers: a short last one starts anew.
            if (const int n = request(Abort, 0, nullptr, 0); n < 0)
                return transferFailure(QStringLiteral("Error sending dfu abort request"), n);
            r = dfuseCommand(addressCommand(0x21, address + quint32(offset)), "SET_ADDRESS");
            if (!r.ok())
                return r;
            block = kDfuSeDataBlock;
        }
        const int n = request(Upload, block, reinterpret_cast<std::uint8_t*>(read.data()), quint16(length), true);
        if (n < 0)
            return transferFailure(QStringLiteral("Error reading back the firmware"), n);
        if (n != length || std::memcmp(read.constData(), data.constData() + offset, size_t(length)) != 0)
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("The firmware read back from 0x%1 differs from the file")
                                                  .arg(address + quint32(offset), 8, 16, QLatin1Char('0')));
    }
    if (const int n = request(Abort, 0, nullptr, 0); n < 0)
        return transferFailure(QStringLiteral("Error sending dfu abort request"), n);
    return VTNFirmwareResult::success();
}

VTNFirmwareResult VTNDfuDownloader::dfuseLeave(quint32 address)
{
    // Point the loader at the firmware and let it go: it answers the next
    // status with dfuMANIFEST and starts the firmware.
    VTNFirmwareResult r = dfuseCommand(addressCommand(0x21, address), "SET_ADDRESS");
    if (!r.ok())
        return r;
    // The zero-length data block after SET_ADDRESS is what makes the loader leave. A single status
    // read, in a manifest state or dnBUSY, is taken as proof.
    if (const int n = request(Download, kDfuSeDataBlock, nullptr, 0); n < 0)
        return transferFailure(QStringLiteral("Error sending completion packet"), n);
    StatusReply reply;
    if (const int rc = getStatus(&reply); rc < 0)
        return transferFailure(QStringLiteral("Unable to read the DFU status after the download"), rc);
    if (reply.status != Ok || (reply.state != Manifest && reply.state != ManifestSync
                               && reply.state != ManifestWaitReset && reply.state != DnBusy))
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          QStringLiteral("The loader did not start the firmware: %1")
                                              .arg(statusLine(reply)));
    return VTNFirmwareResult::success();
}

VTNFirmwareResult VTNDfuDownloader::dfuseDownload(const VTNFirmwareFile& file, const QString& interfaceName)
{
    // Planning checks that each chunk's start and each element's last byte lie in writable memory,
    // before the loader gets anything. total is the sum of the element sizes, and progress is
    // counted in bytes against it.
    Q_UNUSED(interfaceName)
    // Plan every chunk first, so that nothing is sent for an image that does
    // not fit the loader's memory.
    QList<Chunk> chunks;
    QList<Chunk> elements;
    if (file.isDfuSe()) {
        for (const VTNDfuSeTarget& target : file.targets()) {
            // Images meant for other alternate settings are left out, so a file may end up holding
            // nothing for this loader.
            if (target.alternateSetting != m_alternateSetting) {
                qCInfo(lcDfu) << "skipping image for alternate setting" << target.alternateSetting;
                continue;
            }
            for (const VTNDfuSeElement& e : target.elements)
                elements.append({e.address, e.data});
        }
    } else {
        // A plain image goes to the start of the first writeable memory.
        const auto it = std::find_if(m_layout.segments.cbegin(), m_layout.segments.cend(),
                                     [](const MemorySegment& s) { return s.isWritable(); });
        if (it == m_layout.segments.cend())
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("The loader has no writeable memory"));
        elements.append({it->start, file.payload()});
    }
    qint64 total = 0;
    for (const Chunk& e : elements) {
        const quint32 lastByte = e.address + quint32(e.data.size()) - 1;
        for (int offset = 0; offset < e.data.size(); offset += m_transferSize) {
            const quint32 a = e.address + quint32(offset);
            const MemorySegment* s = m_layout.segmentAt(a);
            if (!s || !s->isWritable())
                return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                                  QStringLiteral("Page at 0x%1 is not writeable")
                                                      .arg(a, 8, 16, QLatin1Char('0')));
            // Chunks are at most m_transferSize bytes. Each one is later written with its own
            // erase, address and data steps.
            chunks.append({a, e.data.mid(offset, m_transferSize)});
        }
        const MemorySegment* s = m_layout.segmentAt(lastByte);
        if (!s || !s->isWritable())
            return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("Last page at 0x%1 is not writeable")
                                                  .arg(lastByte, 8, 16, QLatin1Char('0')));
        total += e.data.size();
    }
    if (chunks.isEmpty())
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          QStringLiteral("The firmware file holds nothing for this loader"));

    if (m_options.unprotect) {
        const VTNFirmwareResult r = dfuseCommand(QByteArray(1, char(0x92)), "READ_UNPROTECT");
        // The loader erases everything and restarts; nothing more goes to it.
        if (!r.ok() && r.status != VTNDeviceDFU::DeviceLost)
            return r;
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                          QStringLiteral("The read protection was lifted: the controller erases its "
                                                         "flash and restarts; download the firmware again"));
    }
    if (m_options.massErase) {
        const VTNFirmwareResult r = dfuseCommand(QByteArray(1, char(0x41)), "MASS_ERASE");
        if (!r.ok())
            return r;
        // Marks the whole flash as erased, so dfuseWrite skips its per-page erases.
        m_massErased = true;
    }
    qint64 done = 0;
    for (const Chunk& c : chunks) {
        VTNFirmwareResult r = dfuseWrite(c.address, c.data);
        if (!r.ok())
            return r;
        done += c.data.size();
        progress(done, total);
    }
    for (const Chunk& e : elements) {
        const MemorySegment* s = m_layout.segmentAt(e.address);
        // An element is verified only when the loader can upload and the memory at its start is
        // readable. Otherwise it is skipped without error.
        if (!(m_functional.attributes & CanUpload) || !s || !s->isReadable())
            continue;
        VTNFirmwareResult r = dfuseVerify(e.address, e.data);
        if (!r.ok())
            return r;
    }
    // elements cannot be empty here, because chunks were not. The loader is sent to the first
    // element's address.
    return dfuseLeave(elements.first().address);
}
