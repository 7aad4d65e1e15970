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

    // The text of a string descriptor as read from the device (`length`
    // bytes transferred): bLength, bDescriptorType 3, UTF-16LE units. Null
    // when the descriptor is malformed: shorter than its 2-byte header, of
    // another type, or claiming fewer than 2 bytes.
    static QString decodeStringDescriptor(const unsigned char* data, int length);

private:
    std::shared_ptr<libusb_context> m_context;
};
