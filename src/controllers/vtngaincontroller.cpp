/*
 * Exposes the sensor gain as a range. load() and setValue() both read "gain" back through
 * readGain(), which keeps the first word of the answer as a number. increase() and decrease() step
 * by one inside the range before calling setValue(). After a write, the HID device's cached gain
 * is reset.
 */
#include "vtngaincontroller.h"

#include "vtndeviceclient.h"
#include "vtnrangecontroller_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QStringList>

namespace {
const QString kGain = QStringLiteral("gain");
} // namespace

class VTNGainControllerPrivate : public VTNRangeControllerPrivate
{
public:
    VTNGainControllerPrivate()
        : VTNRangeControllerPrivate(0, 7, 0)
    {
    }

};

VTNGainController::VTNGainController(QObject* parent)
    : VTNRangeController(*new VTNGainControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNGainController::~VTNGainController() = default;

VTNGainControllerPrivate* VTNGainController::d()
{
    return static_cast<VTNGainControllerPrivate*>(d_ptr.get());
}

const VTNGainControllerPrivate* VTNGainController::d() const
{
    return static_cast<const VTNGainControllerPrivate*>(d_ptr.get());
}

bool VTNGainController::readGain(VTNDeviceClient& client, int* gain)
{
    if (!client.read(kGain))
        return false;
    // Worked example: "3 extra" gives 3, while an empty answer gives "" and fails below.
    const QString first = client.answer().split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    bool ok = false;
    const int number = first.toInt(&ok);
    if (!ok) {
        // Nothing, or a refusal: the gain is unknown.
        client.fail();
        return false;
    }
    *gain = number;
    return true;
}

bool VTNGainController::load(VTNDeviceClient& client)
{
    int gain = 0;
    // On a device without "gain" nothing is read and load() fails.
    if (!client.supports({kGain}) || !readGain(client, &gain))
        return false;
    updateValue(gain);
    return true;
}

void VTNGainController::reset()
{
    updateValue(0);
}

void VTNGainController::setValue(int value)
{
    {
        VTNDeviceClient client(this, 1, true);
        int gain = 0;
        // A refused write changes neither the shown value nor the device's cache.
        if (!client.set(kGain, value))
            return;
        // The shown value is the one the device reports back; a failed read-back keeps the old
        // value, but the cache is still reset.
        if (readGain(client, &gain))
            updateValue(gain);
    }
    // The device object keeps the gain it last read; it is stale now.
    if (auto* hid = qobject_cast<VTNDeviceHID*>(device()))
        hid->d_func()->gainCache = -1;
}

void VTNGainController::increase()
{
    if (d()->value < d()->maximum)
        setValue(d()->value + 1);
}

void VTNGainController::decrease()
{
    if (d()->value > d()->minimum)
        setValue(d()->value - 1);
}
