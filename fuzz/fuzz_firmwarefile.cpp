// Firmware files and what a loader tells about itself: the DFU suffix and
// its CRC, DfuSe images (prefix, targets, elements), the DfuSe
// memory-layout string of an interface name, the DFU functional
// descriptor and the status answer.
//
// Input: a selector byte, then the file (or string, or descriptor).

#include "vtnfuzzinput.h"

#include "dfu/vtndfuprotocol.h"
#include "dfu/vtnfirmwarefile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 4) {
    case 0:
    case 1: {
        const VTNFirmwareFile file = VTNFirmwareFile::parse(bytes);
        if (!file.isValid())
            break;
        qint64 total = 0;
        for (const VTNDfuSeTarget& target : file.targets()) {
            total += file.bytesFor(target.alternateSetting);
            file.checkFor(file.vendorId(), file.productId(), target.alternateSetting);
        }
        if (total < 0 || total > bytes.size())
            __builtin_trap(); // elements hold more than the file
        VTNFirmwareFile::check(bytes, data[0] >> 2);
        break;
    }
    case 2: {
        VTNDfu::MemoryLayout layout;
        QString why;
        if (VTNDfu::MemoryLayout::parse(QString::fromLatin1(bytes), &layout, &why)) {
            for (const VTNDfu::MemorySegment& segment : layout.segments) {
                if (segment.end < segment.start)
                    __builtin_trap();
                layout.segmentAt(segment.start);
            }
        } else if (why.isEmpty()) {
            __builtin_trap();
        }
        break;
    }
    default: {
        VTNDfu::FunctionalDescriptor::find(bytes);
        VTNDfu::FunctionalDescriptor::parse(bytes);
        if (bytes.size() >= 6) {
            const std::vector<std::uint8_t> status(bytes.begin(), bytes.begin() + 6);
            const VTNDfu::StatusReply reply = VTNDfu::StatusReply::fromBytes(status.data());
            VTNDfu::statusLine(reply);
        }
        break;
    }
    }
    return 0;
}
