/*
 * Drives a bound device's blob rejection as a level from 0 (off) up to 10, through a device
 * client. load() reads the switch, the two distance values and the foil size, and turns the
 * distance back into a level with dist2Level(). setValue() reads the touch delay, turns the level
 * into distance, threshold and delay with level2Dist(), writes them in a fixed order and reads the
 * switch and distance back. The private part keeps the foil size from load(), which
 * isFoilSmallSize() uses, and the shield level saved before switching off so it can be written
 * again afterwards.
 */
#include "vtnblobrejectioncontroller.h"

#include "vtndeviceclient.h"
#include "vtnrangecontroller_p.h"
#include "vtnproductrules.h"
#include "vtnshieldcontroller.h"

namespace {
// The device keys are the switch, the two distance values, the foil size, the threshold and the
// touch delay; load() requires support for all five.
const QString kSwitch = QStringLiteral("tblobrej");
const QString kDistance = QStringLiteral("tblobdis");
const QString kFoil = QStringLiteral("fphysc");
const QString kThreshold = QStringLiteral("tblobth");
const QString kDelay = QStringLiteral("tdelayn");
// Palvo 55 has no shield presets to restore.
constexpr int kPalvo55 = 32;
} // namespace

class VTNBlobRejectionControllerPrivate : public VTNRangeControllerPrivate
{
public:
    VTNBlobRejectionControllerPrivate()
        : VTNRangeControllerPrivate(1, 10, 0)
    {
    }

    // The shield level read in setValue() before an off write and written back after it.
    int savedShield = 0;
    // The answer to the foil-size read in load(); empty until load() succeeds.
    QString foilSize;
};

