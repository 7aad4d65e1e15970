#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// The hardware seam for HID controllers: everything above it speaks only of
// feature reports (report ID in byte 0) and never of hidraw, hidapi or the
// simulator. Keep it this small: touch and frame capture, recording and replay
// all go through the same three calls.

// One HID interface (top-level collection) as enumeration sees it.
struct VTNHidInterfaceInfo
{
    QString path;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 releaseNumber = 0; // bcdDevice: high byte major, low byte minor
    QString serialNumber;
    quint16 usagePage = 0;
    quint16 usage = 0;
};

// An opened HID interface. Transfers block the calling thread.
class VTNHidConnection
{
public:
    virtual ~VTNHidConnection();

    // Sends `length` bytes; data[0] is the report ID.
    virtual bool setFeature(const std::uint8_t* data, std::size_t length) = 0;
    // data[0] holds the report ID on entry; on success the report (with its
    // ID in byte 0) fills `length` bytes, zero-padded if the device sent less.
    virtual bool getFeature(std::uint8_t* data, std::size_t length) = 0;
    // Releases the interface; later transfers fail. Closing twice is harmless.
    virtual void close() = 0;
    // Other programs may talk to the same controller: a request and the
    // reply read after it go between these two calls, which keep their
    // exchanges out meanwhile (for a bounded time). By default nobody is
    // kept out.
    virtual void beginExchange() {}
    virtual void endExchange() {}
};

enum class VTNHidOpenError {
    None,
    NotFound,
    PermissionDenied,
    Failed,
};

struct VTNHidOpenResult
{
    std::unique_ptr<VTNHidConnection> connection;
    VTNHidOpenError error = VTNHidOpenError::None;
    QString message; // the platform's own words when opening failed
};

// Enumerates and opens HID interfaces: hidapi on a real machine, the
// simulator in tests and demonstrations.
class VTNHidBackend
{
public:
    virtual ~VTNHidBackend();

    virtual QList<VTNHidInterfaceInfo> enumerate() = 0;
    virtual VTNHidOpenResult open(const QString& path) = 0;
};
