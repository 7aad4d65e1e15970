#pragma once

#include <QList>
#include <QSize>

class VTNSimController;

// The sensor as the controller's own tests see it: which lines are broken,
// and whether the firmware has the foil-health test at all.
struct VTNSimSensorConfig
{
    QSize cells;            // columns x rows of the sensor
    QList<int> brokenRows;  // every cell of these rows reads bad
    QList<int> brokenColumns;
    bool foilHealth = true; // false: "foilh" is unknown to the firmware
    // "foilh status" answers "2" (running) this many times after a start.
    int runningPolls = 2;
};

// Installs on a simulated controller:
//   "foilh"           "1" (the test exists)
//   "foilh start"     "1", the test runs; "foilh stop" "1", it ends
//   "foilh status"    "2" while running, "1" when done, "0" before any run
//   "foilh" binary    "bgNN": bytes 0..59 are bitmap bytes 60*NN .. 60*NN+59
//                     (bit k of byte k / 8 set for a good cell, row-major)
//   "capmode"         read, or write a number ("1" at power-up)
namespace VTNSimSensorTest {
void install(VTNSimController& controller, const VTNSimSensorConfig& config);
} // namespace VTNSimSensorTest
