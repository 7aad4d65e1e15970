#include "vtnsmoothcontroller.h"
#include "vtnsmoothcontroller_p.h"

#include "vtndeviceclient.h"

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
    switch (level) {
    case 1:
        return 30;
    case 2:
        return 450;
    case 3:
        return 400;
    case 4:
        return 100;
    case 5:
        return 150;
    case 6:
        return 200;
    case 7:
        return 250;
    default:
        return 100;
    }
}

int VTNSmoothController::factorToLevel(int factor)
{
    // The ranges overlap; the order of the tests decides.
    if (factor <= 64)
        return 1;
    if (factor >= 425 && factor <= 599)
        return 2;
    if (factor >= 400 && factor <= 424)
        return 3;
    if (factor < 125)
        return 4;
    if (factor < 175)
        return 5;
    if (factor <= 224)
        return 6;
    if (factor < 400)
        return 7;
    return 0;
}

bool VTNSmoothController::loadFactor(VTNDeviceClient& client)
{
    int factor = 0;
    if (!client.get(kFactor, factor))
        return false;
    updateValue(factorToLevel(factor));
    return true;
}

bool VTNSmoothController::load(VTNDeviceClient& client)
{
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
    if (client.set(kFactor, levelToFactor(value)) && client.get(kFactor, factor))
        updateValue(factorToLevel(factor));
}

void VTNSmoothController::increase()
{
    if (d()->value < d()->maximum)
        setValue(d()->value + 1);
}

void VTNSmoothController::decrease()
{
    if (d()->value > d()->minimum)
        setValue(d()->value - 1);
}
