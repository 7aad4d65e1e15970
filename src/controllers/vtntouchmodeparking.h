#pragma once

#include <QString>

class VTNDevice;

// A procedure that switches a controller's touches off for its run (the
// configuration wizard) parks the mode it found here, on the device object,
// until it gives the mode back. A settings save made meanwhile stores the
// parked mode, never the "off" of the run.
namespace VTNTouchModeParking {
void park(VTNDevice* device, int keptMode);
void release(VTNDevice* device);
// The mode to store while parked; false when nothing is parked.
bool keptMode(const VTNDevice* device, int* mode);
// The touch mode ("tcenable") a save to flash is to store when the
// controller answers `current`: the mode parked by a procedure, and
// "enabled" for the stand-by the tool parks touches in (only the tool
// parks them there); otherwise `current` itself.
QString modeToSave(const VTNDevice* device, const QString& current);
} // namespace VTNTouchModeParking
