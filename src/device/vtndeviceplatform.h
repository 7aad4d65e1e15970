#pragma once

#include <memory>

class VTNClock;
class VTNHidBackend;
class VTNHotplugMonitor;
class VTNUsbBackend;

// Everything the device manager needs from the machine: HID and USB access,
// hot-plug notifications and the clock. The system platform uses hidapi,
// libusb and udev; the simulator provides its own.
class VTNDevicePlatform
{
public:
    virtual ~VTNDevicePlatform();

    virtual VTNHidBackend& hid() = 0;
    virtual VTNUsbBackend& usb() = 0;
    // Null when the machine offers no hot-plug notifications.
    virtual VTNHotplugMonitor* hotplug() = 0;
    virtual VTNClock* clock();

    // hidapi, libusb-1.0 and a udev monitor.
    static std::shared_ptr<VTNDevicePlatform> createSystem();
};
