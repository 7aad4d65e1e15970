#pragma once

#include <memory>

class VTNClock;
class VTNDeviceHID;
class VTNHidBackend;

// The device the program would open for the simulated controllers on
// `backend`: every HID interface the opener accepts is opened, as the device
// manager would, and the last one kept (tests attach a single controller).
// Unvalidated; null when no interface is accepted.
std::unique_ptr<VTNDeviceHID> openSimulatedHid(VTNHidBackend& backend, VTNClock* clock);
