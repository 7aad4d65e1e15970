#pragma once

#include "vtndevice_p.h"
#include "vtndevicedfu.h"

class VTNDeviceDFUPrivate : public VTNDevicePrivate
{
public:
    VTNDeviceDFUPrivate() { mode = VTNDevice::Dfu; }

    // Per-device state of the firmware download; null until a download starts.
    void* download = nullptr;
};
