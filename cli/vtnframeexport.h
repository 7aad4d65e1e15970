#pragma once

#include <QString>

class QTextStream;
class VTNDeviceManager;

// The "frame" command: reads frames of a controller and writes them for a
// support report, as a picture coloured like the window's frame view
// (".png": heat colours, column 0 of the Kesto family left out as there,
// each cell a square of kCellPixels) or as the cells' values (".csv": one
// line per row, every column, frames one after the other with a blank line
// between them).
namespace VTNFrameExport {

constexpr int kCellPixels = 4;
constexpr int kMaxCount = 1000;
// A frame that does not come within this time is a failure.
constexpr int kFrameTimeoutMs = 5000;

// `count` frames (several PNG frames go to FILE-1.png, FILE-2.png, ...).
// Returns a VTNCli exit code.
int run(VTNDeviceManager& manager, const QString& serial, bool raw, int count, const QString& path, QTextStream& out,
        QTextStream& err);

} // namespace VTNFrameExport
