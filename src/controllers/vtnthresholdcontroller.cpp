/*
 * Keeps the threshold "th", its bounds "thbound" and the normalised value "thni" in step with the
 * device. load reads all three before it changes anything, then sets the bounds before the value
 * so that clamping uses the new range. setValue writes "th", shows the threshold read back and
 * then refreshes "thni". valueNormalized is kept in the private data beside the range state of the
 * base class.
 */
#include "vtnthresholdcontroller.h"

#include "vtndeviceclient.h"
#include "vtnrangecontroller_p.h"

namespace {
const QString kThreshold = QStringLiteral("th");
const QString kBounds = QStringLiteral("thbound");
const QString kNormalized = QStringLiteral("thni");
} // namespace

class VTNThresholdControllerPrivate : public VTNRangeControllerPrivate
{
public:
    // The range starts empty (0, 0, 0) until load supplies the device's bounds.
    VTNThresholdControllerPrivate()
        : VTNRangeControllerPrivate(0, 0, 0)
    {
    }

    int valueNormalized = 0;
};

VTNThresholdController::VTNThresholdController(QObject* parent)
    : VTNRangeController(*new VTNThresholdControllerPrivate, parent)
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

int VTNThresholdController::valueNormalized() const
{
    return d()->valueNormalized;
}

void VTNThresholdController::showValue(int value)
{
    // The value is shown within the bounds the controller gave.
    updateValue(qBound(minimum(), value, maximum()));
}

void VTNThresholdController::updateValueNormalized(int value)
{
    // Emits only on a real change.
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
    // All reads come before any update, so a failure at any step leaves the bounds, the value and
    // the normalised value unchanged.
    if (!client.supports({kThreshold, kBounds, kNormalized}) || !client.get(kThreshold, threshold)
        || !client.get(kBounds, minimum, maximum) || !client.get(kNormalized, normalized))
        return false;
    updateMinimum(minimum);
    updateMaximum(maximum);
    // Clamped to the bounds just set: with bounds 10 to 50, a threshold of 60 shows as 50.
    showValue(threshold);
    updateValueNormalized(normalized);
    return true;
}

void VTNThresholdController::reset()
{
    updateMinimum(0);
    updateMaximum(0);
    showValue(0);
}

void VTNThresholdController::setValue(int value)
{
    VTNDeviceClient client(this, 1, true);
    int threshold = 0;
    if (!client.set(kThreshold, value) || !client.get(kThreshold, threshold))
        return;
    showValue(threshold);
    int normalized = 0;
    // A failed read here keeps the old normalised value, even though the threshold shown has
    // already changed.
    if (client.get(kNormalized, normalized))
        updateValueNormalized(normalized);
}

void VTNThresholdController::increase()
{
    // No bound check here; the request goes straight to the device.
    setValue(d()->value + 1);
}

void VTNThresholdController::decrease()
{
    setValue(d()->value - 1);
}
