#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class VTNClock;
class VTNSimController;

// How a simulated loader describes itself and its flash.
struct VTNSimDfuLoaderConfig
{
    // Where the functional descriptor is found.
    enum class Descriptor {
        Full,      // 9 bytes after the interface descriptor
        Short,     // the 7-byte DFU 1.0 form
        OnRequest, // only through GET_DESCRIPTOR
    };

    quint16 dfuVersion = 0x011A; // 0x0110: plain DFU 1.1
    Descriptor descriptor = Descriptor::Full;
    quint8 attributes = 0x0B;    // download, upload, will detach
    quint16 transferSize = 2048;
    quint32 flashBase = 0x08000000;
    quint32 pageSize = 2048;
    int pageCount = 64;
    // bwPollTimeout of a block write, a page erase and manifestation.
    quint32 writePollTimeout = 5;
    quint32 erasePollTimeout = 20;
    quint32 manifestPollTimeout = 50;

    // "@Internal Flash  /0x08000000/64*02Kg"
    QString interfaceName() const;
};

// Faults the loader can be told to show, counted in data blocks.
enum class VTNSimDfuFault {
    None,
    Stall,                // the data block stalls
    StuckBusy,            // the loader stays dfuDNBUSY after the block
    ShortStatus,          // the status after the block is 3 bytes long
    Unplug,               // the cable is pulled while the block is written
    ResetInManifestation, // the controller resets before it reports manifestation
    Corrupt,              // the block is written with one byte wrong, reported as fine
};

// The firmware loader of one simulated controller: the DFU 1.1 state machine
// with the DfuSe commands (set address, page and mass erase, read unprotect),
// bwPollTimeout on the injectable clock, and a flash that reads 0xFF when
// erased and refuses to program a byte that is not.
//
// The simulated firmware starts with a header: "VTNFW", one zero byte and
// the release (bcdDevice) little-endian. A loader told to start firmware
// with a valid header does so through the firmware-start handler; one
// without stays in its loader with an error. Thread safe.
class VTNSimDfuLoader
{
public:
    static constexpr char kFirmwareMagic[] = "VTNFW";
    static constexpr int kFirmwareHeaderSize = 8;

    // The start of a simulated firmware image of release `release`.
    static QByteArray firmwareHeader(quint16 release);

    // The firmware release installed through the loader, kept in a state
    // directory ("SERIAL.firmware") like the settings; 0 when none is kept.
    static quint16 storedRelease(const QString& directory, const QString& serialNumber);
    static bool storeRelease(const QString& directory, const QString& serialNumber, quint16 release);

    explicit VTNSimDfuLoader(std::shared_ptr<VTNSimController> controller, VTNClock* clock = nullptr);
    ~VTNSimDfuLoader();

    VTNSimDfuLoaderConfig config() const;
    // Also erases the flash: a different loader.
    void setConfig(const VTNSimDfuLoaderConfig& config);
    void setClock(VTNClock* clock);

    // Called, outside the loader's lock but inside the host's transfer, when
    // the loader starts firmware of release `release`.
    using FirmwareStartHandler = std::function<void(quint16 release)>;
    void setFirmwareStartHandler(FirmwareStartHandler handler);

    // Called at the start of every control transfer, outside the loader's
    // lock, on the host's thread: a test can hold a download there.
    using TransferHandler = std::function<void()>;
    void setTransferHandler(TransferHandler handler);

    // `fault` strikes at data block `block` (0 = the first) of the next download.
    void setFault(VTNSimDfuFault fault, int block = 0);

    // The descriptors as enumerated.
    QByteArray interfaceExtra() const;
    QString interfaceName() const;

    // The controller enters its loader afresh (the flash stays).
    void start();

    // The USB seam: a control transfer on the open loader and a bus reset.
    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, std::uint8_t* data,
                        quint16 length);
    int reset();

    // Inspection.
    int state() const;
    QByteArray flash() const;
    QList<quint32> erasedPages() const; // every page erase, in order
    int dataBlocks() const;             // data blocks written
    int massErases() const;
    // Puts data into flash without checks (as left by an earlier firmware).
    void fillFlash(quint32 address, const QByteArray& data);

private:
    struct Pending;
    int statusRequest(std::uint8_t* data, quint16 length, FirmwareStartHandler* start, quint16* release);
    void processDownload();
    quint8 write(quint32 address, const QByteArray& data);
    quint8 erasePage(quint32 address);
    void fail(quint8 status);
    int stall();
    bool firmwareValid(quint16* release) const;

    mutable QMutex m_mutex;
    std::weak_ptr<VTNSimController> m_controller;
    VTNClock* m_clock;
    VTNSimDfuLoaderConfig m_config;
    QByteArray m_flash;
    quint8 m_state = 2; // dfuIDLE
    quint8 m_status = 0;
    quint32 m_pointer = 0;
    qint64 m_busyUntil = 0;
    quint32 m_pollTimeout = 0;
    quint32 m_plainOffset = 0;
    quint32 m_uploadOffset = 0;
    bool m_leaving = false;      // DfuSe: start the firmware at the next status
    bool m_gone = false;         // reset into firmware or dead until a bus reset
    bool m_manifested = false;   // plain: waiting for the reset
    std::unique_ptr<Pending> m_pending;
    VTNSimDfuFault m_fault = VTNSimDfuFault::None;
    int m_faultBlock = 0;
    bool m_stuck = false;
    int m_blocks = 0;
    int m_massErases = 0;
    QList<quint32> m_erased;
    FirmwareStartHandler m_startHandler;
    TransferHandler m_transferHandler;
};
