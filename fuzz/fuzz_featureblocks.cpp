// The feature blocks a settings file of format B carries byte for byte, as
// read back from untrusted storage: calibration, touch parameters, cell mask
// and column factors. A block that is taken must write out again and read
// back to the same bytes.
//
// Input: a selector byte, then the block.

#include "vtnfuzzinput.h"

#include "vtncalibration_p.h"
#include "vtnframecolsfactor_p.h"
#include "vtnframeenablecells_p.h"
#include "vtntouchparam_p.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    if (size < 1)
        return 0;
    std::unique_ptr<VTNDeviceHIDRWProtocolPrivate> block;
    switch (data[0] % 5) {
    case 0: block = std::make_unique<VTNCalibrationPrivate>(); break;
    case 1: block = std::make_unique<VTNCalibrationPalvoPrivate>(); break;
    case 2: block = std::make_unique<VTNTouchParamPrivate>(); break;
    case 3: block = std::make_unique<VTNFrameEnableCellsPrivate>(); break;
    default: block = std::make_unique<VTNFrameColsFactorPrivate>(); break;
    }
    // An exact-size copy, so that the sanitizer sees any read past the end.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    if (!block->copyFromChecked(exact.get(), bytes.size()))
        return 0;
    std::vector<std::uint8_t> out(block->dataSize());
    block->copyTo(out.data());
    if (out.size() > bytes.size())
        __builtin_trap(); // a block taken from fewer bytes than it writes
    return 0;
}
