/*
 * Shared state behind VTNDeviceController: back pointer, device, active and available flags, and
 * mode.
 */
#pragma once

#include "vtndevicecontroller.h"

class VTNDeviceControllerPrivate
{
public:
    virtual ~VTNDeviceControllerPrivate();

    VTNDeviceController* q_ptr = nullptr;
    VTNDevice* device = nullptr;
    bool active = false;
    bool available = true;
    VTNDevice::Mode mode = VTNDevice::None;
};
