/*
 * Keeps the Palvo threshold as a float fraction matching the device's "thni". setValue clamps the
 * input to [0, 1], writes it as the shortest text that reads back exactly, then shows the value
 * the device answers. increase and decrease move it by kStep. minimum and maximum are fixed at 0
 * and 1 in the private data; no code here changes them, so their signals are never emitted.
 */
#include "vtnthresholdpalvocontroller.h"

#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"

#include <cmath>

namespace {
const QString kNormalized = QStringLiteral("thni");
} // namespace

class VTNThresholdPalvoControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // Fixed range reported to the view; setValue clamps to the literals 0 and 1, not to these
    // fields.
    float maximum = 1.0f;
    float minimum = 0.0f;
    float value = 0.0f;
};

VTNThresholdPalvoController::VTNThresholdPalvoController(QObject* parent)
    : VTNDeviceController(*new VTNThresholdPalvoControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNThresholdPalvoController::~VTNThresholdPalvoController() = default;

VTNThresholdPalvoControllerPrivate* VTNThresholdPalvoController::d()
{
    return static_cast<VTNThresholdPalvoControllerPrivate*>(d_ptr.get());
}

const VTNThresholdPalvoControllerPrivate* VTNThresholdPalvoController::d() const
{
    return static_cast<const VTNThresholdPalvoControllerPrivate*>(d_ptr.get());
}

float VTNThresholdPalvoController::value() const
{
    return d()->value;
}

float VTNThresholdPalvoController::minimum() const
{
    return d()->minimum;
}

float VTNThresholdPalvoController::maximum() const
{
    return d()->maximum;
}

// Tries more and more significant digits until the text parses back to the same float. For 0.025f,
// precision 1 gives "0.03", which does not match; precision 2 gives "0.025", which does, and is
// returned.
QString VTNThresholdPalvoController::format(float value)
{
    // A float has at most 9 significant digits; most values need far fewer
    // ("0.975", not "0.975000024").
    for (int precision = 1; precision < 9; ++precision) {
        const QString text = QString::number(double(value), 'g', precision);
        if (text.toFloat() == value)
            return text;
    }
    // Nine significant digits always round-trip a float, so this is the fallback.
    return QString::number(double(value), 'g', 9);
}

void VTNThresholdPalvoController::updateValue(float value)
{
    // Exact float comparison: only a bit-identical answer is treated as unchanged.
    if (value == d()->value)
        return;
    d()->value = value;
    emit valueChanged(value);
}

bool VTNThresholdPalvoController::load(VTNDeviceClient& client)
{
    float normalized = 0.0f;
    // On a failed read, the value shown stays and loading fails.
    if (!client.get(kNormalized, normalized))
        return false;
    updateValue(normalized);
    return true;
}

void VTNThresholdPalvoController::reset()
{
    updateValue(0.0f);
}

void VTNThresholdPalvoController::setValue(float value)
{
    // A NaN request writes nothing.
    if (std::isnan(value))
        return;
    const float clamped = qBound(0.0f, value, 1.0f);
    VTNDeviceClient client(this, 1, true);
    float answered = 0.0f;
    // The device's answer, not the clamped request, becomes the shown value; if either call fails,
    // nothing changes.
    if (client.set(kNormalized, format(clamped)) && client.get(kNormalized, answered))
        updateValue(answered);
}

void VTNThresholdPalvoController::increase()
{
    // At 0.975, the step gives 1.0; at 1.0, the same value of 1 is written again.
    setValue(qBound(0.0f, d()->value + kStep, 1.0f));
}

void VTNThresholdPalvoController::decrease()
{
    setValue(qBound(0.0f, d()->value - kStep, 1.0f));
}
