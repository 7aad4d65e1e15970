#pragma once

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
} // namespace VTNTouchModeParking
