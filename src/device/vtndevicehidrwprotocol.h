#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class VTNDevice;
class VTNDeviceHID;
class VTNDeviceHIDPrivate;
class VTNDeviceHIDRWProtocolPrivate;

// Base of every feature object: a typed group of controller settings read
// from and written to one device through the text and block exchanges.
class VTNDeviceHIDRWProtocol : public QObject
{
    Q_OBJECT

public:
    ~VTNDeviceHIDRWProtocol() override;

    virtual bool readDataFromDevice(VTNDeviceHID* device) = 0;
    virtual bool writeDataToDevice(VTNDeviceHID* device) = 0;
    virtual void clearDataOnDevice(VTNDeviceHID* device) = 0;
    // Whether this variant of the feature suits the device's firmware.
    virtual bool deviceHasFeature(VTNDeviceHID* device) = 0;

    VTNDeviceHIDRWProtocolPrivate* d_func() { return d_ptr.get(); }
    const VTNDeviceHIDRWProtocolPrivate* d_func() const { return d_ptr.get(); }

    // A new feature object of the variant that `device` supports, owned by
    // the caller; null for an unknown name or when no variant suits.
    static VTNDeviceHIDRWProtocol* factory(const QString& featureName, VTNDeviceHID* device);

    // One property by name, for the console and other generic callers. Only
    // HID-mode devices and the accepted names pass; anything else answers
    // "Error: invalid property or device." without device traffic.
    static QString readFromDevice(VTNDevice* device, const QString& property);
    static QString writeToDevice(VTNDevice* device, const QString& property, const QString& value);
    static bool isAcceptedProperty(const QString& property);
    // The private object of a device in HID mode; null for no device or a
    // device in another mode. Features talk to nothing else.
    static VTNDeviceHIDPrivate* hidPrivate(VTNDeviceHID* device);

    // The factory's table. A feature library registers each family once, its
    // variants newest firmware generation first; `fallback`, when given, is
    // created without probing when no variant suits.
    struct Variant
    {
        // A throw-away instance without a device, used to ask deviceHasFeature.
        std::function<std::unique_ptr<VTNDeviceHIDRWProtocol>()> probe;
        std::function<VTNDeviceHIDRWProtocol*(VTNDeviceHID*)> create;
    };
    static void registerFeature(const QString& featureName, const QList<Variant>& variants,
                                std::function<VTNDeviceHIDRWProtocol*(VTNDeviceHID*)> fallback = {});
    // The registered family names, sorted.
    static QStringList featureNames();

protected:
    VTNDeviceHIDRWProtocol(VTNDeviceHIDRWProtocolPrivate* dd, VTNDeviceHID* device, QObject* parent = nullptr);

    std::unique_ptr<VTNDeviceHIDRWProtocolPrivate> d_ptr;

private:
    Q_DISABLE_COPY(VTNDeviceHIDRWProtocol)
};
