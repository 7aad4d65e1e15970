/*
 * Holds the bounds and current value that every range controller reads; each subclass seeds them,
 * for example 1, 6, -1.
 */
#pragma once

#include "vtndevicecontroller_p.h"
#include "vtnrangecontroller.h"

class VTNRangeControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    VTNRangeControllerPrivate(int minimum, int maximum, int value)
        : minimum(minimum)
        , maximum(maximum)
        , value(value)
    {
    }

    int minimum;
    int maximum;
    int value;
};
