#include "vtntouchmodeparking.h"

#include "vtndevice.h"

#include <QVariant>

namespace {
const char* const kProperty = "vtnParkedTouchMode";
}

void VTNTouchModeParking::park(VTNDevice* device, int keptMode)
{
    if (device)
        device->setProperty(kProperty, keptMode);
}

void VTNTouchModeParking::release(VTNDevice* device)
{
    if (device)
        device->setProperty(kProperty, QVariant());
}

bool VTNTouchModeParking::keptMode(const VTNDevice* device, int* mode)
{
    if (!device)
        return false;
    const QVariant kept = device->property(kProperty);
    if (!kept.isValid())
        return false;
    if (mode)
        *mode = kept.toInt();
    return true;
}
