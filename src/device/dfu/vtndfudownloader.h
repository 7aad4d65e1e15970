#pragma once

#include "vtndfuprotocol.h"
#include "vtnfirmwarefile.h"

#include <QAtomicInt>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class VTNClock;
class VTNUsbBackend;
class VTNUsbConnection;
struct VTNUsbDeviceInfo;

// The USB DFU 1.1 host with the DfuSe extension: finds the maker's loader
// with the given serial, brings it to dfuIDLE, writes a checked firmware
// file and lets the controller start it. Blocking; runs on the download
// thread. It prints nothing and never ends the process: every failure is a
// result with a message. Each wait is bounded.
class VTNDfuDownloader
{
public:
    // Bounds of the waits, in ms.
    struct Limits
    {
        int busy = 30000;           // one block or command staying dfuDNBUSY
        int manifestation = 60000;  // dfuMANIFEST-SYNC / dfuMANIFEST
        int reenumeration = 10000;  // a run-time interface coming back in DFU mode
        int pollInterval = 250;     // between enumerations while waiting
        int maxPollTimeout = 5000;  // a larger bwPollTimeout is read as this
    };

    // For DfuSe loaders: erase all of the flash before writing instead of
    // page by page; or only lift the read protection (the loader then
    // erases its flash and restarts, so nothing is written).
    struct DfuSeOptions
    {
        bool massErase = false;
        bool unprotect = false;
    };

    VTNDfuDownloader(VTNUsbBackend& usb, VTNClock* clock, quint16 vendorId);
    ~VTNDfuDownloader();

    // Called after each block with the share written so far (0 ... 1).
    void setProgressHandler(std::function<void(float)> handler) { m_progress = std::move(handler); }
    // When set to non-zero the download stops at the next request.
    void setCancelFlag(const QAtomicInt* cancel) { m_cancel = cancel; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    void setDfuSeOptions(const DfuSeOptions& options) { m_options = options; }

    // Downloads `file` to the loader whose serial is `serialNumber` (empty
    // only when the serial is unknown: then exactly one loader of the maker
    // may be attached).
    VTNFirmwareResult run(const VTNFirmwareFile& file, const QString& serialNumber);

private:
    struct Found;
    struct Chunk;

    VTNFirmwareResult probe(const VTNFirmwareFile& file, const QString& serial, bool dfuModeOnly, Found* found);
    VTNFirmwareResult leaveRuntime(const VTNFirmwareFile& file, const QString& serial, Found* found);
    VTNFirmwareResult reachIdle();
    VTNFirmwareResult plainDownload(const QByteArray& payload);
    VTNFirmwareResult manifest(bool* idle);
    VTNFirmwareResult plainVerify(const QByteArray& payload);
    VTNFirmwareResult dfuseDownload(const VTNFirmwareFile& file, const QString& interfaceName);
    VTNFirmwareResult dfuseCommand(const QByteArray& command, const char* name);
    VTNFirmwareResult dfuseWrite(quint32 address, const QByteArray& data);
    VTNFirmwareResult dfuseVerify(quint32 address, const QByteArray& data);
    VTNFirmwareResult dfuseLeave(quint32 address);

    // Requests; false with `m_lastError` set on failure.
    int getStatus(VTNDfu::StatusReply* reply);
    int request(quint8 request, quint16 value, std::uint8_t* data, quint16 length, bool in = false);
    // Polls until the state leaves dfuDNBUSY (or the other `waitStates`).
    VTNFirmwareResult pollWhileBusy(VTNDfu::StatusReply* reply, const QString& what);
    void wait(quint32 pollTimeout);
    bool cancelled() const;
    VTNFirmwareResult transferFailure(const QString& what, int error);
    void progress(qint64 done, qint64 total);

    VTNUsbBackend& m_usb;
    VTNClock* m_clock;
    const quint16 m_vendorId;
    std::unique_ptr<VTNUsbConnection> m_connection;
    int m_interface = 0;
    int m_alternateSetting = 0;
    quint16 m_transferSize = 0;
    VTNDfu::FunctionalDescriptor m_functional;
    VTNDfu::MemoryLayout m_layout;
    QSet<quint32> m_erasedPages; // per download
    std::function<void(float)> m_progress;
    const QAtomicInt* m_cancel = nullptr;
    Limits m_limits;
    DfuSeOptions m_options;
    bool m_massErased = false;
};
