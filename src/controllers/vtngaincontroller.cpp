#include "vtngaincontroller.h"

#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QStringList>

namespace {
const QString kGain = QStringLiteral("gain");
} // namespace

class VTNGainControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    int maximum = 7;
    int minimum = 0;
    int value = 0;
};

VTNGainController::VTNGainController(QObject* parent)
    : VTNDeviceController(*new VTNGainControllerPrivate, parent)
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

int VTNGainController::value() const
{
    return d()->value;
}

int VTNGainController::minimum() const
{
    return d()->minimum;
}

int VTNGainController::maximum() const
{
    return d()->maximum;
}

void VTNGainController::updateValue(int value)
{
    if (value == d()->value)
        return;
    d()->value = value;
    emit valueChanged(value);
}

bool VTNGainController::readGain(VTNDeviceClient& client, int* gain)
{
    if (!client.read(kGain))
        return false;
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
        if (!client.set(kGain, value))
            return;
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
