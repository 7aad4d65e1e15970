#pragma once

#include "vtncalibration.h"
#include "vtndevicehidrwprotocol_p.h"
#include "vtnprojective.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QTransform>
#include <QVector>

#include <array>
#include <cstddef>
#include <cstdint>

class VTNDeviceHIDPrivate;

// One calibration target.
struct VTNCalibrationTarget
{
    QPoint devicePoint;             // the target scaled into controller coordinates
    QPoint screenPoint;             // pixels (controller units once a zone's matrix is computed)
    QPointF touchedPoint{-1, -1};   // where the controller saw the touch; negative = unknown
};

// One calibration zone: its corners top-left, top-right, bottom-left,
// bottom-right and the matrix that carries touched points onto screen points
// (in controller units), h0..h8 row by row for row vectors [x y 1].
struct VTNCalibrationZone
{
    std::array<VTNCalibrationTarget, 4> corners;
    VTNMatrix3 matrix;
    bool usable = false;
};

// The calibration block shared by all three variants.
//
// File block (dataSize() bytes, little-endian; the settings file stores it
// byte for byte):
//   0    int32     numZones
//   4    2 x int32 screen size x, y
//   12   2 x int32 device size width, height
//   20   int32     screen rotation
//   24   int32     orientation
//   28   int32     flipX
//   32   int32     flipY
//   36   4 bytes   valid, repositioned, 2 bytes padding
//   40   25 x 208  zone records, unused slots zero
// Zone record: four corners of 32 bytes (device point 2 x int32, screen point
// 2 x int32, touched point 2 x double), the matrix as 9 doubles, the usable
// flag (one byte) and 7 bytes of padding.
//
// copyFrom() restores the zone records in order and stops after 25 or at the
// first slot whose fourth corner repeats the first corner's device point and
// touched point (a zero-filled slot; zones read from a controller carry no
// device points, so the touched points are compared too). The block is
// untrusted: out-of-range header fields, values that are not finite or more
// zones than numZones refuse it as a whole, and a zone whose matrix is not
// usable leaves it not valid.
// The valid flag and the zones' usable bytes are not trusted either: an
// uncalibrated controller's block says valid without holding a zone, and a
// zone's usability is worked out from its matrix.
class VTNCalibrationPrivate : public VTNDeviceHIDRWProtocolPrivate
{
public:
    static constexpr int kMaxSide = 5;
    static constexpr int kMaxZones = kMaxSide * kMaxSide;
    static constexpr std::size_t kHeaderSize = 40;
    static constexpr std::size_t kTargetRecordSize = 32;
    static constexpr std::size_t kZoneRecordSize = 208;
    static constexpr std::size_t kFileBlockSize = kHeaderSize + kMaxZones * kZoneRecordSize;
    // The "cmatrix" block layout.
    static constexpr std::size_t kBlockSize = 64;
    static constexpr std::size_t kBlockMatrixOffset = 3;
    static constexpr std::size_t kBlockIndexOffset = 42;
    static constexpr std::size_t kBlockTouchedOffset = 44;
    // Margin of the targets from the screen edges, in pixels.
    static constexpr int kTargetMargin = 100;

    VTNCalibrationPrivate() = default;
    ~VTNCalibrationPrivate() override;

    std::size_t dataSize() const override;
    void copyTo(std::uint8_t* buffer) const override;
    void copyFrom(const std::uint8_t* buffer) override;
    // False, and nothing changed, for a block that is short, has header
    // fields out of range, holds values that are not finite or more zones
    // than it counts.
    bool copyFromChecked(const std::uint8_t* buffer, std::size_t length) override;
    bool pushToDevice(VTNDeviceHIDPrivate* device) override;
    bool pullFromDevice(VTNDeviceHIDPrivate* device) override;

    // n for an n x n grid of zones.
    int side() const;
    void setNumZones(int count);
    // The target grid of the current screen, zone count and device size.
    void generateTargets();
    void repositionPoints(const QPoint& p1, const QPoint& p2);
    bool setTouchPoints(const QList<QPointF>& points);

