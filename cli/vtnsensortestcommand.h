#pragma once

#include <QString>

class QTextStream;
class VTNDeviceManager;

// The "sensor-test" command: runs the controller's foil-health test when it
// has one and the grid test otherwise (or the one asked for), and prints the
// numbers of the bad columns and rows. The exit status tells whether any
// line is bad.
namespace VTNSensorTestCommand {

enum Kind { Automatic, Grid, Foil };

// Exit status when the test found bad lines.
constexpr int kBadLines = 3;
// A test that does not end within this time is a failure.
constexpr int kTimeoutMs = 180000;

int run(VTNDeviceManager& manager, const QString& serial, Kind kind, QTextStream& out, QTextStream& err);

// "12 13 14" or "none".
QString lineList(const QList<int>& lines);

} // namespace VTNSensorTestCommand
