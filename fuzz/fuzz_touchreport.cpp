// Touch report 13 as the controller sends it, decoded and fed to the
// tracker and its marker recognition, report after report.
//
// Input: a settings byte, then reports of 161 bytes (the last may be short).

#include "vtnfuzzinput.h"

#include "vtnmanualclock.h"
#include "vtntouchreport.h"
#include "vtntouchtracker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzInitOnce();
    if (size < 1)
        return 0;
    VTNManualClock clock;
    VTNTouchTracker tracker(&clock);
    tracker.setObjectRecognitionEnabled(data[0] & 0x80);
    tracker.setProcessVersion(data[0] % 3);
    std::size_t offset = 1;
    int reports = 0;
    while (offset < size && reports++ < 64) {
        const std::size_t length = std::min(VTNTouchReport::kSize, size - offset);
        VTNTouchContacts contacts;
        VTNTouchReport::decode(data + offset, length, contacts);
        if (contacts.size() > VTNTouchContacts::kMaxContacts)
            __builtin_trap();
        tracker.update(contacts);
        clock.advance(30);
        offset += length;
    }
    return 0;
}
