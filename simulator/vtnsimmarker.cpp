/*
 * Derives the feet of a simulated marker from its kind, spec and leg length. A kind table gives
 * names and spec ranges, and two tables give the apex angle for each triangle spec. The
 * constructor clamps the spec into its kind's range. triangleSpec() then maps a quad's spec to the
 * spec of its triangle, which picks the apex angle. base(), radius() and feet() are all derived
 * from that angle and the side, and sizeProblem() builds the feet at the origin to test the
 * recognition limits.
 */
#include "vtnsimmarker.h"

#include <QStringList>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

struct KindRow
{
    VTNSimMarker::Kind kind;
    const char* name;
    int firstSpec;
    int lastSpec;
};

// row() indexes this table by the enum value, so the rows must stay in enum order: TriangleV1,
// QuadV1, TriangleV2, QuadV2.
const KindRow kKinds[] = {
    {VTNSimMarker::TriangleV1, "triangle-v1", 1, 4},
    {VTNSimMarker::QuadV1, "quad-v1", 1, 2},
    {VTNSimMarker::TriangleV2, "triangle-v2", 1, 8},
    {VTNSimMarker::QuadV2, "quad-v2", 9, 16},
};

// The middle of each apex-angle range the recognition accepts, degrees.
const double kApexV1[] = {30, 48.5, 80, 100};
// Indexed by triangleSpec() - 1: four entries for first-generation specs 1-4, eight for
// second-generation specs 1-8.
const double kApexV2[] = {30, 40, 50, 70, 80, 90, 102.5, 120};

const KindRow& row(VTNSimMarker::Kind kind)
{
    return kKinds[int(kind)];
}

// A unit vector in device coordinates; because y grows downwards, a growing angle turns clockwise
// on the screen.
QPointF direction(double degrees)
{
    const double radians = qDegreesToRadians(degrees);
    return {std::cos(radians), std::sin(radians)};
}

} // namespace

QString VTNSimMarker::kindName(Kind kind)
{
    return QLatin1String(row(kind).name);
}

// Matches case-insensitively; on no match it returns false and leaves *kind untouched.
bool VTNSimMarker::kindFromName(const QString& name, Kind* kind)
{
    for (const KindRow& r : kKinds) {
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) {
            *kind = r.kind;
            return true;
        }
    }
    return false;
}

QStringList VTNSimMarker::kindNames()
{
    QStringList names;
    for (const KindRow& r : kKinds)
        names.append(QLatin1String(r.name));
    return names;
}

int VTNSimMarker::firstSpec(Kind kind)
{
    return row(kind).firstSpec;
}

int VTNSimMarker::lastSpec(Kind kind)
{
    return row(kind).lastSpec;
}

double VTNSimMarker::longestSideLimit(Kind kind)
{
    return kind == TriangleV1 || kind == QuadV1 ? kLongestSideV1 : kLongestSideV2;
}

// Clamping keeps the spec inside the apex tables; for example, a QuadV2 with spec 3 becomes spec
// 9.
VTNSimMarker::VTNSimMarker(Kind kind, int spec, double side)
    : m_kind(kind)
    , m_spec(std::clamp(spec, firstSpec(kind), lastSpec(kind)))
    , m_side(side)
{
}

int VTNSimMarker::triangleSpec() const
{
    switch (m_kind) {
    case QuadV1:
        return 1; // both first-generation quads stand on a spec-1 triangle
    case QuadV2:
        // Centre quads 9..15 stand on triangles 1..7, and the opposite quad 16 stands on triangle
        // 8; for example, spec 12 uses triangle 4.
        return m_spec == 16 ? 8 : m_spec - 8;
    case TriangleV1:
    case TriangleV2:
        break;
    }
    return m_spec;
}

double VTNSimMarker::apexAngle() const
{
    const int index = triangleSpec() - 1;
    return m_kind == TriangleV1 || m_kind == QuadV1 ? kApexV1[index] : kApexV2[index];
}

// Chord of the apex angle: 2 · side · sin(apex / 2). For example, side 100 and apex 30° give 2 ·
// 100 · sin 15° ≈ 51.8.
double VTNSimMarker::base() const
{
    return 2 * m_side * std::sin(qDegreesToRadians(apexAngle() / 2));
}

// Below a 60° apex the legs are longer than the base; above it the base is longer.
double VTNSimMarker::longestSide() const
{
    return std::max(m_side, base());
}

// Law of sines for the isosceles triangle: side = 2R · cos(apex / 2). For example, side 100 and
// apex 120° give R = 100 / (2 · 0.5) = 100.
double VTNSimMarker::radius() const
{
    return m_side / (2 * std::cos(qDegreesToRadians(apexAngle() / 2)));
}

QString VTNSimMarker::sizeProblem() const
{
    const double limit = longestSideLimit(m_kind);
    if (longestSide() > limit)
        return QStringLiteral("its longest side would be %1 units, a %2 allows at most %3")
            .arg(qRound(longestSide()))
            .arg(kindName(m_kind))
            .arg(limit);
    if (radius() > kLargestRadius)
        return QStringLiteral("its radius would be %1 units, a marker may be at most %2")
            .arg(qRound(radius()))
            .arg(kLargestRadius);
    // Distances do not depend on placement, so the origin and rotation 0 are enough. Starting at
    // m_side is exact, because the apex is m_side from each base foot.
    const QVector<QPointF> points = feet({0, 0}, 0);
    double closest = m_side;
    for (int i = 0; i < points.size(); ++i) {
        for (int j = i + 1; j < points.size(); ++j)
            closest = std::min(closest, std::hypot(points[i].x() - points[j].x(), points[i].y() - points[j].y()));
    }
    if (closest < kMinFootDistance)
        return QStringLiteral("two of its feet would be %1 units apart, closer than %2 they merge into one contact")
            .arg(qRound(closest))
            .arg(kMinFootDistance);
    return QString();
}

QVector<QPointF> VTNSimMarker::feet(const QPointF& centre, double rotation) const
{
    const double half = apexAngle() / 2;
    // The apex lies one radius from the centre along the rotation. The legs leave it at the
    // reverse direction ± half the apex angle.
    const QPointF apex = centre + radius() * direction(rotation);
    QVector<QPointF> points{
        apex,
        apex + m_side * direction(rotation + 180 - half),
        apex + m_side * direction(rotation + 180 + half),
    };
    switch (m_kind) {
    case QuadV1: {
        // From the line apex -> centre, counter-clockwise on the screen: the
        // device angle shrinks.
        const double angle = m_spec == 1 ? kQuadV1Spec1Angle : kQuadV1Spec2Angle;
        // The fourth foot is 0.8 of the longest side from the apex. Its angle is subtracted from
        // the reverse direction because the recognition counts it counter-clockwise on the screen,
        // while device angles grow clockwise.
        points.append(apex + kQuadV1FootDistance * longestSide() * direction(rotation + 180 - angle));
        break;
    }
    case QuadV2:
        // Centre quads on the circumcentre; the opposite quad across the
        // centre from the apex.
        points.append(m_spec == 16 ? centre - radius() * direction(rotation) : centre);
        break;
    case TriangleV1:
    case TriangleV2:
        break;
    }
    return points;
}
