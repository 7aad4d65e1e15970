#pragma once

#include "vtnfirmwarefile.h"

#include <QAtomicInt>
#include <QMetaType>
#include <QThread>

class VTNClock;
class VTNUsbBackend;

// Runs one download on its own thread. It touches no device object: only the
// USB seam, the clock and its own copy of the image. Progress and the result
// reach the GUI through queued signals; finishedResult() is emitted exactly
// once. Only one download runs in the process at a time.
class VTNFirmwareUpdateThread : public QThread
{
    Q_OBJECT

public:
    VTNFirmwareUpdateThread(const QString& serialNumber, const VTNFirmwareFile& file, VTNUsbBackend* usb,
                            VTNClock* clock, QObject* parent = nullptr);
    ~VTNFirmwareUpdateThread() override;

    // Claims the process-wide download slot; false while another download
    // holds it. Released when the run ends (or the thread never starts).
    bool reserve();
    // Asks a running download to stop at its next request.
    void cancel() { m_cancel.storeRelease(1); }

    VTNFirmwareResult result() const { return m_result; }
    int status() const { return int(m_result.status); }

    // The download itself; start() runs it on the thread, a blocking
    // caller may run it on its own.
    void run() override;

signals:
    void finishedResult(int status);
    // The same, with the message for a failure.
    void finishedWith(const VTNFirmwareResult& result);
    void progressChanged(float progress);

private:
    void release();

    const QString m_serialNumber;
    const VTNFirmwareFile m_file;
    VTNUsbBackend* const m_usb;
    VTNClock* const m_clock;
    QAtomicInt m_cancel{0};
    bool m_reserved = false;
    int m_lastPermille = -1;
    VTNFirmwareResult m_result;
};

Q_DECLARE_METATYPE(VTNFirmwareResult)
