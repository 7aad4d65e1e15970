#pragma once

#include <QString>

class QTextStream;
class VTNDeviceManager;

// The "tune" command: lets an ORVA KESTO or LUMO tune its gain, threshold
// and the settings that go with them ("dtune"), prints the progress and the
// values the controller chose, and with `save` stores them in its flash.
// Nobody may touch the sensor during the noise measurement; the touch steps
// wait for a finger as the controller asks.
namespace VTNTuneCommand {

int run(VTNDeviceManager& manager, const QString& serial, bool save, QTextStream& out, QTextStream& err);

} // namespace VTNTuneCommand
