#pragma once

#include <QByteArray>

#include <cstdint>

// The HID side of a controller as its USB descriptors tell it: a
// touch-screen collection and the configuration collection with the feature
// reports of the text channel (21), the build string (22), touch contacts
// (13), frames (9) and the restart of old firmware (7).
namespace VTNSimHidReports {

QByteArray reportDescriptor();
// Length of a feature report including its ID byte; 0 for IDs the
// controller does not have.
int featureLength(std::uint8_t reportId);

} // namespace VTNSimHidReports
