#pragma once

#include "vtndevice.h"

#include <QByteArray>

class VTNClock;
class VTNDeviceDFUPrivate;
class VTNUsbBackend;

// A controller that has restarted into its firmware loader. It keeps no open
// interface: the firmware download reaches it over USB.
class VTNDeviceDFU : public VTNDevice
{
    Q_OBJECT

public:
    enum UploadStatus {
        DetachFailed = 3,
        DownloadFailed = 5,
        Success = 6,
        UsbInitFailed = 7,
        MultipleDevices = 9,
        OpenFailed = 10,
        DeviceLost = 12,
        StillInRuntime = 13,
        ResetFailed = 14,
        ClaimFailed = 15,
        AltSettingFailed = 16,
        GetStatusFailed = 18,
        ClearStatusFailed = 19,
        AbortFailed = 21,
        NoTransferSize = 23,
        Started = 24,
        VendorMismatch = 25,
        ProductMismatch = 26,
    };
    Q_ENUM(UploadStatus)

    ~VTNDeviceDFU() override;

    // Checks the whole image first (suffix, CRC, vendor and product, DfuSe
    // structure) and then downloads it. With `async` the download runs on a
    // worker thread and Started is returned: progress follows in
    // uploadProgress() (queued, at most once per block) and the result in
    // uploadFinish() exactly once. Without, the call blocks and returns the
    // result. A second download while one runs is refused (DownloadFailed).
    Q_INVOKABLE UploadStatus uploadFirmware(const QByteArray& image, bool async);
    // Why the last download failed; empty after a success.
    QString uploadError() const;
    bool isUploading() const;

    // Does nothing: the loader speaks only DFU class requests.
    void sendRequest(unsigned char* data, unsigned int length);

    // The USB seam and clock the download uses; the system's libusb and
    // clock when never set (the device manager passes its platform's).
    void setUsbAccess(VTNUsbBackend* usb, VTNClock* clock);

    VTNDeviceDFUPrivate* d_func();
    const VTNDeviceDFUPrivate* d_func() const;

signals:
    void uploadProgress(float progress);
    // Emitted once per download, after uploadError() is set.
    void uploadFinish(int status);

protected:
    VTNDeviceDFU(VTNDeviceDFUPrivate& dd, QObject* parent = nullptr);

private:
    friend class VTNDeviceOpener;
};
