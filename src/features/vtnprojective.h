#pragma once

#include <QPointF>
#include <QTransform>

#include <array>

// A 3x3 projective matrix in the row-vector convention used throughout the
// calibration: a point maps as [x' y' w] = [x y 1] * M, then x'/w, y'/w.
// Elements are stored row by row, h0..h8 = m11 m12 m13 / m21 m22 m23 /
// m31 m32 m33, the same order as QTransform's constructor.
//
// QTransform is not used for the projective work: its map() clips small and
// negative w for drawing, which would corrupt unnormalised matrices.
struct VTNMatrix3
{
    std::array<double, 9> h{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

    static VTNMatrix3 identity() { return VTNMatrix3(); }
    static VTNMatrix3 fromTransform(const QTransform& t);

    double operator()(int row, int column) const { return h[std::size_t(3 * row + column)]; }
    double& operator()(int row, int column) { return h[std::size_t(3 * row + column)]; }

    // This mapping followed by `next`.
    VTNMatrix3 then(const VTNMatrix3& next) const;
    // The classical adjoint: the inverse up to a scale factor, which a
    // projective mapping does not care about.
    VTNMatrix3 adjoint() const;
    double determinant() const;
    bool isFinite() const;

    // False when the point maps to infinity (w = 0) or the result is not finite.
    bool map(const QPointF& point, QPointF* mapped) const;
};

// Heckbert's projective mappings between quadrilaterals. Quadrilaterals are
// given in cyclic order q0, q1, q2, q3, matching the unit square's corners
// (0,0), (1,0), (1,1), (0,1). Every function returns false, leaving `out`
// unchanged, when the mapping does not exist: a zero divisor, a degenerate
// quadrilateral (three corners on one line, coinciding corners) or values
// that are not finite.
namespace VTNProjective {

// Opposite sides parallel (and equal) within this tolerance: the mapping is affine.
constexpr double kAffineTolerance = 1e-13;

// Whether three of the four corners lie on one line (within a tolerance
// relative to the quadrilateral's size) or a corner is not finite.
bool isDegenerate(const std::array<QPointF, 4>& q);

// Unit square onto the quadrilateral.
bool squareToQuad(const std::array<QPointF, 4>& q, VTNMatrix3* out);
// The axis-parallel rectangle with corners (u0, v0) and (u1, v1), taken in
// the order (u0,v0), (u1,v0), (u1,v1), (u0,v1), onto the quadrilateral.
bool rectToQuad(double u0, double v0, double u1, double v1, const std::array<QPointF, 4>& q, VTNMatrix3* out);
// Quadrilateral `from` onto quadrilateral `to`: the adjoint of the
// square-to-`from` mapping followed by the square-to-`to` mapping.
bool quadToQuad(const std::array<QPointF, 4>& from, const std::array<QPointF, 4>& to, VTNMatrix3* out);

} // namespace VTNProjective
