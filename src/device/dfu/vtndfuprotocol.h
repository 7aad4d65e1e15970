#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(lcDfu)

// The USB DFU 1.1 class requests, states and status codes, the functional
// descriptor and the DfuSe memory layout that loaders put in their interface
// name. Shared by the download engine and the simulated loader.
namespace VTNDfu {

enum Request : quint8 {
    Detach = 0,
    Download = 1,
    Upload = 2,
    GetStatus = 3,
    ClearStatus = 4,
    GetState = 5,
    Abort = 6,
};

constexpr quint8 kRequestOut = 0x21; // class, interface, host to device
constexpr quint8 kRequestIn = 0xA1;  // class, interface, device to host
constexpr quint8 kFunctionalDescriptorType = 0x21;
constexpr quint8 kDfuClass = 0xFE;
constexpr quint8 kDfuSubClass = 0x01;
constexpr quint8 kRuntimeProtocol = 0x01;
constexpr quint8 kDfuModeProtocol = 0x02;
constexpr quint16 kVersion10 = 0x0100;
constexpr quint16 kVersion11 = 0x0110;
constexpr quint16 kDfuSeVersion = 0x011A;

enum State : quint8 {
    AppIdle = 0,
    AppDetach = 1,
    DfuIdle = 2,
    DnloadSync = 3,
    DnBusy = 4,
    DnloadIdle = 5,
    ManifestSync = 6,
    Manifest = 7,
    ManifestWaitReset = 8,
    UploadIdle = 9,
    DfuError = 10,
};

enum Status : quint8 {
    Ok = 0,
    ErrTarget = 1,
    ErrFile = 2,
    ErrWrite = 3,
    ErrErase = 4,
    ErrCheckErased = 5,
    ErrProg = 6,
    ErrVerify = 7,
    ErrAddress = 8,
    ErrNotDone = 9,
    ErrFirmware = 10,
    ErrVendor = 11,
    ErrUsbReset = 12,
    ErrPowerOnReset = 13,
    ErrUnknown = 14,
    ErrStalledPacket = 15,
};

// bmAttributes of the functional descriptor.
enum Attribute : quint8 {
    CanDownload = 0x01,
    CanUpload = 0x02,
    ManifestationTolerant = 0x04,
    WillDetach = 0x08,
};

// The six bytes of a DFU_GETSTATUS answer.
struct StatusReply
{
    quint8 status = ErrUnknown;
    quint32 pollTimeout = 0; // ms, 24 bits
    quint8 state = DfuError;
    quint8 stringIndex = 0;

    static StatusReply fromBytes(const std::uint8_t* data);
    void toBytes(std::uint8_t* data) const;
};

QString stateName(int state);
QString statusText(int status);
// "state(5) = dfuDNLOAD-IDLE, status(0) = No error condition is present"
QString statusLine(const StatusReply& reply);

struct FunctionalDescriptor
{
    quint8 attributes = 0;
    quint16 detachTimeout = 0;
    quint16 transferSize = 0;
    quint16 dfuVersion = kVersion10;
    bool found = false;

    // The first functional descriptor in a chain of class-specific
    // descriptors; a zero-length entry ends the scan. A 7-byte descriptor is
    // the DFU 1.0 form without bcdDFUVersion.
    static FunctionalDescriptor find(const QByteArray& extra);
    // One descriptor as a GET_DESCRIPTOR request returns it.
    static FunctionalDescriptor parse(const QByteArray& descriptor);
};

// One stretch of flash with pages of equal size.
struct MemorySegment
{
    enum Flag { Readable = 1, Erasable = 2, Writable = 4 };
    quint32 start = 0;
    quint32 end = 0; // last byte
    quint32 pageSize = 0;
    int flags = 0;

    bool contains(quint32 address) const { return address >= start && address <= end; }
    bool isReadable() const { return flags & Readable; }
    bool isErasable() const { return flags & Erasable; }
    bool isWritable() const { return flags & Writable; }
};

struct MemoryLayout
{
    QString name;
    QList<MemorySegment> segments;

    // The layout in a loader's interface name,
    // "@Internal Flash  /0x08000000/04*016Kg,01*064Kg". False, with a reason,
    // for a name that is no layout or one whose segments do not fit in the
    // 32-bit address space.
    static bool parse(const QString& interfaceName, MemoryLayout* layout, QString* error);
    // The segment that holds `address`, or null.
    const MemorySegment* segmentAt(quint32 address) const;
};

} // namespace VTNDfu
