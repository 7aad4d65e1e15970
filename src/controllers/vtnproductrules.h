#pragma once

#include <QString>

class VTNClock;
class VTNDevice;

// Product rules shared by the setting controllers: which sensor and
// firmware generation a bound device has.
namespace VTNProductRules {

// The product's HID-mode ID, 0 without a device.
int productNumber(const VTNDevice* device);
// The hardware revision: the third character of the serial, or a null char.
QChar serialRevision(const VTNDevice* device);
// ORVA LUMO (4) of revision 2.
bool isLumo2(const VTNDevice* device);
// Whether the firmware is newer than 1.004 (the shield presets need it).
bool hasNewShieldFirmware(const VTNDevice* device);
// Whether the sensor counts as small, from the "fphysc" answer: the text
// "small size", or "width height" in millimetres whose diagonal is below
// 762 (ORVA LUMO) or 1066.8 (other products). A LUMO of revision 1 never is.
bool isFoilSmall(const VTNDevice* device, const QString& foilSize);

// The clock a controller's timers run on: `chosen` when set, else the
// bound HID device's clock, else the system clock.
VTNClock* clock(VTNClock* chosen, VTNDevice* device);

// The first two blank-separated integers of `text`; false when there are
// fewer or they are not numbers.
bool firstTwoIntegers(const QString& text, int* first, int* second);

} // namespace VTNProductRules
