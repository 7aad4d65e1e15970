#pragma once

#include <QString>

class QTextStream;
class VTNDeviceHID;
class VTNDeviceManager;

namespace VTNCliController {

// The controller with `serial` (in any case) in normal operation, for a
// command that talks to it; null after telling `err` why there is none.
// `loaderTail` ends the sentence for a controller in firmware-update mode
// (" and reports no touches").
VTNDeviceHID* findHid(const VTNDeviceManager& manager, const QString& serial, QTextStream& err,
                      const QString& loaderTail = QString());

} // namespace VTNCliController
