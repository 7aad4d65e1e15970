/*
 * Builds the projective mappings declared in the header. squareToQuad solves the unit square onto
 * a quadrilateral; rectToQuad composes it with a scaling, and quadToQuad composes it with the
 * adjoint of another square mapping, both through then. Matrices follow the row-vector convention,
 * so a.then(b) applies a first. Each builder checks its input with isDegenerate and its result
 * with isFinite, and writes out only on success. map divides by w itself and rejects w = 0.
 */
#include "vtnprojective.h"

#include <algorithm>
#include <cmath>

namespace {

// Three corners closer to a line than this fraction of the squared size are
// taken as collinear: such a quadrilateral has no projective mapping.
constexpr double kCollinearTolerance = 1e-9;

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The z part of the 2D cross product: twice the signed area of the triangle the two vectors span.
double cross(const QPointF& a, const QPointF& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

} // namespace

// Copies QTransform's nine elements row by row, matching the layout of h.
VTNMatrix3 VTNMatrix3::fromTransform(const QTransform& t)
{
    VTNMatrix3 m;
    m.h = {{t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()}};
    return m;
}

// [x y 1] * this * next, so this mapping applies first and next second.
VTNMatrix3 VTNMatrix3::then(const VTNMatrix3& next) const
{
    VTNMatrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += (*this)(i, k) * next(k, j);
            r(i, j) = sum;
        }
    }
    return r;
}

// Each entry is a transposed cofactor, so this * adjoint equals determinant times identity; for a
// nonzero determinant it is the inverse scaled by the determinant.
VTNMatrix3 VTNMatrix3::adjoint() const
{
    const VTNMatrix3& m = *this;
    VTNMatrix3 a;
    a(0, 0) = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    a(0, 1) = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    a(0, 2) = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    a(1, 0) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    a(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    a(1, 2) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    a(2, 0) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    a(2, 1) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    a(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    return a;
}

// Cofactor expansion along the first row.
double VTNMatrix3::determinant() const
{
    const VTNMatrix3& m = *this;
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0))
        + m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

bool VTNMatrix3::isFinite() const
{
    return std::all_of(h.begin(), h.end(), [](double v) { return std::isfinite(v); });
}

// Example: with m13 = 1, m23 = 0, m33 = 1, the point (-1, 0) gives w = -1 + 0 + 1 = 0, so false is
// returned and mapped stays untouched.
bool VTNMatrix3::map(const QPointF& p, QPointF* mapped) const
{
    const VTNMatrix3& m = *this;
    const double x = p.x() * m(0, 0) + p.y() * m(1, 0) + m(2, 0);
    const double y = p.x() * m(0, 1) + p.y() * m(1, 1) + m(2, 1);
    const double w = p.x() * m(0, 2) + p.y() * m(1, 2) + m(2, 2);
    if (w == 0.0)
        return false;
    const QPointF r(x / w, y / w);
    if (!finitePoint(r))
        return false;
    *mapped = r;
    return true;
}

bool VTNProjective::isDegenerate(const std::array<QPointF, 4>& q)
{
    if (!std::all_of(q.begin(), q.end(), finitePoint))
        return true;
    // size2 is the largest squared corner distance, so scaling all corners by k scales both sides
    // of the collinearity test by k squared and the verdict does not change.
    double size2 = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const QPointF d = q[std::size_t(j)] - q[std::size_t(i)];
            size2 = std::max(size2, QPointF::dotProduct(d, d));
        }
    }
    // Zero when all four corners coincide.
    if (!(size2 > 0))
        return true;
    // Consecutive triples cover every triple of four corners.
    for (int i = 0; i < 4; ++i) {
        const QPointF& a = q[std::size_t(i)];
        const QPointF& b = q[std::size_t((i + 1) % 4)];
        const QPointF& c = q[std::size_t((i + 2) % 4)];
        // Unit square: size2 = 2 and every cross product is 1, far above 2e-9, so it is not
        // degenerate.
        if (std::abs(cross(b - a, c - a)) <= kCollinearTolerance * size2)
            return true;
    }
    return false;
}

bool VTNProjective::squareToQuad(const std::array<QPointF, 4>& q, VTNMatrix3* out)
{
    if (isDegenerate(q))
        return false;
    const double x0 = q[0].x(), y0 = q[0].y();
    const double x1 = q[1].x(), y1 = q[1].y();
    const double x2 = q[2].x(), y2 = q[2].y();
    const double x3 = q[3].x(), y3 = q[3].y();
    // sx and sy vanish when q0 - q1 + q2 - q3 = 0; for the unit square that is 0 - 1 + 1 - 0 = 0.
    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;

    // Unit square input takes the affine branch and yields the identity matrix.
    VTNMatrix3 m;
    if (std::abs(sx) <= kAffineTolerance && std::abs(sy) <= kAffineTolerance) {
        // A parallelogram: the mapping is affine.
        m.h = {{x1 - x0, y1 - y0, 0, x2 - x1, y2 - y1, 0, x0, y0, 1}};
    } else {
        const double dx1 = x1 - x2, dx2 = x3 - x2;
        const double dy1 = y1 - y2, dy2 = y3 - y2;
        // den is the cross product of the two sides meeting at q2, checked before it divides.
        const double den = dx1 * dy2 - dx2 * dy1;
        if (den == 0.0)
            return false;
        // g and h become m13 and m23, the perspective terms, so corner (1, 1) of the square gets w
        // = 1 + g + h.
        const double g = (sx * dy2 - dx2 * sy) / den;
        const double h = (dx1 * sy - sx * dy1) / den;
        m.h = {{x1 - x0 + g * x1, y1 - y0 + g * y1, g, x3 - x0 + h * x3, y3 - y0 + h * y3, h, x0, y0, 1}};
    }
    if (!m.isFinite())
        return false;
    *out = m;
    return true;
}

bool VTNProjective::rectToQuad(double u0, double v0, double u1, double v1, const std::array<QPointF, 4>& q,
                               VTNMatrix3* out)
{
    // Example: u0 = 10 and u1 = 30 give du = 20, so u = 20 maps to (20 - 10) / 20 = 0.5 in the
    // square. u1 below u0 is accepted and mirrors the rectangle.
    const double du = u1 - u0;
    const double dv = v1 - v0;
    if (du == 0.0 || dv == 0.0 || !std::isfinite(du) || !std::isfinite(dv))
        return false;
    VTNMatrix3 square;
    if (!squareToQuad(q, &square))
        return false;
    VTNMatrix3 toSquare;
    toSquare.h = {{1 / du, 0, 0, 0, 1 / dv, 0, -u0 / du, -v0 / dv, 1}};
    // The scaling onto the unit square runs first, then the square mapping.
    const VTNMatrix3 m = toSquare.then(square);
    if (!m.isFinite())
        return false;
    *out = m;
    return true;
}

bool VTNProjective::quadToQuad(const std::array<QPointF, 4>& from, const std::array<QPointF, 4>& to, VTNMatrix3* out)
{
    VTNMatrix3 fromSquare;
    VTNMatrix3 toSquare;
    if (!squareToQuad(from, &fromSquare) || !squareToQuad(to, &toSquare))
        return false;
    // The adjoint takes from back to the unit square only up to a scale factor, which cancels when
    // map divides by w, so no inverse or determinant is needed.
    const VTNMatrix3 m = fromSquare.adjoint().then(toSquare);
    if (!m.isFinite())
        return false;
    *out = m;
    return true;
}
