#pragma once

#include "hid/vtnhidtransport.h"
#include "hotplug/vtnhotplugmonitor.h"
#include "usb/vtnusbtransport.h"
#include "vtndeviceplatform.h"
#include "vtnfakelink.h"

#include <QHash>
#include <QSet>

class VTNClock;

// A hand-made machine for device-manager tests: whatever interfaces a test
// lists, each HID one answering through its own VTNFakeLink, and hot-plug
// messages sent by hand.
class VTNFakePlatform : public VTNDevicePlatform
{
public:
    class Monitor : public VTNHotplugMonitor
    {
    public:
        bool start() override { return available; }
        void stop() override {}
        void arrive(const QString& path) { emit interfaceArrived(path); }
        void remove(const QString& path) { emit interfaceRemoved(path); }
        bool available = true;
    };

    class Hid : public VTNHidBackend
    {
    public:
        QList<VTNHidInterfaceInfo> enumerate() override;
        VTNHidOpenResult open(const QString& path) override;

        QList<VTNHidInterfaceInfo> interfaces;
        QHash<QString, std::shared_ptr<VTNFakeLink>> links;
        QSet<QString> denied;
        int enumerations = 0;
        int opens = 0;
    };

    class Usb : public VTNUsbBackend
    {
    public:
        QList<VTNUsbDeviceInfo> enumerate() override { return devices; }
        VTNUsbOpenResult open(const QString& path) override;

        QList<VTNUsbDeviceInfo> devices;
        QHash<QString, QString> serials;
        QSet<QString> denied;
    };

    explicit VTNFakePlatform(VTNClock* clock = nullptr)
        : m_clock(clock)
    {
    }

    VTNHidBackend& hid() override { return hidBackend; }
    VTNUsbBackend& usb() override { return usbBackend; }
    VTNHotplugMonitor* hotplug() override { return &monitor; }
    VTNClock* clock() override;

    // A HID collection whose link answers the validation handshake; returns
    // the link for scripting. `vendor` 0 is the maker's.
    std::shared_ptr<VTNFakeLink> addHid(const QString& path, const QString& serial, int productId = 2,
                                        quint16 usage = 0, quint16 usagePage = 0x0D, quint16 vendor = 0);
    // A USB device; `dfuInterface` gives it the interface 0 of a loader.
    void addUsb(const QString& path, const QString& serial, int productId = 3, bool dfuInterface = true,
                quint16 vendor = 0);
    // The interface disappears from enumeration and its link fails.
    void removePath(const QString& path);

    Hid hidBackend;
    Usb usbBackend;
    Monitor monitor;

private:
    VTNClock* m_clock;
};
