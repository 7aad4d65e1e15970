/*
 * Simulates a USB DFU loader, the plain kind and the DfuSe kind (version 0x011A), over a byte
 * array that stands for the application flash. Hosts drive it through controlTransfer(): a DNLOAD
 * stores one block, the next GETSTATUS carries it out and starts a busy period timed on the clock,
 * and a zero-length DNLOAD leads through manifestation to the firmware start handler. One mutex
 * guards all state, and every handler (transfer, firmware start) and the controller's unplug are
 * called only after it is released. Faults set with setFault() fire once, at a chosen data block,
 * and then clear themselves. A file next to the controller's flash copy keeps the installed
 * release between runs.
 */
#include "vtnsimdfuloader.h"

#include "vtnclock.h"
#include "vtnsimcontroller.h"
#include "usb/vtnusbtransport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace {

// DFU requests, states and status codes as the loader uses them.
enum : quint8 { Detach = 0, Dnload = 1, Upload = 2, GetStatus = 3, ClrStatus = 4, GetState = 5, Abort = 6 };
enum : quint8 {
    DfuIdle = 2, DnloadSync = 3, DnBusy = 4, DnloadIdle = 5, ManifestSync = 6, Manifest = 7,
    ManifestWaitReset = 8, UploadIdle = 9, DfuError = 10,
};
enum : quint8 {
    Ok = 0, ErrTarget = 1, ErrWrite = 3, ErrErase = 4, ErrAddress = 8, ErrNotDone = 9, ErrFirmware = 10,
    ErrStalledPkt = 15,
};

// Integer USB error codes returned as transfer results in place of a byte count.
constexpr int kPipe = int(VTNUsbError::Pipe);
constexpr int kNoDevice = int(VTNUsbError::NoDevice);

} // namespace

// Gives the static array a definition, because QByteArray is built from its address.
constexpr char VTNSimDfuLoader::kFirmwareMagic[];

// A downloaded block held from its DNLOAD until the next GETSTATUS: the request's value (the block
// number) and the bytes sent.
struct VTNSimDfuLoader::Pending
{
    quint16 block = 0;
    QByteArray data;
};

QString VTNSimDfuLoaderConfig::interfaceName() const
{
    // Whole kilobyte pages are written in K with the count padded to two digits. For example, base
    // 0x08000000 with 64 pages of 2048 bytes gives "@Internal Flash  /0x08000000/64*02Kg". Any
    // other page size is given in bytes without padding.
    if (pageSize % 1024 == 0)
        return QStringLiteral("@Internal Flash  /0x%1/%2*%3Kg")
            .arg(flashBase, 8, 16, QLatin1Char('0'))
            .arg(pageCount, 2, 10, QLatin1Char('0'))
            .arg(pageSize / 1024, 2, 10, QLatin1Char('0'));
    return QStringLiteral("@Internal Flash  /0x%1/%2*%3Bg")
        .arg(flashBase, 8, 16, QLatin1Char('0'))
        .arg(pageCount)
        .arg(pageSize);
}

QByteArray VTNSimDfuLoader::firmwareHeader(quint16 release)
{
    // Layout that firmwareValid() checks: five magic bytes, a zero byte, then the release low byte
    // first.
    QByteArray header(kFirmwareMagic, 5);
    header.append('\0');
    header.append(char(release & 0xFF));
    header.append(char(release >> 8));
    return header;
}

namespace {
QString releaseFile(const QString& directory, const QString& serialNumber)
{
    return QDir(directory).filePath(serialNumber.toUpper() + QStringLiteral(".firmware"));
}
} // namespace

// Returns 0 for an empty directory, a missing file, text that is not hex, or a value above 0xFFFF,
// so 0 also means no release was stored.
quint16 VTNSimDfuLoader::storedRelease(const QString& directory, const QString& serialNumber)
{
    if (directory.isEmpty())
        return 0;
    QFile file(releaseFile(directory, serialNumber));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    // The file holds the release as hex text with a trailing newline (see storeRelease()), so only
    // the first bytes are read and trimmed.
    const uint release = file.read(16).trimmed().toUInt(&ok, 16);
    return ok && release <= 0xFFFF ? quint16(release) : 0;
}

