/*
 * Links a touch-smoothing level to the device property "ttsmooth", using the VTNSmoothing
 * conversions in both directions. load and loadFactor read the factor and show its level through
 * updateValue. setValue writes a level's factor and then reads it back, so the level shown is
 * always the one the device holds. increase and decrease step by one level inside the range the
 * private data sets.
 */
#include "vtnsmoothcontroller.h"
#include "vtnsmoothcontroller_p.h"

#include "vtndeviceclient.h"
#include "vtnsmoothing.h"

namespace {
const QString kFactor = QStringLiteral("ttsmooth");
} // namespace

VTNSmoothController::VTNSmoothController(QObject* parent)
    : VTNSmoothController(*new VTNSmoothControllerPrivate, parent)
{
}

VTNSmoothController::VTNSmoothController(VTNSmoothControllerPrivate& dd, QObject* parent)
    : VTNRangeController(dd, parent)
{
    setMode(VTNDevice::Hid);
}

VTNSmoothController::~VTNSmoothController() = default;

VTNSmoothControllerPrivate* VTNSmoothController::d()
{
    return static_cast<VTNSmoothControllerPrivate*>(d_ptr.get());
}

const VTNSmoothControllerPrivate* VTNSmoothController::d() const
{
    return static_cast<const VTNSmoothControllerPrivate*>(d_ptr.get());
}

int VTNSmoothController::levelToFactor(int level)
{
    return VTNSmoothing::levelToFactor(level);
}

int VTNSmoothController::factorToLevel(int factor)
{
    return VTNSmoothing::factorToLevel(factor);
}

bool VTNSmoothController::loadFactor(VTNDeviceClient& client)
{
    int factor = 0;
    // If the read fails, the level shown stays as it was and loading fails.
    if (!client.get(kFactor, factor))
        return false;
    updateValue(factorToLevel(factor));
    return true;
}

bool VTNSmoothController::load(VTNDeviceClient& client)
{
    // Short-circuit: the factor is read only when the device supports "ttsmooth"; otherwise load
    // returns false without touching the level.
    return client.supports({kFactor}) && loadFactor(client);
}

void VTNSmoothController::reset()
{
    updateValue(0);
}

void VTNSmoothController::setValue(int value)
{
    VTNDeviceClient client(this, 1, true);
    int factor = 0;
    // The level comes from the factor read back, not from the request. If either the write or the
    // read fails, the shown level is left unchanged.
    if (client.set(kFactor, levelToFactor(value)) && client.get(kFactor, factor))
        updateValue(factorToLevel(factor));
}

void VTNSmoothController::increase()
{
    // At the maximum nothing is written, so no client is opened.
    if (d()->value < d()->maximum)
        setValue(d()->value + 1);
}

void VTNSmoothController::decrease()
{
    if (d()->value > d()->minimum)
        setValue(d()->value - 1);
}
