/*
 * Finds the controller whose serial matches, ignoring case, and returns it only as a HID device in
 * normal operation; otherwise it writes to err why there is none and returns null.
 */
#include "vtnclicontroller.h"

#include "vtndevicehid.h"
#include "vtndevicemanager.h"

#include <QTextStream>

VTNDeviceHID* VTNCliController::findHid(const VTNDeviceManager& manager, const QString& serial, QTextStream& err,
                                        const QString& loaderTail)
{
    VTNDevice* found = nullptr;
    // When several devices share the serial, the last one listed wins.
    for (VTNDevice* device : manager.devices()) {
        if (device->serialNumber().compare(serial, Qt::CaseInsensitive) == 0)
            found = device;
    }
    auto* device = qobject_cast<VTNDeviceHID*>(found);
    // A match that is not a VTNDeviceHID is reported as being in firmware-update mode.
    if (!device) {
        err << (found ? QStringLiteral("Controller %1 is in firmware-update mode%2.\n")
                            .arg(found->serialNumber(), loaderTail)
                      : QStringLiteral("No controller with serial %1.\n").arg(serial));
    }
    return device;
}