bool VTNSimDfuLoader::storeRelease(const QString& directory, const QString& serialNumber, quint16 release)
{
    if (directory.isEmpty())
        return false;
    QDir().mkpath(directory);
    // QSaveFile replaces the file only on commit(), so a failed write leaves the previous release
    // in place.
    QSaveFile file(releaseFile(directory, serialNumber));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(release, 16) + '\n');
    return file.commit();
}

VTNSimDfuLoader::VTNSimDfuLoader(std::shared_ptr<VTNSimController> controller, VTNClock* clock)
    : m_controller(controller)
    , m_clock(clock ? clock : VTNClock::system())
{
    // Flash starts fully erased (every byte 0xFF), so the first writes need no erase.
    m_flash = QByteArray(m_config.pageSize * m_config.pageCount, char(0xFF));
}

VTNSimDfuLoader::~VTNSimDfuLoader() = default;

VTNSimDfuLoaderConfig VTNSimDfuLoader::config() const
{
    QMutexLocker lock(&m_mutex);
    return m_config;
}

void VTNSimDfuLoader::setConfig(const VTNSimDfuLoaderConfig& config)
{
    QMutexLocker lock(&m_mutex);
    m_config = config;
    // A new geometry discards the flash contents and leaves it erased.
    m_flash = QByteArray(int(m_config.pageSize) * m_config.pageCount, char(0xFF));
}

void VTNSimDfuLoader::setClock(VTNClock* clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = clock ? clock : VTNClock::system();
}

void VTNSimDfuLoader::setFirmwareStartHandler(FirmwareStartHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_startHandler = std::move(handler);
}

void VTNSimDfuLoader::setTransferHandler(TransferHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_transferHandler = std::move(handler);
}

void VTNSimDfuLoader::setFault(VTNSimDfuFault fault, int block)
{
    QMutexLocker lock(&m_mutex);
    m_fault = fault;
    m_faultBlock = block;
}

QByteArray VTNSimDfuLoader::interfaceExtra() const
{
    QMutexLocker lock(&m_mutex);
    const auto& c = m_config;
    QByteArray d;
    // Builds the DFU functional descriptor: length (7 without the version field), type 0x21,
    // attributes, the detach timeout 1000 little-endian, the transfer size, and the DFU version
    // only in the long form.
    d.append(char(c.descriptor == VTNSimDfuLoaderConfig::Descriptor::Short ? 7 : 9));
    d.append(char(0x21));
    d.append(char(c.attributes));
    d.append(char(1000 & 0xFF)).append(char(1000 >> 8));
    d.append(char(c.transferSize & 0xFF)).append(char(c.transferSize >> 8));
    if (c.descriptor != VTNSimDfuLoaderConfig::Descriptor::Short)
        d.append(char(c.dfuVersion & 0xFF)).append(char(c.dfuVersion >> 8));
    // OnRequest lists no descriptor with the interface. controlTransfer() still serves the full
    // one when asked for it.
    return c.descriptor == VTNSimDfuLoaderConfig::Descriptor::OnRequest ? QByteArray() : d;
}

QString VTNSimDfuLoader::interfaceName() const
{
    QMutexLocker lock(&m_mutex);
    return m_config.interfaceName();
}

int VTNSimDfuLoader::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

QByteArray VTNSimDfuLoader::flash() const
{
    QMutexLocker lock(&m_mutex);
    return m_flash;
}

QList<quint32> VTNSimDfuLoader::erasedPages() const
{
    QMutexLocker lock(&m_mutex);
    return m_erased;
}

