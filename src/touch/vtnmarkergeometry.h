#pragma once

#include <QPointF>

// The shape tests of marker objects, free of entities so that every search
// strategy applies exactly the same arithmetic. Angles in degrees, lengths in
// controller units (y grows downwards).
namespace VTNMarkerGeometry {

// Longest side a triangle of a generation (1 or 2) may have.
double sideLimit(int generation);
// The distance every test measures with (searches must use the same).
double distance(const QPointF& a, const QPointF& b);

struct TriangleFit
{
    bool ok = false;
    // The apex was chosen among vertices whose adjacent sides differ equally:
    // a different order of the same three points may give another apex.
    bool apexTie = false;
    int order[3] = {0, 1, 2}; // input indices: apex, first and second base vertex
    int spec = 0;
    double apexAngle = 0.0;
    double baseDifference = 0.0; // difference of the two base angles
    double shortest = 0.0;       // side lengths
    double longest = 0.0;
    QPointF centre;
    double radius = 0.0;
    double rotation = 0.0; // radians, [0, 2π)
};

// The triangle test on three points in the order given. A tie between apex
// candidates goes to the earlier point.
TriangleFit fitTriangle(const QPointF& a, const QPointF& b, const QPointF& c, int generation);

struct Frame
{
    QPointF centre;
    double radius = 0.0;
    double rotation = 0.0;
};
// Circumcentre (centroid when the sides' bisectors do not meet in a sensible
// place), largest centre-vertex distance and direction centre → apex.
Frame triangleFrame(const QPointF& apex, const QPointF& first, const QPointF& second);

// 1 − 0.02·d, 0 from d = 50 on.
double symmetryScore(double baseDifference);

// Whether a fitted triangle may form a marker of its generation: the first
// generation also needs a radius the marker survives its first refresh with.
bool formsTriangle(const TriangleFit& fit, int generation);

enum class QuadKind { V1, Center, Opposite };

struct QuadFit
{
    bool ok = false;
    QuadKind kind = QuadKind::V1;
    int spec = 0;
    int extra = 3;        // input index of the fourth foot
    TriangleFit triangle; // order[] holds input indices 0..3
    double score = 0.0;
    double shortest = 0.0; // between the four feet
    double longest = 0.0;
};

// The spec a fourth foot gives a fitted triangle as a quad of `kind`, or 0.
int quadSpec(QuadKind kind, const TriangleFit& triangle, const QPointF points[], const QPointF& foot);

// The quad test of one kind on four points in the order given: each of the
// four rotations makes the first three points the triangle and the fourth the
// extra foot; the best symmetry score wins, ties keep the earlier rotation.
// `triangleOf(a, b, c)` must return the fit of points a, b, c (input
// indices, tried in that order; order[] in input indices).
template <typename TriangleOf>
QuadFit fitQuadWith(const QPointF points[4], QuadKind kind, TriangleOf&& triangleOf);

QuadFit fitQuad(const QPointF points[4], QuadKind kind);

// The quad a recognition process forms from four points: process V1 a
// first-generation quad that survives its first refresh, process V2 a centre
// quad or else an opposite quad. The triangles come from `triangleOf` (fits
// of the process's generation).
template <typename TriangleOf>
QuadFit fitProcessQuadWith(const QPointF points[4], int generation, TriangleOf&& triangleOf);
QuadFit fitProcessQuad(const QPointF points[4], int generation);

QuadFit finishQuad(QuadFit fit, const QPointF points[4]);
constexpr double kMaxRadius = 1000.0;

template <typename TriangleOf>
QuadFit fitQuadWith(const QPointF points[4], QuadKind kind, TriangleOf&& triangleOf)
{
    static constexpr int kRotations[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}};
    QuadFit best;
    for (const auto& r : kRotations) {
        const TriangleFit triangle = triangleOf(r[0], r[1], r[2]);
        if (!triangle.ok)
            continue;
        const int spec = quadSpec(kind, triangle, points, points[r[3]]);
        if (spec == 0)
            continue;
        const double score = symmetryScore(triangle.baseDifference);
        if (best.ok && score <= best.score)
            continue;
        best.ok = true;
        best.kind = kind;
        best.spec = spec;
        best.extra = r[3];
        best.triangle = triangle;
        best.score = score;
    }
    return best.ok ? finishQuad(best, points) : best;
}

template <typename TriangleOf>
QuadFit fitProcessQuadWith(const QPointF points[4], int generation, TriangleOf&& triangleOf)
{
    if (generation == 1) {
        QuadFit fit = fitQuadWith(points, QuadKind::V1, triangleOf);
        if (fit.ok && fit.triangle.radius > kMaxRadius)
            fit.ok = false;
        return fit;
    }
    QuadFit fit = fitQuadWith(points, QuadKind::Center, triangleOf);
    if (!fit.ok)
        fit = fitQuadWith(points, QuadKind::Opposite, triangleOf);
    return fit;
}

} // namespace VTNMarkerGeometry
