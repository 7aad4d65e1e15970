/*
 * Opens, through the same opener the program uses, each accepted HID interface the simulated
 * backend lists, and returns the last one opened.
 */
#include "vtnsimdevice.h"

#include "vtndevicehid.h"
#include "vtndeviceopener.h"
#include "hid/vtnhidtransport.h"

std::unique_ptr<VTNDeviceHID> openSimulatedHid(VTNHidBackend& backend, VTNClock* clock)
{
    std::unique_ptr<VTNDeviceHID> device;
    for (const VTNHidInterfaceInfo& info : backend.enumerate()) {
        if (VTNDeviceOpener::acceptsHidInterface(info))
            device = VTNDeviceOpener::openHid(backend, info, nullptr, clock);
    }
    return device;
}
