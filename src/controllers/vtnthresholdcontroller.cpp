#include "vtnthresholdcontroller.h"

#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"

namespace {
const QString kThreshold = QStringLiteral("th");
const QString kBounds = QStringLiteral("thbound");
const QString kNormalized = QStringLiteral("thni");
} // namespace

class VTNThresholdControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    int maximum = 0;
    int minimum = 0;
    int value = 0;
    int valueNormalized = 0;
};

VTNThresholdController::VTNThresholdController(QObject* parent)
    : VTNDeviceController(*new VTNThresholdControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNThresholdController::~VTNThresholdController() = default;

VTNThresholdControllerPrivate* VTNThresholdController::d()
{
    return static_cast<VTNThresholdControllerPrivate*>(d_ptr.get());
}

const VTNThresholdControllerPrivate* VTNThresholdController::d() const
{
    return static_cast<const VTNThresholdControllerPrivate*>(d_ptr.get());
}

int VTNThresholdController::value() const
{
    return d()->value;
}

int VTNThresholdController::minimum() const
{
    return d()->minimum;
}

int VTNThresholdController::maximum() const
{
    return d()->maximum;
}

int VTNThresholdController::valueNormalized() const
{
    return d()->valueNormalized;
}

void VTNThresholdController::updateMinimum(int minimum)
{
    if (minimum == d()->minimum)
        return;
    d()->minimum = minimum;
    emit minimumChanged(minimum);
}

void VTNThresholdController::updateMaximum(int maximum)
{
    if (maximum == d()->maximum)
        return;
    d()->maximum = maximum;
    emit maximumChanged(maximum);
}

void VTNThresholdController::updateValue(int value)
{
    const int shown = qBound(d()->minimum, value, d()->maximum);
    if (shown == d()->value)
        return;
    d()->value = shown;
    emit valueChanged(shown);
}

void VTNThresholdController::updateValueNormalized(int value)
{
    if (value == d()->valueNormalized)
        return;
    d()->valueNormalized = value;
    emit valueNormalizedChanged(value);
}

bool VTNThresholdController::load(VTNDeviceClient& client)
{
    int threshold = 0;
    int minimum = 0;
    int maximum = 0;
    int normalized = 0;
    if (!client.supports({kThreshold, kBounds, kNormalized}) || !client.get(kThreshold, threshold)
        || !client.get(kBounds, minimum, maximum) || !client.get(kNormalized, normalized))
        return false;
    updateMinimum(minimum);
    updateMaximum(maximum);
    updateValue(threshold);
    updateValueNormalized(normalized);
    return true;
}

void VTNThresholdController::reset()
{
    updateMinimum(0);
    updateMaximum(0);
    updateValue(0);
}

void VTNThresholdController::setValue(int value)
{
    VTNDeviceClient client(this, 1, true);
    int threshold = 0;
    if (!client.set(kThreshold, value) || !client.get(kThreshold, threshold))
        return;
    updateValue(threshold);
    int normalized = 0;
    if (client.get(kNormalized, normalized))
        updateValueNormalized(normalized);
}

void VTNThresholdController::increase()
{
    setValue(d()->value + 1);
}

void VTNThresholdController::decrease()
{
    setValue(d()->value - 1);
}
