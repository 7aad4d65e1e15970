/*
 * Implements the PALVO calibration variant. When the calibration is a single zone that was not
 * repositioned, computeMatrices() moves the zone's screen corners into controller units, refines
 * the touched corners towards a rectangle with the screen's top and left edge lengths, and
 * computes the matrix from the refined corners. In every other case, and whenever refinement
 * fails, the screen points are restored and the general computation runs. Each refine() pass fits
 * a screen-to-touched projective map and lets every corner predict a whole rectangle. The sixteen
 * predictions are clustered into four estimates, which replace the touched corners. lastRefinement
 * records what the latest computeMatrices() call did.
 */
#include "vtncalibration.h"
#include "vtncalibration_p.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QLoggingCategory>
#include <QVector>

#include <cmath>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcCalibration)

namespace {

// Below this the two edge directions at a corner cancel: there is no bisector.
constexpr double kBisectorEpsilon = 1e-12;

// Each corner in the cyclic order 0, 1, 3, 2 with its neighbour along the
// horizontal edge, then along the vertical edge.
struct CornerNeighbours
{
    int corner;
    int horizontal;
    int vertical;
};
// The order 0, 1, 3, 2 walks the quadrilateral around its edges. For example, corner 3
// (bottom-right) has horizontal neighbour 2 and vertical neighbour 1.
constexpr CornerNeighbours kCorners[4] = {{0, 1, 2}, {1, 0, 3}, {3, 2, 1}, {2, 3, 0}};

double length(const QPointF& p)
{
    return std::hypot(p.x(), p.y());
}

// Reorders corner order (top-left, top-right, bottom-left, bottom-right) into the cyclic order 0,
// 1, 3, 2, as touchedQuad() and screenQuad() do.
std::array<QPointF, 4> quad(const std::array<QPointF, 4>& corners)
{
    return {{corners[0], corners[1], corners[3], corners[2]}};
}

// Standard rotation matrix: positive angles turn from +x towards +y.
QPointF rotated(const QPointF& v, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return QPointF(v.x() * c - v.y() * s, v.x() * s + v.y() * c);
}

} // namespace

// --- VTNCalibrationPalvoPrivate -----------------------------------------------------

bool VTNCalibrationPalvoPrivate::predictRectangle(const QPointF& x, const QPointF& n1, const QPointF& n2, double v,
                                                  double u, std::array<QPointF, 4>* predicted)
{
    const QPointF e1 = n1 - x;
    const QPointF e2 = n2 - x;
    const double l1 = length(e1);
    const double l2 = length(e2);
    // The negated comparisons also reject NaN lengths.
    if (!(l1 > 0) || !(l2 > 0) || !std::isfinite(l1) || !std::isfinite(l2))
        return false;
    const QPointF d1 = e1 / l1;
    const QPointF d2 = e2 / l2;
    const QPointF sum = (d1 + d2) / 2.0;
    const double lb = length(sum);
    // Edges in opposite directions: the corner has no bisector.
    if (!(lb > kBisectorEpsilon))
        return false;
    const QPointF b = sum / lb;
    // Rotating the bisector by ±45° gives two perpendicular unit directions. With d1 = (1, 0) and
    // d2 = (0, 1), b = (0.707, 0.707), plus = (0, 1) and minus = (1, 0). So k = (1, 0), and the
    // prediction is x, x + (v, 0), x + (v, u), x + (0, u).
    const QPointF plus = rotated(b, 45.0);
    const QPointF minus = rotated(b, -45.0);
    // k is whichever direction lies nearer the horizontal edge; on a tie, plus is taken.
    const bool plusNearer = QPointF::dotProduct(plus, d1) >= QPointF::dotProduct(minus, d1);
    const QPointF k = plusNearer ? plus : minus;
    const QPointF l = plusNearer ? minus : plus;
    *predicted = {{x, x + v * k, x + v * k + u * l, x + u * l}};
    return true;
}

double VTNCalibrationPalvoPrivate::residual(const std::array<QPointF, 4>& p)
{
    // A perfect rectangle scores 0 and the maximum is 4. A zero-length edge gives infinity, so
    // that quad can never meet kResidualGoal.
    double sum = 0;
    for (const CornerNeighbours& c : kCorners) {
        const QPointF e1 = p[std::size_t(c.horizontal)] - p[std::size_t(c.corner)];
        const QPointF e2 = p[std::size_t(c.vertical)] - p[std::size_t(c.corner)];
        // The edges are normalised in single precision.
        const float x1 = float(e1.x()), y1 = float(e1.y());
        const float x2 = float(e2.x()), y2 = float(e2.y());
        const float l1 = std::sqrt(x1 * x1 + y1 * y1);
        const float l2 = std::sqrt(x2 * x2 + y2 * y2);
        if (!(l1 > 0) || !(l2 > 0))
            return std::numeric_limits<double>::infinity();
        const float cosine = (x1 / l1) * (x2 / l2) + (y1 / l1) * (y2 / l2);
        sum += std::abs(double(cosine));
    }
    return sum;
}

