#pragma once

#include "vtndevicehidprocessprotocol.h"
#include "vtndevicehidprocessprotocol_p.h"

#include <functional>

// A feature block with no data, for stand-in feature objects.
struct VTNEmptyBlock : VTNDeviceHIDProcessProtocolPrivate
{
    std::size_t dataSize() const override { return 0; }
    void copyTo(std::uint8_t*) const override {}
    void copyFrom(const std::uint8_t*) override {}
    bool pushToDevice(VTNDeviceHIDPrivate*) override { return false; }
    bool pullFromDevice(VTNDeviceHIDPrivate*) override { return false; }
};

// A process stand-in: as lock owner only its address matters; as a feature
// variant it accepts the devices `accepts` says.
class VTNStubProcess : public VTNDeviceHIDProcessProtocol
{
public:
    explicit VTNStubProcess(std::function<bool(VTNDeviceHID*)> accepts = {}, VTNDeviceHID* device = nullptr)
        : VTNDeviceHIDProcessProtocol(new VTNEmptyBlock, device)
        , m_accepts(std::move(accepts))
        , m_device(device)
    {
    }
    bool readDataFromDevice(VTNDeviceHID*) override { return false; }
    bool writeDataToDevice(VTNDeviceHID*) override { return false; }
    void clearDataOnDevice(VTNDeviceHID*) override {}
    bool deviceHasFeature(VTNDeviceHID* device) override { return m_accepts && m_accepts(device); }
    void start(VTNDeviceHID*) override {}
    bool terminated() override { return false; }

    VTNDeviceHID* device() const { return m_device; }

private:
    std::function<bool(VTNDeviceHID*)> m_accepts;
    VTNDeviceHID* m_device;
};