int VTNSimDfuLoader::dataBlocks() const
{
    QMutexLocker lock(&m_mutex);
    return m_blocks;
}

int VTNSimDfuLoader::massErases() const
{
    QMutexLocker lock(&m_mutex);
    return m_massErases;
}

void VTNSimDfuLoader::fillFlash(quint32 address, const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    // Writes that do not fit inside the flash are dropped without notice. This call does not check
    // for erased bytes, unlike write().
    const qint64 offset = qint64(address) - m_config.flashBase;
    if (offset >= 0 && offset + data.size() <= m_flash.size())
        std::memcpy(m_flash.data() + offset, data.constData(), size_t(data.size()));
}

bool VTNSimDfuLoader::firmwareValid(quint16* release) const
{
    // Needs the caller to hold the lock. It reads the release from bytes 6 and 7, which
    // firmwareHeader() writes.
    if (!m_flash.startsWith(QByteArray(kFirmwareMagic, 5)) || m_flash.at(5) != 0)
        return false;
    *release = quint16(quint8(m_flash[6]) | quint8(m_flash[7]) << 8);
    return true;
}

void VTNSimDfuLoader::fail(quint8 status)
{
    // Dropping the pending block means a failed exchange is never carried out later, even after
    // CLRSTATUS.
    m_state = DfuError;
    m_status = status;
    m_pending.reset();
}

int VTNSimDfuLoader::stall()
{
    fail(ErrStalledPkt);
    return kPipe;
}

quint8 VTNSimDfuLoader::write(quint32 address, const QByteArray& data)
{
    const qint64 offset = qint64(address) - m_config.flashBase;
    if (offset < 0 || offset + data.size() > m_flash.size())
        return ErrAddress;
    // Every byte is checked before any is copied, so a refused write leaves the flash unchanged.
    for (int i = 0; i < data.size(); ++i) {
        // Flash programs only erased bytes.
        if (quint8(m_flash[int(offset) + i]) != 0xFF)
            return ErrWrite;
    }
    std::memcpy(m_flash.data() + offset, data.constData(), size_t(data.size()));
    return Ok;
}

quint8 VTNSimDfuLoader::erasePage(quint32 address)
{
    const qint64 offset = qint64(address) - m_config.flashBase;
    if (offset < 0 || offset >= m_flash.size())
        return ErrAddress;
    // Rounds down to the start of the page. With base 0x08000000 and 2048-byte pages, address
    // 0x08000900 erases offsets 2048 to 4095 and records 0x08000800.
    const int page = int(offset / m_config.pageSize);
    std::memset(m_flash.data() + page * int(m_config.pageSize), 0xFF, m_config.pageSize);
    m_erased.append(m_config.flashBase + quint32(page) * m_config.pageSize);
    return Ok;
}

