/*
 * Classifies sets of points, called feet, as markers. fitTriangle takes three feet and rejects
 * sides over sideLimit or of zero length. It picks as apex the vertex with the most nearly equal
 * sides, orders the other two by direction from the apex, and assigns a spec from the generation's
 * apex-angle table when the base angles differ by under 20 degrees. triangleFrame supplies centre,
 * radius and rotation. quadSpec reads a fourth foot against such a triangle, finishQuad adds the
 * pairwise distance extremes, and LiteralTriangles adapts fitTriangle to four-point indices.
 */
#include "vtnmarkergeometry.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace VTNMarkerGeometry {

namespace {

struct Range
{
    double low; // inclusive
    double high; // exclusive
};

// Apex-angle ranges by spec (index + 1).
constexpr Range kFirstGeneration[] = {{20, 40}, {40, 57}, {70, 90}, {90, 110}};
constexpr Range kSecondGeneration[] = {{25, 35}, {35, 45}, {45, 55}, {65, 75},
                                       {75, 85}, {85, 95}, {95, 110}, {110, 130}};
constexpr double kMaxBaseDifference = 20.0;
// A centre further out than this is a numerical accident of nearly collinear
// feet, not a marker's centre.
constexpr double kFarAway = 1.0e6;

double length(const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

double direction(const QPointF& from, const QPointF& to)
{
    return qRadiansToDegrees(std::atan2(to.y() - from.y(), to.x() - from.x()));
}

double fold(double degrees)
{
    degrees = std::fabs(degrees);
    // Direction differences lie between -360 and 360. For example 170 and -170 differ by 340,
    // which folds to 20.
    return degrees > 180.0 ? 360.0 - degrees : degrees;
}

// The angle at `vertex` between the lines to `a` and `b`, 0..180.
double angleAt(const QPointF& vertex, const QPointF& a, const QPointF& b)
{
    return fold(direction(vertex, b) - direction(vertex, a));
}

template <std::size_t N>
int specFor(const Range (&table)[N], double angle)
{
    for (std::size_t i = 0; i < N; ++i) {
        // The first range holding the angle wins, with low inclusive and high exclusive. Gaps
        // return 0: a generation 2 apex of 60 is in no range, while 50 gives spec 3.
        if (angle >= table[i].low && angle < table[i].high)
            return int(i) + 1;
    }
    return 0;
}

} // namespace

double distance(const QPointF& a, const QPointF& b)
{
    return length(a, b);
}

double sideLimit(int generation)
{
    return generation == 1 ? 1000.0 : 1500.0;
}

TriangleFit fitTriangle(const QPointF& a, const QPointF& b, const QPointF& c, int generation)
{
    TriangleFit fit;
    const double ab = length(a, b);
    const double ac = length(a, c);
    const double bc = length(b, c);
    const double limit = sideLimit(generation);
    if (ab > limit || ac > limit || bc > limit)
        return fit;
    // Coincident feet make no triangle.
    if (ab == 0.0 || ac == 0.0 || bc == 0.0)
        return fit;

    // The apex is the vertex whose two sides are most nearly equal.
    const double d[3] = {std::fabs(ab - ac), std::fabs(ab - bc), std::fabs(ac - bc)};
    // Each d entry is the difference of the two sides meeting at a, b or c respectively. The
    // strict ">" keeps the lower index on a tie.
    int apex = 0;
    double smallest = d[0];
    if (smallest > d[1]) {
        apex = 1;
        smallest = d[1];
    }
    if (smallest > d[2]) {
        apex = 2;
        smallest = d[2];
    }
    // Set when two or more differences equal the smallest, as in an equilateral triangle, so the
    // apex choice is arbitrary.
    fit.apexTie = int(d[0] == smallest) + int(d[1] == smallest) + int(d[2] == smallest) > 1;

    const QPointF points[3] = {a, b, c};
    // Picks the two non-apex indices: apex 0 gives 1 and 2, apex 1 gives 0 and 2, apex 2 gives 0
    // and 1.
    int first = apex == 0 ? 1 : 0;
    int second = apex == 2 ? 1 : 2;
    const QPointF& top = points[apex];
    // Orders the base feet by their atan2 direction from the apex, smaller angle first, so order
    // does not depend on the argument order.
    if (direction(top, points[first]) > direction(top, points[second]))
        std::swap(first, second);
    fit.order[0] = apex;
    fit.order[1] = first;
    fit.order[2] = second;

    fit.apexAngle = angleAt(top, points[first], points[second]);
    const double firstBase = angleAt(points[first], top, points[second]);
    const double secondBase = angleAt(points[second], top, points[first]);
    fit.baseDifference = std::fabs(firstBase - secondBase);
    // Written as a negation so that a NaN difference also fails.
    if (!(fit.baseDifference < kMaxBaseDifference))
        return fit;
    fit.spec = generation == 1 ? specFor(kFirstGeneration, fit.apexAngle) : specFor(kSecondGeneration, fit.apexAngle);
    if (fit.spec == 0)
        return fit;

    fit.shortest = std::min({ab, ac, bc});
    fit.longest = std::max({ab, ac, bc});
    const Frame frame = triangleFrame(top, points[first], points[second]);
    fit.centre = frame.centre;
    fit.radius = frame.radius;
    fit.rotation = frame.rotation;
    fit.ok = true;
    return fit;
}

Frame triangleFrame(const QPointF& apex, const QPointF& first, const QPointF& second)
{
    Frame frame;
    const double bx = first.x() - apex.x();
    const double by = first.y() - apex.y();
    const double cx = second.x() - apex.x();
    const double cy = second.y() - apex.y();
    // Twice the cross product of the two sides. It is zero for collinear feet, when no
    // circumcentre exists.
    const double denominator = 2.0 * (bx * cy - by * cx);
    bool circumcentre = denominator != 0.0;
    if (circumcentre) {
        const double b2 = bx * bx + by * by;
        const double c2 = cx * cx + cy * cy;
        const double ux = (cy * b2 - by * c2) / denominator;
        const double uy = (bx * c2 - cx * b2) / denominator;
        // A centre that is not finite, or more than kFarAway from the apex, falls back to the
        // centroid below.
        circumcentre = std::isfinite(ux) && std::isfinite(uy) && std::fabs(ux) < kFarAway && std::fabs(uy) < kFarAway;
        if (circumcentre)
            frame.centre = QPointF(apex.x() + ux, apex.y() + uy);
    }
    if (!circumcentre)
        frame.centre = (apex + first + second) / 3.0;
    // The largest distance to a vertex: for a circumcentre the three agree up to rounding, while
    // for the centroid it covers the farthest foot.
    frame.radius = std::max({length(frame.centre, apex), length(frame.centre, first), length(frame.centre, second)});
    double rotation = std::atan2(apex.y() - frame.centre.y(), apex.x() - frame.centre.x());
    if (rotation < 0.0)
        rotation += 2.0 * M_PI;
    // A tiny negative angle plus 2π can round to exactly 2π, and a NaN also fails this test; both
    // become 0, keeping the rotation within [0, 2π).
    if (!(rotation < 2.0 * M_PI))
        rotation = 0.0;
    frame.rotation = rotation;
    return frame;
}

double symmetryScore(double baseDifference)
{
    // Falls linearly from 1 at a difference of 0 to 0.5 at 25, and is 0 from 50 up.
    return baseDifference >= 50.0 ? 0.0 : 1.0 - 0.02 * baseDifference;
}

bool formsTriangle(const TriangleFit& fit, int generation)
{
    // Only generation 1 also caps the radius at kMaxRadius.
    return fit.ok && (generation != 1 || fit.radius <= kMaxRadius);
}

int quadSpec(QuadKind kind, const TriangleFit& triangle, const QPointF points[], const QPointF& foot)
{
    const QPointF& apex = points[triangle.order[0]];
    switch (kind) {
    case QuadKind::V1: {
        // Needs a spec 1 triangle and the foot closer to the apex than 1.1 times the longest side.
        if (triangle.spec != 1 || !(length(apex, foot) < 1.1 * triangle.longest))
            return 0;
        // Counter-clockwise as the user sees the screen: device y grows
        // downwards, so the y differences change sign.
        const double toCentre = std::atan2(-(triangle.centre.y() - apex.y()), triangle.centre.x() - apex.x());
        const double toFoot = std::atan2(-(foot.y() - apex.y()), foot.x() - apex.x());
        double angle = qRadiansToDegrees(toFoot - toCentre);
        while (angle < 0.0)
            angle += 360.0;
        while (angle >= 360.0)
            angle -= 360.0;
        // Angle from the apex-to-centre line to the apex-to-foot line: 30 up to 70 gives spec 1,
        // and 300 up to 330 gives spec 2.
        if (angle >= 30.0 && angle < 70.0)
            return 1;
        if (angle >= 300.0 && angle < 330.0)
            return 2;
        return 0;
    }
    case QuadKind::Center:
        if (triangle.spec < 1 || triangle.spec > 7)
            return 0;
        // A foot within half the radius of the centre maps spec 1..7 to 9..15; for example spec 3
        // gives 11.
        return length(triangle.centre, foot) < 0.5 * triangle.radius ? triangle.spec + 8 : 0;
    case QuadKind::Opposite: {
        if (triangle.spec != 8)
            return 0;
        // The apex mirrored through the centre, which lies on the far side of the circle.
        const QPointF opposite = apex + 2.0 * (triangle.centre - apex);
        return length(opposite, foot) < 0.25 * triangle.radius ? 16 : 0;
    }
    }
    return 0;
}

QuadFit finishQuad(QuadFit fit, const QPointF points[4])
{
    // Seeds both extremes with one pair, then scans all six pairs of the four points.
    fit.shortest = length(points[0], points[1]);
    fit.longest = fit.shortest;
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const double distance = length(points[i], points[j]);
            fit.shortest = std::min(fit.shortest, distance);
            fit.longest = std::max(fit.longest, distance);
        }
    }
    return fit;
}

namespace {

int quadGeneration(QuadKind kind)
{
    // V1 uses the generation 1 tables and limits; every other kind uses generation 2.
    return kind == QuadKind::V1 ? 1 : 2;
}

struct LiteralTriangles
{
    const QPointF* points;
    int generation;
    TriangleFit operator()(int a, int b, int c) const
    {
        TriangleFit fit = fitTriangle(points[a], points[b], points[c], generation);
        const int map[3] = {a, b, c};
        // Maps fitTriangle's local 0..2 order back to quad indices. For example with (0, 2, 3) and
        // local apex 1, order[0] becomes 2.
        for (int& index : fit.order)
            index = map[index];
        return fit;
    }
};

} // namespace

QuadFit fitQuad(const QPointF points[4], QuadKind kind)
{
    // Passes the quad kind's generation to the triangle fitter.
    return fitQuadWith(points, kind, LiteralTriangles{points, quadGeneration(kind)});
}

QuadFit fitProcessQuad(const QPointF points[4], int generation)
{
    return fitProcessQuadWith(points, generation, LiteralTriangles{points, generation});
}

} // namespace VTNMarkerGeometry
