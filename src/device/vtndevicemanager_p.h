#pragma once

#include "vtndevicemanager.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <map>
#include <memory>

struct VTNHidInterfaceInfo;
struct VTNUsbDeviceInfo;
class VTNDevicePlatform;
class VTNTimer;

class VTNDeviceManagerPrivate : public QObject
{
    Q_OBJECT

public:
    VTNDeviceManagerPrivate(VTNDeviceManager* q, bool hotPlug);
    ~VTNDeviceManagerPrivate() override;

    virtual void start();
    virtual void pollingNewDevices() = 0;
    // Closes and removes every device (as on unplugging) and stops
    // listening; called while the manager is still whole.
    virtual void shutdown();

    VTNDeviceManager* q_ptr;
    QList<VTNDevice*> devices;
    bool valid = false;
    bool started = false;
    bool hotPlug;
    // path -> message, for interfaces that could not be opened for lack of permission
    QHash<QString, QString> accessProblems;
};

// The back-end over the platform seams: enumeration through the HID and USB
// back-ends, hot-plug through the platform's monitor.
class VTNDeviceManagerBackend : public VTNDeviceManagerPrivate
{
    Q_OBJECT

public:
    VTNDeviceManagerBackend(VTNDeviceManager* q, bool hotPlug, std::shared_ptr<VTNDevicePlatform> platform);
    ~VTNDeviceManagerBackend() override;

    void start() override;
    void pollingNewDevices() override;
    void shutdown() override;

    void enumerateHidDevices();
    void enumerateUsbDevices();
    // Opens whatever interface lives at `path` (an arrival).
    void openDevicePath(const QString& path);
    void openHidInterface(const VTNHidInterfaceInfo& info);
    void openUsbDevice(const VTNUsbDeviceInfo& info);
    // Validates and publishes; false (the device deleted, the reason in
    // `failure`) when it is not usable.
    bool addDevice(VTNDevice* device, QString* failure = nullptr);
    void removeDevice(VTNDevice* device);
    void closeAndRemoveDevice(VTNDevice* device);
    static bool isHidProduct(int productID);
    static bool isDfuProduct(int productID);

    VTNDevicePlatform& platform() { return *m_platform; }

private slots:
    void interfaceArrived(const QString& path);
    void interfaceRemoved(const QString& path);

private:
    // A published device of that serial in the other mode is replaced: the
    // controller restarted into (or out of) its loader.
    VTNDevice* takeOverSerial(const QString& serialNumber, VTNDevice::Mode mode);
    void reportAccessDenied(const QString& path, const QString& what);

    // Controllers that keep failing validation: each failure restarts the
    // controller and puts off the next try; after the last one it is left
    // alone until it goes away (unplugged) and the user is told.
    struct ValidationFailures
    {
        int count = 0;
        qint64 retryAt = 0; // clock time before which the serial is not validated again
        bool gaveUp = false;
        QString path;
    };
    bool mayValidate(const QString& serialNumber) const;
    bool isLastValidation(const QString& serialNumber) const;
    void validationFailed(const QString& serialNumber, const QString& path, const QString& reason);
    void scheduleValidationRetry();
    // A path that went away: a controller left alone may be tried again when it returns.
    void forgetGivenUp(const QString& path);

    // Without hot-plug notifications: enumerates both buses, removes devices
    // whose interface is gone and opens new ones.
    void pollForChanges();

    // Opens the interface at `path` if an enumeration lists it; false when
    // none does (yet).
    bool openListedPath(const QString& path);
    // An arrival that no enumeration lists yet is looked for again for a
    // while: libusb learns of a new device from udev itself, on its own
    // thread, and may not list it when our notification comes.
    void awaitListing(const QString& path);
    void retryUnlisted();

    std::shared_ptr<VTNDevicePlatform> m_platform;
    bool m_monitoring = false;
    std::map<QString, ValidationFailures> m_validationFailures; // by serial
    std::unique_ptr<VTNTimer> m_retryTimer;
    std::unique_ptr<VTNTimer> m_pollTimer;
    std::map<QString, int> m_unlisted; // arrived path -> tries left
    std::unique_ptr<VTNTimer> m_unlistedTimer;
};
