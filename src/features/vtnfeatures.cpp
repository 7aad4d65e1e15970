#include "vtnfeatures.h"

#include "vtncalibration.h"
#include "vtndevicehidrwprotocol.h"
#include "vtnfirmwaresettings.h"
#include "vtnframeenablecells.h"
#include "vtnsensortest.h"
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

// Calibration variants need a screen: the caller sets it before using targets.
template <typename Feature>
VTNDeviceHIDRWProtocol::Variant calibrationVariant()
{
    VTNDeviceHIDRWProtocol::Variant v;
    v.probe = [] { return std::make_unique<Feature>(QPoint(0, 0), nullptr); };
    v.create = [](VTNDeviceHID* device) -> VTNDeviceHIDRWProtocol* { return new Feature(QPoint(0, 0), device); };
    return v;
}

} // namespace

void VTNFeatures::registerAll()
{
    VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("VTNTouchParam"),
                                            {variant<VTNTouchParamPalvo>(), variant<VTNTouchParam22>(),
                                             variant<VTNTouchParam2>(), variant<VTNTouchParam>()});
    VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("VTNCalibration"),
                                            {calibrationVariant<VTNCalibrationPalvo>(),
                                             calibrationVariant<VTNCalibrationMultiZone>(),
                                             calibrationVariant<VTNCalibration>()});
    VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("VTNFrameEnableCells"), {variant<VTNFrameEnableCells>()});
    VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("VTNFirmwareSettings"),
                                            {variant<VTNFirmwareSettingsKesto>(), variant<VTNFirmwareSettingsPalvo>()});
    // The sensor tests: the controller's own foil-health test when it has
    // one, else the grid test, which every controller supports.
    const auto gridTest = [](VTNDeviceHID* device) -> VTNDeviceHIDRWProtocol* { return new VTNGridTest(device); };
    for (const QString& name : {QStringLiteral("VTNSensorTest"), QStringLiteral("VTNFoilHealth")})
        VTNDeviceHIDRWProtocol::registerFeature(name, {variant<VTNFoilHealth>()}, gridTest);
}
