// Raw frames: the controller's "finfo" answer in both readings, then the
// frame reader of a controller that answers anything, which learns the
// geometry and format and assembles frames from feature reports 9.
//
// Input: product selector, flags, then the answers (see makeFuzzedDevice).

#include "vtnfuzzinput.h"

#include "vtndevicehid.h"
#include "vtndevicereadframe.h"
#include "vtnframe.h"
#include "vtnframeinfo.h"
#include "vtnmanualclock.h"
#include "vtnproducts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    VTNFuzzInput input(data, size);
    const int product = fuzzProductId(input.byte());
    const std::uint8_t flags = input.byte();

    if (flags & 0x01) {
        // The answer alone, as both readers take it.
        const QString answer = QString::fromLatin1(input.bytes(input.byte() & 0x3F));
        const QSize sensor = flags & 0x02 ? QSize() : QSize(input.byte(), input.byte());
        for (VTNFrameInfo::Syntax syntax : {VTNFrameInfo::Lenient, VTNFrameInfo::Strict}) {
            const VTNFrameInfo info = VTNFrameInfo::parse(answer, sensor, syntax);
            if (info.isValid()
                && (info.size.width() <= 0 || info.size.height() <= 0 || info.size.width() > VTNFrameInfo::kMaxSide
                    || info.size.height() > VTNFrameInfo::kMaxSide || info.normalBytesPerCell < 1
                    || info.normalBytesPerCell > VTNFrameInfo::kMaxBytesPerCell))
                __builtin_trap();
        }
        return 0;
    }

    VTNManualClock clock;
    std::unique_ptr<VTNDeviceHID> device = makeFuzzedDevice(input, product, 0x0200, &clock);
    if (!device)
        return 0;
    VTNDeviceReadFrame reader(device.get());
    if (!reader.isUsable())
        return 0;
    if (flags & 0x04)
        reader.setFrameType(flags & 0x08 ? VTNDeviceReadFrame::Normal : VTNDeviceReadFrame::Raw);
    for (int i = 0; i < 3 && !input.atEnd(); ++i) {
        if (VTNFrame* frame = reader.readFrame())
            frame->size();
    }
    return 0;
}
