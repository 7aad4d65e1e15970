#pragma once

#include <QList>
#include <QSize>
#include <QString>

class VTNSimBus;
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

// Broken lines as the command lines name them: "r3,c5,c6" breaks row 3 and
// columns 5 and 6.
struct BrokenLines
{
    QList<int> rows;
    QList<int> columns;
    QString error; // empty on success; names the offending entry

    bool isValid() const { return error.isEmpty(); }
};
BrokenLines parseBrokenLines(const QString& text);

// Gives every controller on the bus its sensor tests (each with its own
// product's sensor) with these lines broken: the foil-health bitmap shows
// them bad and the frames read 0 on them. Returns why the lines do not fit
// (a line beyond the sensor of a controller on the bus), or an empty string;
// then nothing is installed.
QString installOnBus(VTNSimBus& bus, const BrokenLines& broken);
} // namespace VTNSimSensorTest
