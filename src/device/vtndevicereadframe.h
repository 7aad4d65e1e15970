#pragma once

#include "vtnframe.h"
#include "vtnframeinfo.h"

#include <QMetaType>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <memory>

class VTNDeviceHID;
class VTNDeviceHIDRWProtocol;
class VTNDeviceReadFramePrivate;
class VTNHidConnection;

// Fetches sensor frames from a HID controller: "frirf" asks the controller
// for one frame, whose cells then arrive as consecutive feature reports 9
// (4033 bytes: the report ID and 4032 bytes of the cell stream). The whole
// exchange runs on the device's reader thread ("frirf" never between a
// controller client's write and read, the reports under the device mutex),
// after any touch read queued before it; complete frames are handed to the thread that made the
// reader, alternating between two buffers, and announced by frameReady. A
// frame whose transfer fails part-way is dropped and counted: nobody sees
// stale or mixed cells.
//
// A QObject child of its device; it must not outlive it.
class VTNDeviceReadFrame : public QObject
{
    Q_OBJECT

public:
    // Only Normal selects the normal format; every other value means raw.
    enum FrameType { Raw = 0, Normal = 1 };
    Q_ENUM(FrameType)

    static constexpr std::uint8_t kReportId = 9;
    static constexpr int kReportSize = 4033;

    // Asks the controller for its frame geometry ("finfo") and format
    // ("fmode") on behalf of `owner`: a process holding the device's lock
    // makes its reader with itself as owner.
    explicit VTNDeviceReadFrame(VTNDeviceHID* device, VTNDeviceHIDRWProtocol* owner = nullptr);
    // The geometry and format are known already (the frame controller asked).
    VTNDeviceReadFrame(VTNDeviceHID* device, const VTNFrameInfo& info, FrameType type,
                       VTNDeviceHIDRWProtocol* owner = nullptr);
    ~VTNDeviceReadFrame() override;

    // False when the device is not a HID controller or its geometry could
    // not be learnt (error() says why): such a reader never reads.
    bool isUsable() const;
    QString error() const;
    QSize frameSize() const;
    int normalBytesPerCell() const; // -1 when not usable
    int rawBytesPerCell() const;    // -1 when not usable
    int bytesPerCell() const;       // of the current type

    VTNFrame* currentFrame();
    FrameType frameType() const;
    // Switches the controller's format ("fmode") and the buffers together.
    // A refusal (false) leaves the reader in the format the controller says
    // it has, so that both agree; a read in progress is dropped.
    bool setFrameType(FrameType type);

    void start(unsigned int intervalMs);
    void stop();
    bool isActive() const;
    // A frame transfer is on its way.
    bool isReading() const;
    // Frames whose transfer failed part-way, since construction.
    int droppedFrames() const;

    // Reads the reports of a cell stream of `payloadBytes` into `buffer`,
    // which holds the report ID in byte 0 and the cells from byte 1, in
    // whole 4032-byte blocks plus one byte: report k lands at offset
    // 4032 k (its ID byte over the last cell of the previous block, which
    // is put back). Stops at the first failed read; `reportsRead` counts
    // those that succeeded.
    static bool readReports(VTNHidConnection& connection, unsigned char* buffer, qint64 payloadBytes,
                            int* reportsRead = nullptr);
    static int reportCount(qint64 payloadBytes);

public slots:
    // Starts one frame transfer. The frame just read when the transfer ran
    // at once (a reader that is not threaded); null otherwise, or when no
    // transfer could start (not usable, device gone, the last one still
    // running). The frame comes with frameReady either way.
    VTNFrame* readFrame();

signals:
    // The frame stays the reader's: it is reused by the next-but-one read.
    void frameReady(VTNFrame* frame);
    // A transfer failed part-way; the last good frame stays current.
    void frameDropped(const QString& reason);

private:
    VTNDeviceReadFramePrivate* d_func() { return d_ptr.get(); }
    const VTNDeviceReadFramePrivate* d_func() const { return d_ptr.get(); }

    std::unique_ptr<VTNDeviceReadFramePrivate> d_ptr;
};

Q_DECLARE_METATYPE(VTNFrame*)
