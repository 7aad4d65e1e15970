#pragma once

#include "vtndevice_p.h"
#include "vtndevicerframe.h"

#include <QSize>

class VTNDeviceRFramePrivate : public VTNDevicePrivate
{
public:
    VTNDeviceRFramePrivate() = default;

    QSize frameSize{0, 0};   // sensor cells: width = columns, height = rows
    QSize HIDReportFrameSize; // coordinate range of touch reports; invalid when unknown
    unsigned int cellCount = 0;
};