    // Screen pixels to controller coordinates for the screen rotation.
    QTransform screenToDevice() const;
    // Computes every zone's matrix, the orientation and flips, and validity.
    virtual void computeMatrices();

    // The orientation and flips that a zone's matrix implies; false when
    // they cannot be derived (singular transforms, m33 = 0).
    bool deriveOrientation(const VTNMatrix3& matrix, const QTransform& screenToDevice);
    // The usability test of a zone's matrix.
    static bool isUsable(const VTNMatrix3& matrix);
    // Device coordinates computed in floating point, truncated to integers.
    static int truncateCoordinate(double value);
    // A zone's touched and screen points in the cyclic order of its
    // quadrilateral: corners 0, 1, 3, 2.
    static std::array<QPointF, 4> touchedQuad(const VTNCalibrationZone& zone);
    static std::array<QPointF, 4> screenQuad(const VTNCalibrationZone& zone);

    int numZones = 1;
    QPoint screenSize;
    int deviceWidth = 0;
    int deviceHeight = 0;
    int screenRotation = 0;
    int orientation = 0;
    int flipX = 0;
    int flipY = 0;
    bool valid = false;
    bool repositioned = false;
    QVector<VTNCalibrationTarget> targets;
    QVector<VTNCalibrationZone> zones;

protected:
    // A file block as read, before it is taken.
    struct FileBlock
    {
        qint32 numZones = 0;
        QPoint screenSize;
        qint32 deviceWidth = 0;
        qint32 deviceHeight = 0;
        qint32 screenRotation = 0;
        qint32 orientation = 0;
        qint32 flipX = 0;
        qint32 flipY = 0;
        bool repositioned = false;
        bool valid = false;
        QVector<VTNCalibrationZone> zones;
        bool sane = false;       // the header fields are in range
        bool consistent = false; // the zones hold finite values and are no more than counted
    };
    static FileBlock parseFileBlock(const std::uint8_t* buffer);
    void applyFileBlock(const FileBlock& block);

    // The general computation of one zone (maps its screen points through T).
    bool computeZone(VTNCalibrationZone& zone, const QTransform& screenToDevice);
    // Stores the matrix, derives orientation and flips, applies the
    // usability test; false when the zone fails.
    bool acceptMatrix(VTNCalibrationZone& zone, const VTNMatrix3& matrix, const QTransform& screenToDevice);
};

// The PALVO computation: a single zone's touched corners are first refined
// towards the rectangle the screen is.
class VTNCalibrationPalvoPrivate : public VTNCalibrationPrivate
{
public:
    static constexpr int kMaxPasses = 5;
    static constexpr double kResidualGoal = 1e-10;
    // Predictions closer than this (controller units) belong to one corner.
    static constexpr double kClusterRadius = 1000.0;

    // What the last refinement did, for diagnostics and tests.
    struct Refinement
    {
        bool attempted = false;
        bool succeeded = false;
        int passes = 0;
        double residual = 0;
        std::array<QPointF, 4> points{}; // refined P0..P3 (corner order)
    };

    void computeMatrices() override;

    // Refines the touched corners `p` (corner order: top-left, top-right,
    // bottom-left, bottom-right) against the screen corners `s` in
    // controller units. False when the refinement fails.
    static bool refine(const std::array<QPointF, 4>& s, std::array<QPointF, 4>& p, Refinement* info);
    // The four corners of a v x u rectangle predicted from corner `x` and its
    // neighbours along the horizontal (`n1`) and vertical (`n2`) edges: x,
    // x + v.K, x + v.K + u.L, x + u.L. False when the corner has no
    // bisector (edges in exactly opposite directions) or an edge has no length.
    static bool predictRectangle(const QPointF& x, const QPointF& n1, const QPointF& n2, double v, double u,
                                 std::array<QPointF, 4>* predicted);
    // Sum over the corners of |cos| of the angle between the edges meeting there.
    static double residual(const std::array<QPointF, 4>& p);

    Refinement lastRefinement;
};