// The block received in dfuDNLOAD-SYNC is carried out when the host asks
// for the status.
void VTNSimDfuLoader::processDownload()
{
    // The block is copied out and the slot cleared first, because fail() would also clear it.
    const Pending p = *m_pending;
    m_pending.reset();
    quint32 poll = m_config.writePollTimeout;
    quint8 status = Ok;
    const bool dfuse = m_config.dfuVersion == 0x011A;
    // DfuSe block 0 carries a command byte. 0x21 with a four-byte address sets the pointer, 0x41
    // with an address erases one page, and 0x41 or 0x92 on its own erases the whole flash. Any
    // other form, and block 1, is refused with ErrTarget.
    if (dfuse && p.block == 0) {
        const quint8 command = p.data.isEmpty() ? 0 : quint8(p.data[0]);
        const quint32 address = p.data.size() >= 5 ? qFromLittleEndian<quint32>(p.data.constData() + 1) : 0;
        if (command == 0x21 && p.data.size() == 5) {
            const qint64 offset = qint64(address) - m_config.flashBase;
            status = offset >= 0 && offset < m_flash.size() ? Ok : ErrAddress;
            if (status == Ok)
                m_pointer = address;
        } else if (command == 0x41 && p.data.size() == 5) {
            status = erasePage(address);
            poll = m_config.erasePollTimeout;
        } else if ((command == 0x41 || command == 0x92) && p.data.size() == 1) {
            m_flash.fill(char(0xFF));
            ++m_massErases;
            poll = m_config.erasePollTimeout;
        } else {
            status = ErrTarget;
        }
    } else if (dfuse) {
        if (p.block < 2) {
            status = ErrTarget;
        } else {
            // Data blocks are placed relative to the pointer, counting from block 2. With the
            // pointer at 0x08000000 and a transfer size of 1024, block 4 goes to 0x08000800.
            status = write(m_pointer + quint32(p.block - 2) * m_config.transferSize, p.data);
            ++m_blocks;
        }
    } else {
        // A plain loader erases the application flash at the first block
        // and writes the blocks one after the other.
        if (p.block == 0) {
            // A plain loader takes the block number into account only for this erase. After it,
            // blocks are written one after another whatever their numbers.
            m_flash.fill(char(0xFF));
            ++m_massErases;
            m_plainOffset = 0;
        }
        status = write(m_config.flashBase + m_plainOffset, p.data);
        m_plainOffset += quint32(p.data.size());
        ++m_blocks;
    }
    if (status != Ok) {
        fail(status);
        return;
    }
    m_state = DnBusy;
    m_pollTimeout = poll;
    // The loader stays in dfuDNBUSY until this time. Erase commands wait for the erase timeout,
    // all other blocks for the write timeout.
    m_busyUntil = m_clock->msecsSinceEpoch() + poll;
}

int VTNSimDfuLoader::statusRequest(std::uint8_t* data, quint16 length, FirmwareStartHandler* start,
                                   quint16* release)
{
    // The status reply needs six bytes. A shorter buffer stalls and puts the loader into dfuERROR.
    if (length < 6)
        return stall();
    quint32 poll = 0;
    if (m_state == DnloadSync && m_pending) {
        const bool dataBlock = m_config.dfuVersion != 0x011A || m_pending->block >= 2;
        // m_blocks counts data blocks already written, so a fault block of 0 hits the first data
        // block. DfuSe command blocks never trigger a fault.
        const bool faulty = dataBlock && m_blocks == m_faultBlock
                            && (m_fault == VTNSimDfuFault::StuckBusy || m_fault == VTNSimDfuFault::ShortStatus
                                || m_fault == VTNSimDfuFault::Corrupt);
        if (faulty && m_fault == VTNSimDfuFault::Corrupt && !m_pending->data.isEmpty())
            m_pending->data[0] = char(m_pending->data[0] ^ 0x01);
        processDownload();
        if (faulty) {
            const VTNSimDfuFault fault = m_fault;
            m_fault = VTNSimDfuFault::None;
            if (fault == VTNSimDfuFault::StuckBusy)
                m_stuck = true;
            // The block has already been written when the short reply goes out, so a host that
            // retries it writes over programmed bytes and gets ErrWrite.
            if (fault == VTNSimDfuFault::ShortStatus) {
                std::memset(data, 0, 3);
                return 3;
            }
        }
        poll = m_pollTimeout;
    } else if (m_state == DnBusy) {
        const qint64 now = m_clock->msecsSinceEpoch();
        // A stuck loader never leaves dfuDNBUSY and keeps asking for the write timeout again.
        if (!m_stuck && now >= m_busyUntil)
            m_state = DnloadIdle;
        else
            poll = m_stuck ? m_config.writePollTimeout : quint32(m_busyUntil - now);
    } else if (m_state == ManifestSync) {
        quint16 r = 0;
        if (m_fault == VTNSimDfuFault::ResetInManifestation) {
            m_fault = VTNSimDfuFault::None;
            m_gone = true;
            return kNoDevice;
        }
        if (!firmwareValid(&r)) {
            fail(ErrFirmware);
        } else if (m_leaving) {
            // DfuSe: answer, then start the firmware.
            m_state = Manifest;
            m_gone = true;
            *start = m_startHandler;
            *release = r;
        } else {
            m_state = Manifest;
            m_busyUntil = m_clock->msecsSinceEpoch() + m_config.manifestPollTimeout;
            poll = m_config.manifestPollTimeout;
        }
    } else if (m_state == Manifest) {
        if (m_clock->msecsSinceEpoch() >= m_busyUntil) {
            m_manifested = true;
            // The attribute bit 0x04 lets the loader go back to dfuIDLE. Without it, the loader
            // waits in dfuMANIFEST-WAIT-RESET for reset() to start the firmware.
            m_state = (m_config.attributes & 0x04) ? DfuIdle : ManifestWaitReset;
        } else {
            poll = quint32(m_busyUntil - m_clock->msecsSinceEpoch());
        }
    }
    // Status reply layout: status byte, a 24-bit poll timeout low byte first, the state, and a
    // zero string index.
    data[0] = m_status;
    data[1] = std::uint8_t(poll & 0xFF);
    data[2] = std::uint8_t((poll >> 8) & 0xFF);
    data[3] = std::uint8_t((poll >> 16) & 0xFF);
    data[4] = m_state;
    data[5] = 0;
    return 6;
}

