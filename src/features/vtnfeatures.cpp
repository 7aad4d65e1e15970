#include "vtnfeatures.h"

#include "vtndevicehidrwprotocol.h"
#include "vtnframeenablecells.h"
#include "vtntouchparam.h"

namespace {

// A variant probed with a throw-away object that has no device.
template <typename Feature>
VTNDeviceHIDRWProtocol::Variant variant()
{
    VTNDeviceHIDRWProtocol::Variant v;
    v.probe = [] { return std::make_unique<Feature>(); };
    v.create = [](VTNDeviceHID* device) -> VTNDeviceHIDRWProtocol* { return new Feature(device); };
    return v;
}

} // namespace

void VTNFeatures::registerAll()
{
    VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("VTNTouchParam"),
                                            {variant<VTNTouchParamPalvo>(), variant<VTNTouchParam22>(),
                                             variant<VTNTouchParam2>(), variant<VTNTouchParam>()});
    VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("VTNFrameEnableCells"), {variant<VTNFrameEnableCells>()});
}
