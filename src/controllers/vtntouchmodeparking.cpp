/*
 * Keeps a parked touch mode as a dynamic property on the device object. park stores it, release
 * removes it, keptMode reads it, and modeToSave picks the mode a save is to store.
 */
#include "vtntouchmodeparking.h"

#include "vtndevice.h"

#include <QVariant>

namespace {
// Dynamic Qt property name; it lives as long as the device object.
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

QString VTNTouchModeParking::modeToSave(const VTNDevice* device, const QString& current)
{
    int kept = 0;
    // If mode 0 is parked, "0" is saved whatever `current` says; with nothing parked and a current
    // "2", the result is "1".
    const QString mode = keptMode(device, &kept) ? QString::number(kept) : current;
    // Stand-by (2) is the tool's own parking: the flash keeps touches on.
    return mode == QLatin1String("2") ? QStringLiteral("1") : mode;
}