VTNBlobRejectionController::VTNBlobRejectionController(QObject* parent)
    : VTNRangeController(*new VTNBlobRejectionControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNBlobRejectionController::~VTNBlobRejectionController() = default;

VTNBlobRejectionControllerPrivate* VTNBlobRejectionController::d()
{
    return static_cast<VTNBlobRejectionControllerPrivate*>(d_ptr.get());
}

const VTNBlobRejectionControllerPrivate* VTNBlobRejectionController::d() const
{
    return static_cast<const VTNBlobRejectionControllerPrivate*>(d_ptr.get());
}

bool VTNBlobRejectionController::isFoilSmallSize() const
{
    // Relies on load() having stored the foil size.
    return VTNProductRules::isFoilSmall(device(), d()->foilSize);
}

VTNBlobRejectionController::Distance VTNBlobRejectionController::level2Dist(int level, int tdelayn) const
{
    const VTNDevice* bound = device();
    const int product = VTNProductRules::productNumber(bound);
    const bool lumo2 = VTNProductRules::isLumo2(bound);
    // Level 0 and any value outside 1 to 10 are clamped first, so off still yields the distances
    // of level 1.
    const int c = qBound(1, level, 10);

    Distance distance;
    distance.tdelayn = tdelayn;
    distance.a = 111 * c;
    if (lumo2) {
        // Examples on the lumo2 branch: level 5 gives a = 700, b = 350 and threshold 5, and level
        // 9 gives a = 1500, b = 750 and threshold 4. Otherwise level 5 gives a = b = 555.
        if (c > 8) {
            distance.a = 500 * c - 3000;
            distance.tblobth = 4;
        } else {
            distance.a = 100 * c + 200;
            distance.tblobth = 5;
        }
        distance.b = distance.a / 2;
    } else {
        distance.b = distance.a;
    }

    // The minimum delay applies only to a level above 0; it can raise the delay read from the
    // device but never lowers it.
    if (level != 0) {
        int minimumDelay = 2;
        if (product == 4)
            minimumDelay = VTNProductRules::serialRevision(bound) == QLatin1Char('1') ? 2 : 4;
        distance.tdelayn = qMax(distance.tdelayn, minimumDelay);
    }
    if (product == 4 && !lumo2)
        distance.tdelayn = qMax(distance.tdelayn, 4);
    // Example: outside lumo2, a delay of 2 on a small foil becomes 4.
    if (isFoilSmallSize() && distance.tdelayn < 4 && !lumo2)
        distance.tdelayn = 4;
    return distance;
}

int VTNBlobRejectionController::dist2Level(int a, int) const
{
    int c = 0;
    // Inverse of level2Dist(): on lumo2, a = 1500 gives (1500 + 3000) / 500 = 9 and a = 700 gives
    // 5; otherwise a = 555 gives 5. Values between steps round down, and b is ignored.
    if (VTNProductRules::isLumo2(device()))
        c = a > 1000 ? (a + 3000) / 500 : (a - 200) / 100;
    else
        c = a / 111;
    return qBound(1, c, 10);
}

bool VTNBlobRejectionController::readDistance(VTNDeviceClient& client, int* a, int* b)
{
    if (!client.read(kDistance))
        return false;
    // An answer without two integers counts as a failed read.
    if (!VTNProductRules::firstTwoIntegers(client.answer(), a, b)) {
        client.fail();
        return false;
    }
    return true;
}

bool VTNBlobRejectionController::load(VTNDeviceClient& client)
{
    int on = 0;
    int a = 0;
    int b = 0;
    if (!client.supports({kSwitch, kDistance, kFoil, kThreshold, kDelay}) || !client.get(kSwitch, on)
        || !readDistance(client, &a, &b) || !client.read(kFoil))
        return false;
    d()->foilSize = client.answer();
    // With the switch off the level is 0, whatever distance the device holds.
    updateValue(on ? dist2Level(a, b) : 0);
    return true;
}

void VTNBlobRejectionController::reset()
{
    // Only the shown value changes; nothing is written to the device.
    updateValue(0);
}

void VTNBlobRejectionController::setValue(int value)
{
    const bool on = value > 0;
    const bool hasShield = VTNProductRules::productNumber(device()) != kPalvo55;
    if (!on && hasShield) {
        // The off settings write the touch delay the shield level relies on.
        VTNShieldController shield;
        shield.setDevice(device());
        d()->savedShield = shield.value();
    }

    bool done = false;
    int switchedOn = 0;
    int a = 0;
    int b = 0;
    {
        // Scoped so that the client is gone before the value is updated and the shield is restored
        // below.
        VTNDeviceClient client(this, 1, true);
        int tdelayn = 0;
        if (client.get(kDelay, tdelayn)) {
            const Distance distance = level2Dist(value, tdelayn);
            // The chain stops at the first failing step and leaves the later keys unwritten. The
            // switch and the distance are read back so that the shown level comes from the device.
            done = client.set(kSwitch, on ? 1 : 0) && client.get(kSwitch, switchedOn)
                   && client.set(kDistance, QStringLiteral("%1 %2").arg(distance.a).arg(distance.b))
                   && readDistance(client, &a, &b) && client.set(kThreshold, distance.tblobth)
                   && client.set(kDelay, distance.tdelayn);
        }
    }
    // The client has gone and the other controllers have reloaded.
    if (!done)
        return;
    // The level follows the switch as read back, not the value that was requested.
    if (switchedOn) {
        updateValue(dist2Level(a, b));
        return;
    }
    updateValue(0);
    if (hasShield) {
        VTNShieldController shield;
        shield.setDevice(device());
        // Written after the client has closed, so the saved shield level is applied over the delay
        // that the off settings wrote.
        shield.setValue(d()->savedShield);
    }
}

void VTNBlobRejectionController::increase()
{
    // Stops at the maximum held in the private part; decrease() goes down to 0.
    if (d()->value < d()->maximum)
        setValue(d()->value + 1);
}

void VTNBlobRejectionController::decrease()
{
    // Down to 0, off.
    if (d()->value > 0)
        setValue(d()->value - 1);
}
