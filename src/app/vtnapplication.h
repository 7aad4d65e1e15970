#pragma once

#include <QStringList>

#include <memory>

class VTNDevicePlatform;

// The program's start-up: application object, look, command line, single
// instance, QML types, device manager, main document, event loop.
namespace VTNApplication {

// Runs the program; returns the event loop's exit code, 0 when another
// instance already runs, 2 for a bad -simulate list.
int exec(int argc, char* argv[]);

// The simulated machine for "-simulate LIST", null without the option;
// `error` is set when LIST is malformed.
std::shared_ptr<VTNDevicePlatform> simulatedPlatform(const QStringList& arguments, QString* error);

} // namespace VTNApplication
