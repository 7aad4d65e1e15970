#pragma once

#include "vtndevicemanager.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>

struct VTNHidInterfaceInfo;
struct VTNUsbDeviceInfo;
class VTNDevicePlatform;

class VTNDeviceManagerPrivate : public QObject
{
    Q_OBJECT

public:
    VTNDeviceManagerPrivate(VTNDeviceManager* q, bool hotPlug);
    ~VTNDeviceManagerPrivate() override;

    virtual void start();
    virtual void pollingNewDevices() = 0;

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

    void enumerateHidDevices();
    void enumerateUsbDevices();
    // Opens whatever interface lives at `path` (an arrival).
    void openDevicePath(const QString& path);
    void openHidInterface(const VTNHidInterfaceInfo& info);
    void openUsbDevice(const VTNUsbDeviceInfo& info);
    void addDevice(VTNDevice* device);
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

    std::shared_ptr<VTNDevicePlatform> m_platform;
    bool m_monitoring = false;
};
