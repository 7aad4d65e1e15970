#pragma once

#include "vtndevicerframe.h"

#include <QByteArray>
#include <QList>

class VTNDeviceHIDPrivate;
class VTNDeviceHIDRWProtocol;
class VTNTouchEntity;

// A controller in normal (HID) operation. All operations run on the calling
// thread and block for the HID transfers they make.
class VTNDeviceHID : public VTNDeviceRFrame
{
    Q_OBJECT

public:
    ~VTNDeviceHID() override;

    VTNDeviceHIDPrivate* d_func();
    const VTNDeviceHIDPrivate* d_func() const;

    // Gain 0-7, answered from the device object's cache once read.
    int gain();
    void setGain(int gain);
    int frameRate();
    QString build();
    // Restarts the controller, into its DFU loader when `dfu` is set.
    void reboot(bool dfu);

    // While a long-running process holds the lock, every exchange that is not
    // made on its behalf is refused with "Error: device blocked".
    void lock(VTNDeviceHIDRWProtocol* owner);
    void unlock(VTNDeviceHIDRWProtocol* owner);
    bool isLocked() const;

    // Marker-object recognition exists on ORVA KESTO (2) and Palvo 55 (32)
    // only; elsewhere the setters store off / 0. The spec is the recognition
    // process version, 0..2 (2 unless set).
    bool objectRecognitionEnabled() const;
    void setObjectRecognitionEnabled(bool enabled);
    int objectRecognitionSpec() const;
    void setObjectRecognitionSpec(int spec);

    // Live touches: while either capture is on, touch report 13 is read every
    // 30 ms (15 ms when report capture started the poll) on the device's
    // reader thread, and the tracker's entities are emitted on this object's
    // thread after each report. Both captures share one poll.
    void startCaptureTouches();
    void startCaptureTouchsReport();
    void stopCaptureTouches();
    void stopCaptureTouchsReport();
    bool isCapturingTouches() const;

    // The foil-specification block kept in the controller; 1 on success, 0 on
    // failure (the caller's array is then unchanged).
    int uploadFoilSpecs(const QByteArray& block);
    int downloadFoilSpecs(QByteArray& block);

signals:
    // The entities stay the tracker's: receivers must neither delete them nor
    // keep them beyond the next report.
    void touchesReceived(QList<VTNTouchEntity*> entities);
    void touchesReportReceived(QList<VTNTouchEntity*> entities);

public slots:
    // Writes the settings to flash now when `force` is set or a deferred save
    // is pending; a pending deferred save is taken over.
    void saveSettings(bool force);
    void saveSettings();
    // Saves 10 s after the last of a burst of calls.
    void saveSettingsLater();

protected:
    VTNDeviceHID(VTNDeviceHIDPrivate& dd, QObject* parent = nullptr);

private slots:
    // The touch poll: one report read, unless the last one is still running.
    void update() override;

private:
    friend class VTNDeviceOpener;
};
