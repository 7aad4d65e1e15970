#pragma once

#include "vtndevice.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>

#include <memory>

class VTNDeviceManagerPrivate;
class VTNDevicePlatform;

// Finds every attached controller, in HID and in DFU mode, keeps them in
// serial order and follows plugging, unplugging and restarts. One per
// application; the first one constructed is instance().
class VTNDeviceManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<VTNDevice> devices READ qmlDevices NOTIFY devicesChanged)

public:
    // `platform` null: the machine's own hidapi, libusb and udev.
    explicit VTNDeviceManager(bool hotPlug, std::shared_ptr<VTNDevicePlatform> platform = {},
                              QObject* parent = nullptr);
    ~VTNDeviceManager() override;

    static VTNDeviceManager* instance();
    bool isValid() const;
    bool isStarted() const;

    Q_INVOKABLE VTNDevice* findDeviceByPath(const QString& path) const;
    Q_INVOKABLE VTNDevice* findDeviceBySerial(const QString& serialNumber) const;
    // None: every device; otherwise the devices of that mode, in list order.
    QList<VTNDevice*> devices(VTNDevice::Mode mode = VTNDevice::None) const;
    void sortDevicesBySerial();

    QQmlListProperty<VTNDevice> qmlDevices();

    // Interfaces of the maker that could not be opened for lack of
    // permission, with what to do about it; cleared when they go away.
    QStringList accessProblems() const;

    VTNDeviceManagerPrivate* d_func() { return d_ptr.get(); }

public slots:
    // Enumerates and starts following hot-plug; only the first call counts.
    void start();
    // Enumerates again without touching the notifications.
    void pollingNewDevices();

signals:
    void deviceInserted(VTNDevice* device);
    void deviceRemoved(VTNDevice* device);
    void deviceChanged(VTNDevice* device);
    void devicesChanged();
    void started();
    // An interface of the maker is present but this user may not open it.
    void accessDenied(const QString& path, const QString& message);
    // A controller failed validation every time it was tried and is left
    // alone; `message` says which one and why, for the user.
    void validationFailed(const QString& serialNumber, const QString& path, const QString& message);

private slots:
    void update(int);

private:
    friend class VTNDeviceManagerPrivate;
    std::unique_ptr<VTNDeviceManagerPrivate> d_ptr;
};