bool VTNCalibrationPalvoPrivate::refine(const std::array<QPointF, 4>& s, std::array<QPointF, 4>& p, Refinement* info)
{
    // The refined rectangle keeps these screen edge lengths (in controller units), while its
    // placement and turn come from the touched data.
    const double v = length(s[1] - s[0]); // top edge
    const double u = length(s[2] - s[0]); // left edge
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        info->passes = pass;
        VTNMatrix3 screenToTouched;
        // Maps screen corners onto the current working touched corners; the working corners change
        // on every pass.
        if (!VTNProjective::quadToQuad(quad(s), quad(p), &screenToTouched))
            return false;

        // Every corner predicts the whole rectangle.
        QVector<QPointF> predicted;
        // Each corner maps itself and both neighbours, so four corners yield sixteen predicted
        // points.
        for (const CornerNeighbours& c : kCorners) {
            QPointF x, n1, n2;
            if (!screenToTouched.map(s[std::size_t(c.corner)], &x)
                || !screenToTouched.map(s[std::size_t(c.horizontal)], &n1)
                || !screenToTouched.map(s[std::size_t(c.vertical)], &n2))
                return false;
            std::array<QPointF, 4> rectangle;
            if (!predictRectangle(x, n1, n2, v, u, &rectangle))
                return false;
            for (const QPointF& point : rectangle)
                predicted.append(point);
        }

        // Predictions of one corner lie together: one estimate per cluster.
        QVector<QPointF> estimates;
        // Greedy clustering: the first remaining point is the seed, and every point within
        // kClusterRadius of the seed, the seed included, is removed and averaged. The result
        // depends on the order of the points. Any cluster count other than four fails.
        while (!predicted.isEmpty()) {
            const QPointF seed = predicted.first();
            QPointF sum;
            int count = 0;
            for (int i = 0; i < predicted.size();) {
                if (length(predicted.at(i) - seed) < kClusterRadius) {
                    sum += predicted.takeAt(i);
                    ++count;
                } else {
                    ++i;
                }
            }
            estimates.append(sum / count);
        }
        if (estimates.size() != 4)
            return false;

        // Every working point must find exactly one estimate of its own.
        std::array<int, 4> chosen{{-1, -1, -1, -1}};
        // chosen is indexed by corner. A working point that has zero estimates nearby, or two,
        // ends the refinement.
        for (const CornerNeighbours& c : kCorners) {
            int matches = 0;
            for (int e = 0; e < estimates.size(); ++e) {
                if (length(estimates.at(e) - p[std::size_t(c.corner)]) < kClusterRadius) {
                    chosen[std::size_t(c.corner)] = e;
                    ++matches;
                }
            }
            if (matches != 1)
                return false;
        }
        // Two corners sharing one estimate would collapse the quadrilateral.
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                if (chosen[std::size_t(i)] == chosen[std::size_t(j)])
                    return false;
            }
        }
        for (int i = 0; i < 4; ++i)
            p[std::size_t(i)] = estimates.at(chosen[std::size_t(i)]);

        // Recorded on every pass. Running out of passes without meeting the goal still returns
        // true with the last estimates.
        info->residual = residual(p);
        info->points = p;
        if (info->residual <= kResidualGoal)
            break;
    }
    return true;
}

void VTNCalibrationPalvoPrivate::computeMatrices()
{
    // Reset so that the fallback path reports attempted as false.
    lastRefinement = Refinement();
    if (numZones != 1 || repositioned || zones.size() != 1) {
        VTNCalibrationPrivate::computeMatrices();
        return;
    }

    VTNCalibrationZone& zone = zones.first();
    std::array<QPoint, 4> saved;
    std::array<QPointF, 4> s;
    std::array<QPointF, 4> p;
    const QTransform t = screenToDevice();
    // Cleared here so that acceptMatrix() derives them from the new matrix alone.
    orientation = flipX = flipY = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        VTNCalibrationTarget& corner = zone.corners[k];
        saved[k] = corner.screenPoint;
        const QPointF mapped = t.map(QPointF(corner.screenPoint));
        // The zone's screen points become truncated controller units, as the matrix requires; the
        // pixel values are kept in saved for the fallback.
        corner.screenPoint = QPoint(truncateCoordinate(mapped.x()), truncateCoordinate(mapped.y()));
        s[k] = QPointF(corner.screenPoint);
        p[k] = corner.touchedPoint;
    }

    lastRefinement.attempted = true;
    VTNMatrix3 matrix;
    // The final matrix runs from refined touched points to screen points, the direction every zone
    // matrix uses.
    if (refine(s, p, &lastRefinement) && VTNProjective::quadToQuad(quad(p), quad(s), &matrix)) {
        lastRefinement.succeeded = true;
        valid = acceptMatrix(zone, matrix, t);
        return;
    }

    qCDebug(lcCalibration) << "refinement failed after" << lastRefinement.passes << "passes; general computation";
    // Restored because the general computation maps screen points through the transform itself;
    // without this they would be transformed twice.
    for (std::size_t k = 0; k < 4; ++k)
        zone.corners[k].screenPoint = saved[k];
    VTNCalibrationPrivate::computeMatrices();
}

// --- VTNCalibrationPalvo ------------------------------------------------------------

VTNCalibrationPalvo::VTNCalibrationPalvo(const QPoint& screenSize, VTNDeviceHID* device, QObject* parent)
    : VTNCalibration(new VTNCalibrationPalvoPrivate, screenSize, parent)
{
    // Nothing is read from the controller, but its coordinate range is needed
    // to place the targets and compute the matrix.
    takeDeviceSize(device);
    // Target placement depends on the device size taken just above.
    d_func()->generateTargets();
}

bool VTNCalibrationPalvo::deviceHasFeature(VTNDeviceHID* device)
{
    if (!isHidDevice(device))
        return false;
    const int id = device->productID();
    // Membership depends on the product ID alone; no firmware or settings version is checked.
    return id == 6 || id == 8 || id == 10 || id == 32;
}

int VTNCalibrationPalvo::numZones() const
{
    return d_func()->numZones;
}

void VTNCalibrationPalvo::setNumZones(int count)
{
    d_func()->setNumZones(count);
}

void VTNCalibrationPalvo::repositionPoints(const QPoint& p1, const QPoint& p2)
{
    d_func()->repositionPoints(p1, p2);
}
