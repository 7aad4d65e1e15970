/*
 * Keeps the Palvo palm-rejection level in step with the device through two firmware schemes,
 * chosen by the stored generation. load() reads the switch answer: an "error" word moves the
 * controller to generation 2 and reads the level straight from "tblobdis", and a number reads the
 * distance pair and turns it into a level. setValue() writes in the same scheme, and each path
 * ends by reading the device back, so the shown value is what the device reports. The generation
 * goes back to 1 whenever another device is bound.
 */
#include "vtnblobrejectionpalvocontroller.h"

#include "vtndeviceclient.h"
#include "vtnrangecontroller_p.h"
#include "vtnproductrules.h"

namespace {

const QString kSwitch = QStringLiteral("tblobrej");
const QString kDistance = QStringLiteral("tblobdis");
const QString kThreshold = QStringLiteral("tblobth");
const QString kDelay = QStringLiteral("tdelayn");

// Turns the first distance number into a level by steps of 111, kept to 1..10; e.g. a = 333 gives
// 3, a = 50 gives 1, a = 2000 gives 10.
int dist2Level(int a)
{
    return qBound(1, a / 111, 10);
}

} // namespace

class VTNBlobRejectionPalvoControllerPrivate : public VTNRangeControllerPrivate
{
public:
    VTNBlobRejectionPalvoControllerPrivate()
        : VTNRangeControllerPrivate(1, 10, 0)
    {
    }

    // Starts at 1 and is only raised to 2 by an "error" answer in load().
    int generation = 1;
};

VTNBlobRejectionPalvoController::VTNBlobRejectionPalvoController(QObject* parent)
    : VTNRangeController(*new VTNBlobRejectionPalvoControllerPrivate, parent)
{
    // The generation is the bound device's: another device is probed afresh.
    connect(this, &VTNDeviceController::deviceChanged, this, [this] { d()->generation = 1; });
    setMode(VTNDevice::Hid);
}

VTNBlobRejectionPalvoController::~VTNBlobRejectionPalvoController() = default;

VTNBlobRejectionPalvoControllerPrivate* VTNBlobRejectionPalvoController::d()
{
    return static_cast<VTNBlobRejectionPalvoControllerPrivate*>(d_ptr.get());
}

const VTNBlobRejectionPalvoControllerPrivate* VTNBlobRejectionPalvoController::d() const
{
    return static_cast<const VTNBlobRejectionPalvoControllerPrivate*>(d_ptr.get());
}

int VTNBlobRejectionPalvoController::generation() const
{
    return d()->generation;
}

bool VTNBlobRejectionPalvoController::readDistance(VTNDeviceClient& client, int* a, int* b)
{
    if (!client.read(kDistance))
        return false;
    if (!VTNProductRules::firstTwoIntegers(client.answer(), a, b)) {
        client.fail();
        return false;
    }
    return true;
}

// Reads the switch first, and takes one word from its answer to choose the scheme.
bool VTNBlobRejectionPalvoController::load(VTNDeviceClient& client)
{
    if (!client.read(kSwitch))
        return false;
    QString word;
    client.stream() >> word;
    if (word.contains(QLatin1String("error"))) {
        d()->generation = 2;
        int level = 0;
        if (!client.get(kDistance, level))
            return false;
        updateValue(level);
        return true;
    }
    // Once the device is known as generation 2, a numeric switch answer leaves the value as it
    // was.
    if (d()->generation != 1)
        return true;
    bool isNumber = false;
    const int on = word.toInt(&isNumber);
    if (!isNumber) {
        client.fail();
        return false;
    }
    int a = 0;
    int b = 0;
    if (!readDistance(client, &a, &b))
        return false;
    // A switch answer of 0 shows as level 0, whatever the stored distance.
    updateValue(on ? dist2Level(a) : 0);
    return true;
}

void VTNBlobRejectionPalvoController::reset()
{
    updateValue(0);
}

void VTNBlobRejectionPalvoController::setValue(int value)
{
    VTNDeviceClient client(this, 1, true);
    if (d()->generation == 2) {
        int level = 0;
        if (client.set(kDistance, value) && client.get(kDistance, level))
            updateValue(level);
        return;
    }

    // The pair is written even when switching off; value 0 is bounded to c = 1 and writes "111
    // 55". Value 3 writes "333 165".
    const bool on = value > 0;
    const int c = qBound(1, value, 10);
    const int a = 111 * c;
    const int b = 55 * c;
    int tdelayn = 0;
    int switchedOn = 0;
    int readA = 0;
    int readB = 0;
    if (!client.get(kDelay, tdelayn))
        return;
    // Delays below 3 are raised to 3, and 3 or more are kept, before the delay is written back at
    // the end.
    if (tdelayn < 4)
        tdelayn = 3;
    // The chain stops at the first failed step, and the value changes only when every write and
    // read-back succeeds. The shown level comes from the switch and distance read back, not from
    // the requested value.
    if (client.set(kSwitch, on ? 1 : 0) && client.get(kSwitch, switchedOn)
        && client.set(kDistance, QStringLiteral("%1 %2").arg(a).arg(b)) && readDistance(client, &readA, &readB)
        && client.set(kThreshold, 5) && client.set(kDelay, tdelayn))
        updateValue(switchedOn ? dist2Level(readA) : 0);
}

void VTNBlobRejectionPalvoController::increase()
{
    if (d()->value < d()->maximum)
        setValue(d()->value + 1);
}

void VTNBlobRejectionPalvoController::decrease()
{
    // Down to 0, off.
    if (d()->value > 0)
        setValue(d()->value - 1);
}