int VTNSimDfuLoader::controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                                     std::uint8_t* data, quint16 length)
{
    Q_UNUSED(index)
    TransferHandler onTransfer;
    {
        QMutexLocker lock(&m_mutex);
        onTransfer = m_transferHandler;
    }
    // Runs before the lock is taken and before the m_gone check, so the handler also sees
    // transfers to a loader that is gone.
    if (onTransfer)
        onTransfer();
    FirmwareStartHandler start;
    quint16 release = 0;
    std::shared_ptr<VTNSimController> unplug;
    int result = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_gone)
            return kNoDevice;
        // GET_DESCRIPTOR of the functional descriptor.
        if (requestType == 0x80 && request == 6 && value == 0x2100) {
            // interfaceExtra() takes the same non-recursive mutex, so the lock has to be released
            // around the call.
            lock.unlock();
            QByteArray d = interfaceExtra();
            lock.relock();
            if (d.isEmpty()) {
                // Served on request only.
                VTNSimDfuLoaderConfig full = m_config;
                // The full nine-byte form, with 0xE8 and 3 giving the same detach timeout of 1000.
                const char bytes[] = {9, 0x21, char(full.attributes), char(0xE8), 3, char(full.transferSize & 0xFF),
                                      char(full.transferSize >> 8), char(full.dfuVersion & 0xFF),
                                      char(full.dfuVersion >> 8)};
                d = QByteArray(bytes, 9);
            }
            const int n = qMin(int(length), d.size());
            std::memcpy(data, d.constData(), size_t(n));
            return n;
        }
        if (requestType == 0x21 && request == Dnload) {
            const bool dataBlock = m_config.dfuVersion != 0x011A || value >= 2;
            if (dataBlock && length > 0 && m_fault != VTNSimDfuFault::None && m_blocks == m_faultBlock) {
                if (m_fault == VTNSimDfuFault::Stall) {
                    m_fault = VTNSimDfuFault::None;
                    return stall();
                }
                if (m_fault == VTNSimDfuFault::Unplug) {
                    m_fault = VTNSimDfuFault::None;
                    m_gone = true;
                    // The controller is kept as a weak pointer. It is unplugged only after the
                    // lock is released, and this transfer then fails with kNoDevice.
                    unplug = m_controller.lock();
                }
            }
            if (!unplug) {
                if (length > m_config.transferSize || (m_state != DfuIdle && m_state != DnloadIdle)) {
                    result = stall();
                } else if (length == 0) {
                    // In DfuSe a zero-length DNLOAD with a block number of 2 or more also works
                    // from dfuIDLE, which starts the firmware without any download. In every other
                    // case the download has to be in dfuDNLOAD-IDLE.
                    const bool leave = m_config.dfuVersion == 0x011A && value >= 2;
                    if (m_state != DnloadIdle && !(leave && m_state == DfuIdle)) {
                        fail(ErrNotDone);
                        result = kPipe;
                    } else {
                        m_leaving = leave;
                        m_state = ManifestSync;
                    }
                } else {
                    // Only stored here. The write or erase happens at the next GETSTATUS (see
                    // processDownload()).
                    m_pending = std::make_unique<Pending>();
                    m_pending->block = value;
                    m_pending->data = QByteArray(reinterpret_cast<const char*>(data), length);
                    m_state = DnloadSync;
                    result = length;
                }
            }
        } else if (requestType == 0xA1 && request == GetStatus) {
            result = statusRequest(data, length, &start, &release);
        } else if (requestType == 0xA1 && request == GetState && length >= 1) {
            data[0] = m_state;
            result = 1;
        } else if (requestType == 0x21 && request == ClrStatus) {
            if (m_state != DfuError) {
                result = stall();
            } else {
                m_state = DfuIdle;
                m_status = Ok;
            }
        } else if (requestType == 0x21 && request == Abort) {
            if (m_state == DfuIdle || m_state == DnloadIdle || m_state == UploadIdle) {
                m_state = DfuIdle;
                m_uploadOffset = 0;
            } else {
                result = stall();
            }
        } else if (requestType == 0xA1 && request == Upload) {
            // Upload needs the attribute bit 0x02 and an idle state. DfuSe reads relative to the
            // pointer, scaled by the request length rather than the transfer size.
            if ((m_state != DfuIdle && m_state != UploadIdle) || !(m_config.attributes & 0x02)) {
                result = stall();
            } else if (m_config.dfuVersion == 0x011A) {
                if (value < 2)
                    return stall();
                const qint64 offset = qint64(m_pointer) + qint64(value - 2) * length - m_config.flashBase;
                if (offset < 0 || offset + length > m_flash.size())
                    return stall();
                std::memcpy(data, m_flash.constData() + offset, length);
                m_state = UploadIdle;
                result = length;
            } else {
                const int n = int(qMin<qint64>(length, m_flash.size() - m_uploadOffset));
                std::memcpy(data, m_flash.constData() + m_uploadOffset, size_t(n));
                m_uploadOffset += quint32(n);
                // A read shorter than requested means the flash end has been reached and ends the
                // upload.
                m_state = n < length ? DfuIdle : UploadIdle;
                result = n;
            }
        } else {
            result = stall();
        }
    }
    if (unplug) {
        unplug->unplug();
        return kNoDevice;
    }
    // Runs after the lock is released, so the start handler can call back into the loader.
    if (start)
        start(release);
    return result;
}

// Begins a new loader session. The flash contents, the counters and an armed fault stay as they
// were.
void VTNSimDfuLoader::start()
{
    QMutexLocker lock(&m_mutex);
    m_state = DfuIdle;
    m_status = Ok;
    m_pending.reset();
    m_leaving = m_gone = m_manifested = m_stuck = false;
    m_pointer = m_plainOffset = m_uploadOffset = 0;
}

int VTNSimDfuLoader::reset()
{
    FirmwareStartHandler start;
    quint16 release = 0;
    {
        QMutexLocker lock(&m_mutex);
        // A loader that left without manifesting (unplugged, reset during manifestation, DfuSe
        // leave) is not reachable by a reset.
        if (m_gone && !m_manifested)
            return kNoDevice;
        // After manifestation a reset starts the new firmware.
        if (m_manifested && firmwareValid(&release)) {
            start = m_startHandler;
            m_gone = true;
        }
        m_manifested = false;
    }
    if (start)
        start(release);
    return 0;
}
