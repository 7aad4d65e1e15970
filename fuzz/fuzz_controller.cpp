// A controller that answers anything: validation, the version and number
// answers, the foil-specification block, and every feature block read from
// it (touch parameters, calibration, cell mask, column factors, the whole
// settings snapshot), each answer taken from the fuzzer's bytes.
//
// Input: product selector, release byte, operation selector, then the
// answers (see makeFuzzedDevice).

#include "vtnfuzzinput.h"

#include "vtncalibration.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicehidrwprotocol.h"
#include "vtnfirmwaresettings.h"
#include "vtnframecolsfactor.h"
#include "vtnframeenablecells.h"
#include "vtnmanualclock.h"
#include "vtntouchparam.h"

#include <QPoint>

#include <memory>

namespace {

std::unique_ptr<VTNDeviceHIDRWProtocol> feature(int which, VTNDeviceHID* device)
{
    switch (which) {
    case 0: return std::make_unique<VTNTouchParam>();
    case 1: return std::make_unique<VTNTouchParam2>();
    case 2: return std::make_unique<VTNTouchParam22>();
    case 3: return std::make_unique<VTNTouchParamPalvo>();
    case 4: return std::make_unique<VTNCalibration>(QPoint(0, 0), nullptr);
    case 5: return std::make_unique<VTNCalibrationMultiZone>(QPoint(0, 0), nullptr);
    case 6: return std::make_unique<VTNCalibrationPalvo>(QPoint(0, 0), nullptr);
    case 7: return std::make_unique<VTNFrameEnableCells>();
    case 8: return std::make_unique<VTNFrameColsFactor>();
    case 9: return std::make_unique<VTNFirmwareSettingsKesto>();
    case 10: return std::make_unique<VTNFirmwareSettingsPalvo>();
    default: break;
    }
    // The factory picks by the versions the controller answers.
    static const QStringList names = VTNDeviceHIDRWProtocol::featureNames();
    if (names.isEmpty())
        return nullptr;
    return std::unique_ptr<VTNDeviceHIDRWProtocol>(
        VTNDeviceHIDRWProtocol::factory(names.at(which % names.size()), device));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    VTNFuzzInput input(data, size);
    const int product = fuzzProductId(input.byte());
    const quint16 release = quint16(0x0100 | input.byte());
    const std::uint8_t operation = input.byte();

    VTNManualClock clock;
    std::unique_ptr<VTNDeviceHID> device = makeFuzzedDevice(input, product, release, &clock);
    if (!device)
        return 0;
    VTNDeviceHIDPrivate* hid = device->d_func();
    if (operation & 0x80)
        hid->validate();
    device->versionf();
    hid->settingsVersion();

    switch (operation & 0x0F) {
    case 13: {
        QByteArray block;
        device->downloadFoilSpecs(block);
        break;
    }
    case 14:
        device->gain();
        device->frameRate();
        device->build();
        break;
    default: {
        const int which = operation & 0x0F;
        std::unique_ptr<VTNDeviceHIDRWProtocol> f = feature(which <= 10 ? which : 11 + ((operation >> 4) & 0x03),
                                                            device.get());
        if (!f)
            break;
        if (f->readDataFromDevice(device.get())) {
            if (auto* settings = qobject_cast<VTNFirmwareSettings*>(f.get())) {
                // What a download made must load back.
                QString why;
                if (!VTNFirmwareSettings::checkData(settings->getData(), &why))
                    __builtin_trap();
            }
            // And what was read goes back (answers parsed on the way).
            if (operation & 0x40)
                f->writeDataToDevice(device.get());
        }
        break;
    }
    }
    return 0;
}
