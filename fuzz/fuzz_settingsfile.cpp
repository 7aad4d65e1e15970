// Settings files (all four formats) as a user loads them: the check an
// upload makes, then, for a file that passes, the upload itself to a
// controller that answers anything (the remaining bytes).
//
// Input: a selector byte, a length in two bytes, the file, then answers.

#include "vtnfuzzinput.h"

#include "vtndevicehid.h"
#include "vtnfirmwaresettings.h"
#include "vtnmanualclock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    VTNFuzzInput input(data, size);
    const std::uint8_t selector = input.byte();
    const std::size_t length = std::size_t(input.byte()) << 8 | input.byte();
    const QByteArray file = input.bytes(selector & 0x80 ? length : input.remaining());

    VTNFirmwareSettings::formatOf(file);
    QString why;
    const bool ok = VTNFirmwareSettings::checkData(file, &why);
    if (!ok && why.isEmpty())
        __builtin_trap(); // a refusal always says why
    if (!ok || !(selector & 0x80))
        return 0;

    VTNManualClock clock;
    const int product = fuzzProductId(selector);
    std::unique_ptr<VTNDeviceHID> device = makeFuzzedDevice(input, product, quint16(0x0100 | (selector & 0x7F)), &clock);
    if (!device)
        return 0;
    std::unique_ptr<VTNFirmwareSettings> settings;
    if (product == 32)
        settings = std::make_unique<VTNFirmwareSettingsPalvo>();
    else
        settings = std::make_unique<VTNFirmwareSettingsKesto>();
    settings->setData(file);
    settings->writeDataToDevice(device.get());
    return 0;
}
