#pragma once

#include <cstddef>
#include <cstdint>

class VTNDeviceHIDPrivate;

// The data block of a feature. Some blocks are stored byte for byte in
// settings files: their serialized form begins with 8 reserved bytes.
class VTNDeviceHIDRWProtocolPrivate
{
public:
    VTNDeviceHIDRWProtocolPrivate() = default;
    virtual ~VTNDeviceHIDRWProtocolPrivate();

    virtual std::size_t dataSize() const = 0;
    virtual void copyTo(std::uint8_t* buffer) const = 0;
    virtual void copyFrom(const std::uint8_t* buffer) = 0;
    virtual bool pushToDevice(VTNDeviceHIDPrivate* device) = 0;
    virtual bool pullFromDevice(VTNDeviceHIDPrivate* device) = 0;

    // Reads a block from untrusted storage holding `length` bytes: false,
    // and nothing changed, when they do not make a whole, consistent block.
    // Blocks whose size depends on their content override it.
    virtual bool copyFromChecked(const std::uint8_t* buffer, std::size_t length);

private:
    VTNDeviceHIDRWProtocolPrivate(const VTNDeviceHIDRWProtocolPrivate&) = delete;
    VTNDeviceHIDRWProtocolPrivate& operator=(const VTNDeviceHIDRWProtocolPrivate&) = delete;
};
