#pragma once

#include "vtnusbtransport.h"

#include <memory>

struct libusb_context;

// USB access through libusb-1.0. Device paths are the device nodes
// (/dev/bus/usb/BBB/DDD), as udev names them in its notifications.
class VTNLibUsbBackend : public VTNUsbBackend
{
public:
    VTNLibUsbBackend();
    ~VTNLibUsbBackend() override;

    bool isAvailable() const { return m_context != nullptr; }

    QList<VTNUsbDeviceInfo> enumerate() override;
    VTNUsbOpenResult open(const QString& path) override;

private:
    std::shared_ptr<libusb_context> m_context;
};
