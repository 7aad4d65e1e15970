/*
 * Private data of the smoothing controller: range data built with the arguments 1, 7 and 0.
 */
#pragma once

#include "vtnrangecontroller_p.h"
#include "vtnsmoothcontroller.h"

class VTNSmoothControllerPrivate : public VTNRangeControllerPrivate
{
public:
    VTNSmoothControllerPrivate()
        : VTNRangeControllerPrivate(1, 7, 0)
    {
    }
};
