#pragma once

#include "vtnmarkergeometry.h"

#include <QPointF>
#include <QVector>

#include <array>
#include <vector>

// A group of candidate pointers that forms a marker.
struct VTNMarkerChoice
{
    int size = 0;
    // Candidate indices, in the order the shape test took them; the fits'
    // vertex indices count into this array.
    std::array<int, 4> members{{-1, -1, -1, -1}};
    VTNMarkerGeometry::TriangleFit triangle; // size 3
    VTNMarkerGeometry::QuadFit quad;         // size 4
};

// Finds the groups of fresh pointers that become markers. The result is
// defined by a scan over every ordered choice of four (then three) distinct
// candidates, in lexicographic order of their indices, where the first
// choice that passes the shape test wins and its members leave the scan,
// which goes on after it. Implementations may search differently but must
// give the same groups, in the same order, with the same member order.
class VTNMarkerSearch
{
public:
    virtual ~VTNMarkerSearch();

    // The candidates' positions in list order, and the marker generation.
    virtual void begin(const QVector<QPointF>& points, int generation) = 0;
    virtual bool nextQuad(VTNMarkerChoice& choice) = 0;
    // Triangles among the candidates that no quad took.
    virtual bool nextTriangle(VTNMarkerChoice& choice) = 0;
};

// The production search: unordered choices with the triangle fits of each
// three candidates measured once. The order of a choice matters only where
// two vertices are equally good apexes (a triangle whose middle side is the
// mean of the other two, such as 3-4-5); only such choices are tried in every
// order.
class VTNCombinationMarkerSearch : public VTNMarkerSearch
{
public:
    void begin(const QVector<QPointF>& points, int generation) override;
    bool nextQuad(VTNMarkerChoice& choice) override;
    bool nextTriangle(VTNMarkerChoice& choice) override;

    // The fit of candidates i < j < k, measured once.
    const VTNMarkerGeometry::TriangleFit& triangle(int i, int j, int k);

    // Where the scan of groups of N stands: the last group taken, the next
    // unordered choice not yet looked at, and the order-sensitive choices
    // met so far (the only ones before it that may still form a group).
    template <std::size_t N>
    struct Scan
    {
        std::array<int, N> taken{};
        bool hasTaken = false;
        std::array<int, N> next{};
        bool exhausted = false;
        std::vector<std::array<int, N>> orderSensitive;
    };

private:
    template <std::size_t N, typename Fit, typename Evaluate>
    bool scan(Scan<N>& state, Fit& bestFit, std::array<int, N>& best, Evaluate&& evaluate);

    bool near(int i, int j) const { return m_near[std::size_t(i * m_count + j)] != 0; }

    QVector<QPointF> m_points;
    int m_count = 0;
    int m_generation = 2;
    std::vector<char> m_used;
    std::vector<char> m_near;
    std::vector<VTNMarkerGeometry::TriangleFit> m_fits;
    std::vector<char> m_fitDone;
    Scan<4> m_quads;
    Scan<3> m_triangles;
};
