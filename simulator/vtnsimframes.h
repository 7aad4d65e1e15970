#pragma once

#include "vtnsimtouchscene.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>

#include <memory>

class VTNClock;
class VTNSimController;

// How a simulated controller draws its sensor frames, and what goes wrong.
struct VTNSimFrameConfig
{
    int normalBytesPerCell = 1; // 1 or 2, as "finfo" tells
    int rawBytesPerCell = 2;
    // "frirf" and each feature report 9 take this long, on the clock (0 in
    // tests).
    int latencyMs = 0;
    // Faults: a line that reads 0, a region with ten times the noise.
    int deadRow = -1;
    int deadColumn = -1;
    // More lines that read 0 (a sensor with several broken lines).
    QList<int> deadRows;
    QList<int> deadColumns;
    QRect noisyRegion;
    // The read of report `failReport` (counted from 0) of every
    // `failEvery`-th frame fails; -1: none.
    int failReport = -1;
    int failEvery = 1;
};

// The sensor picture of a touch scene, as the controller's frames show it:
// a baseline with a fixed pattern, noise, and a blob under every finger and
// marker foot that touches at the moment the frame is taken. "normal" frames
// carry the signal above the baseline (0 where nothing touches, about 180
// under a finger; sixteen times that in two-byte cells), "raw" frames the
// counts themselves (baseline about 60, or 1000 in two-byte cells). Cells
// wider than a byte are little-endian. On the Kesto family column 0 is a
// reference line outside the touch area: it reads a constant, and the touch
// area spans columns 1 and up.
class VTNSimFramePainter
{
public:
    VTNSimFramePainter(const QSize& cells, const QSize& range, bool referenceColumn, const VTNSimFrameConfig& config);

    // The cell stream of one frame (columns x rows x bytes, row-major).
    QByteArray paint(const QVector<VTNSimContact>& contacts, bool normal, int bytesPerCell, quint32 frameNumber) const;

private:
    QSize m_cells;
    QSize m_range;
    bool m_referenceColumn;
    VTNSimFrameConfig m_config;
};

// Serves "frirf" and feature report 9 of a simulated controller from the
// scene it plays: "frirf" takes a picture of the scene now, the following
// reports 9 carry it in 4032-byte pieces.
namespace VTNSimFrames {

constexpr std::uint8_t kReportId = 9;
constexpr int kReportSize = 4033;
constexpr int kReportPayload = 4032;

// Also sets the controller's "finfo" to the config's bytes per cell. A null
// scene draws an untouched sensor.
void install(VTNSimController& controller, std::shared_ptr<const VTNSimTouchScene> scene, VTNClock* clock,
             const VTNSimFrameConfig& config = {});

} // namespace VTNSimFrames
