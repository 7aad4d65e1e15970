/*
 * Shows the limit on reported touches as a range. load() takes "tmax" as the value and "tmaxrep"
 * as the maximum, and only when the device supports and answers both. setValue() writes the count
 * and shows what the device reports back, and reset() puts 100 in both.
 */
#include "vtnnumbertouchescontroller.h"

#include "vtndeviceclient.h"
#include "vtnrangecontroller_p.h"

namespace {
const QString kCount = QStringLiteral("tmax");
const QString kReportable = QStringLiteral("tmaxrep");
} // namespace

class VTNNumberTouchesControllerPrivate : public VTNRangeControllerPrivate
{
public:
    VTNNumberTouchesControllerPrivate()
        : VTNRangeControllerPrivate(1, 100, 100)
    {
    }

};

VTNNumberTouchesController::VTNNumberTouchesController(QObject* parent)
    : VTNRangeController(*new VTNNumberTouchesControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNNumberTouchesController::~VTNNumberTouchesController() = default;

VTNNumberTouchesControllerPrivate* VTNNumberTouchesController::d()
{
    return static_cast<VTNNumberTouchesControllerPrivate*>(d_ptr.get());
}

const VTNNumberTouchesControllerPrivate* VTNNumberTouchesController::d() const
{
    return static_cast<const VTNNumberTouchesControllerPrivate*>(d_ptr.get());
}

bool VTNNumberTouchesController::load(VTNDeviceClient& client)
{
    int count = 0;
    int reportable = 0;
    // Any unsupported key or failed read leaves both value and maximum unchanged.
    if (!client.supports({kCount, kReportable}) || !client.get(kCount, count) || !client.get(kReportable, reportable))
        return false;
    updateValue(count);
    updateMaximum(reportable);
    return true;
}

void VTNNumberTouchesController::reset()
{
    updateValue(100);
    updateMaximum(100);
}

void VTNNumberTouchesController::setValue(int value)
{
    VTNDeviceClient client(this, 1, true);
    int count = 0;
    // The value changes only when the write and the read-back both succeed, and then to the count
    // read back.
    if (client.set(kCount, value) && client.get(kCount, count))
        updateValue(count);
}

void VTNNumberTouchesController::increase()
{
    // Worked example: with value 10 and maximum 10 nothing is sent; with value 9, 10 is sent.
    if (d()->value < d()->maximum)
        setValue(d()->value + 1);
}

void VTNNumberTouchesController::decrease()
{
    if (d()->value > d()->minimum)
        setValue(d()->value - 1);
}
