/*
 * Provides the machine's real platform, a single object holding a hidapi HID back-end, a libusb
 * USB back-end and a udev monitor; every platform gets the system clock unless it overrides
 * clock().
 */
#include "vtndeviceplatform.h"

#include "hid/vtnhidapibackend.h"
#include "hotplug/vtnudevmonitor.h"
#include "usb/vtnlibusbbackend.h"
#include "vtnclock.h"

VTNDevicePlatform::~VTNDevicePlatform() = default;

VTNClock* VTNDevicePlatform::clock()
{
    return VTNClock::system();
}

namespace {

class SystemPlatform final : public VTNDevicePlatform
{
public:
    VTNHidBackend& hid() override { return m_hid; }
    VTNUsbBackend& usb() override { return m_usb; }
    VTNHotplugMonitor* hotplug() override { return &m_monitor; }

private:
    VTNHidApiBackend m_hid;
    VTNLibUsbBackend m_usb;
    VTNUdevMonitor m_monitor;
};

} // namespace

std::shared_ptr<VTNDevicePlatform> VTNDevicePlatform::createSystem()
{
    return std::make_shared<SystemPlatform>();
}
