#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// The hardware seam for controllers in their USB DFU loader: enumeration
// from the descriptors the system has cached (no device is opened), and an
// open device for string descriptors and the DFU class requests. libusb on a
// real machine, the simulator in tests.

// One alternate setting of one interface of the active configuration.
struct VTNUsbInterfaceInfo
{
    int number = 0;
    int alternateSetting = 0;
    quint8 interfaceClass = 0;
    quint8 interfaceSubClass = 0;
    quint8 interfaceProtocol = 0;
    quint8 nameIndex = 0; // iInterface
    // Class-specific descriptors that follow the interface descriptor (the
    // DFU functional descriptor among them).
    QByteArray extra;
};

struct VTNUsbDeviceInfo
{
    QString path; // the device node, e.g. /dev/bus/usb/001/004
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 releaseNumber = 0; // bcdDevice
    quint8 serialNumberIndex = 0; // iSerialNumber
    quint8 maxPacketSize0 = 0;
    QList<VTNUsbInterfaceInfo> interfaces;
};

// Negative results of USB calls.
enum class VTNUsbError {
    Io = -1,
    InvalidParameter = -2,
    Access = -3,
    NoDevice = -4,
    NotFound = -5,
    Busy = -6,
    Timeout = -7,
    Overflow = -8,
    Pipe = -9, // the device stalled the request
    NotSupported = -12,
    Other = -99,
};

class VTNUsbConnection
{
public:
    virtual ~VTNUsbConnection();

    // The string descriptor `index` in the device's first language; null
    // when it cannot be read.
    virtual QString stringDescriptor(quint8 index) = 0;
    // 0 on success, a negative VTNUsbError otherwise.
    virtual int claimInterface(int number) = 0;
    virtual int releaseInterface(int number) = 0;
    virtual int setAlternateSetting(int number, int alternateSetting) = 0;
    // The number of bytes transferred, or a negative VTNUsbError.
    virtual int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                                std::uint8_t* data, quint16 length, unsigned int timeoutMs) = 0;
    virtual int resetDevice() = 0;
    virtual void close() = 0;
};

enum class VTNUsbOpenError {
    None,
    NotFound,
    PermissionDenied,
    Failed,
};

struct VTNUsbOpenResult
{
    std::unique_ptr<VTNUsbConnection> connection;
    VTNUsbOpenError error = VTNUsbOpenError::None;
    QString message;
};

class VTNUsbBackend
{
public:
    virtual ~VTNUsbBackend();

    virtual QList<VTNUsbDeviceInfo> enumerate() = 0;
    virtual VTNUsbOpenResult open(const QString& path) = 0;
};
