#pragma once

#include "vtndevicecontroller_p.h"
#include "vtnsmoothcontroller.h"

class VTNSmoothControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    int maximum = 7;
    int minimum = 1;
    int value = 0;
};
