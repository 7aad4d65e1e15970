#pragma once

#include <QStringList>

#include <memory>

class VTNDevicePlatform;
class VTNDeviceManager;
class VTNSimBus;
struct VTNSimInstallation;
class QQmlContext;

// The program's start-up: application object, look, command line, single
// instance, QML types, device manager, main document, event loop.
namespace VTNApplication {

// Runs the program; returns the event loop's exit code, 0 when another
// instance already runs, 2 for a bad -simulate list or a recording that
// cannot be replayed or written (-replay, -record).
int exec(int argc, char* argv[]);

// "--version" or "--help" anywhere on the command line: prints the version or
// the options to standard output and returns 0; otherwise returns -1.
int printInformation(int argc, char* argv[]);

// The simulated machine for "-simulate LIST", null without the option;
// `error` is set when LIST is malformed. "-simulate-state DIR" keeps the
// simulated controllers' flash in DIR between runs; "-simulate-scene FILE"
// plays the touch scene of FILE on them (the demo scene without it);
// "-simulate-technician" has a technician calibrate them (addTechnicians);
// "-simulate-broken r3,c5" breaks those lines of their sensors, for the
// sensor tests to find.
std::shared_ptr<VTNDevicePlatform> simulatedPlatform(const QStringList& arguments, QString* error);

// The machine the device manager works on, after the simulation options:
// "-replay FILE" plays a recording of controller traffic back as the
// controllers (instead of the machine's own or simulated ones), "-record
// FILE" writes every exchange with them to FILE. False with `error` when
// the recording cannot be read or written, or the options clash.
bool applyTrafficOptions(const QStringList& arguments, std::shared_ptr<VTNDevicePlatform>* platform, QString* error);

// A simulated technician at each controller of the bus: it touches every
// calibration target shown for that controller through a sensor mounted a
// little off (shrunk, shifted, turned, mirrored, keystoned).
void addTechnicians(VTNSimBus& bus);
// The sensor mounting those technicians touch through.
VTNSimInstallation technicianInstallation();

// The QtQuick Controls style for a scene-graph back-end: "Material", or the
// plain "Default" for software rendering, where the Material style's shadow
// effects (button faces, switch knobs) are not drawn.
QString styleFor(const QString& sceneGraphBackend);

// Publishes what the main document reads besides the launch modes: the
// device manager, version, build and the window's delays (milliseconds;
// VTN_PRINT_DELAY_MS, VTN_SAVING_NOTICE_MS, VTN_TOUCH_TEST_DELAY_MS and
// VTN_FULL_VIEW_DELAY_MS override them).
void publish(QQmlContext* context, VTNDeviceManager* manager);

} // namespace VTNApplication
