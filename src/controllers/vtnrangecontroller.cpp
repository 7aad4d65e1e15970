/*
 * Shared plumbing for the numeric setting controllers. Values live in the private data; subclasses
 * write through the pure virtual setValue() and report what the device answered through the update
 * methods, which emit only on a real change.
 */
#include "vtnrangecontroller.h"
#include "vtnrangecontroller_p.h"

namespace {

VTNRangeControllerPrivate* rangeData(VTNDeviceControllerPrivate* d)
{
    // The cast holds because the only constructor takes a VTNRangeControllerPrivate.
    return static_cast<VTNRangeControllerPrivate*>(d);
}

const VTNRangeControllerPrivate* rangeData(const VTNDeviceControllerPrivate* d)
{
    return static_cast<const VTNRangeControllerPrivate*>(d);
}

} // namespace

VTNRangeController::VTNRangeController(VTNRangeControllerPrivate& dd, QObject* parent)
    : VTNDeviceController(dd, parent)
{
}

VTNRangeController::~VTNRangeController() = default;

int VTNRangeController::value() const
{
    return rangeData(d_func())->value;
}

int VTNRangeController::minimum() const
{
    return rangeData(d_func())->minimum;
}

int VTNRangeController::maximum() const
{
    return rangeData(d_func())->maximum;
}

void VTNRangeController::increase()
{
    // Nothing is clamped here: the step goes through the subclass's setValue(), which decides what
    // an out-of-range value does.
    setValue(value() + 1);
}

void VTNRangeController::decrease()
{
    setValue(value() - 1);
}

void VTNRangeController::updateValue(int value)
{
    VTNRangeControllerPrivate* d = rangeData(d_func());
    // An equal value returns early, so a reload that reads back the same value emits nothing.
    if (value == d->value)
        return;
    d->value = value;
    emit valueChanged(value);
}

void VTNRangeController::updateMinimum(int minimum)
{
    VTNRangeControllerPrivate* d = rangeData(d_func());
    if (minimum == d->minimum)
        return;
    d->minimum = minimum;
    emit minimumChanged(minimum);
}

void VTNRangeController::updateMaximum(int maximum)
{
    VTNRangeControllerPrivate* d = rangeData(d_func());
    if (maximum == d->maximum)
        return;
    d->maximum = maximum;
    emit maximumChanged(maximum);
}
