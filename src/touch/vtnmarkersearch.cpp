#include "vtnmarkersearch.h"

#include <algorithm>

using namespace VTNMarkerGeometry;

VTNMarkerSearch::~VTNMarkerSearch() = default;

namespace {

std::size_t tripleIndex(int i, int j, int k)
{
    // i < j < k: the combinatorial number system.
    return std::size_t(k) * std::size_t(k - 1) * std::size_t(k - 2) / 6 + std::size_t(j) * std::size_t(j - 1) / 2
        + std::size_t(i);
}

template <std::size_t N>
bool lexLess(const std::array<int, N>& a, const std::array<int, N>& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The fits of the triangles among a few candidates, in the candidates' own
// order (indices local to `members`), from fits measured in any order.
struct CachedTriangles
{
    VTNCombinationMarkerSearch* search;
    const int* members;
    const TriangleFit& (*lookup)(VTNCombinationMarkerSearch*, int, int, int);

    TriangleFit operator()(int a, int b, int c) const
    {
        int global[3] = {members[a], members[b], members[c]};
        std::sort(global, global + 3);
        TriangleFit fit = lookup(search, global[0], global[1], global[2]);
        const int local[3] = {a, b, c};
        for (int& index : fit.order) {
            for (int n = 0; n < 3; ++n) {
                if (members[local[n]] == index) {
                    index = local[n];
                    break;
                }
            }
        }
        return fit;
    }
};

} // namespace

void VTNCombinationMarkerSearch::begin(const QVector<QPointF>& points, int generation)
{
    m_points = points;
    m_count = points.size();
    m_generation = generation;
    m_used.assign(std::size_t(m_count), 0);
    m_near.assign(std::size_t(m_count * m_count), 0);
    const double limit = sideLimit(generation);
    for (int i = 0; i < m_count; ++i) {
        for (int j = i + 1; j < m_count; ++j) {
            const char isNear = distance(points[i], points[j]) <= limit ? 1 : 0;
            m_near[std::size_t(i * m_count + j)] = isNear;
            m_near[std::size_t(j * m_count + i)] = isNear;
        }
    }
    const std::size_t triples = m_count >= 3 ? tripleIndex(0, 1, m_count) : 0;
    m_fits.resize(triples);
    m_fitDone.assign(triples, 0);
    m_hasQuadPosition = false;
    m_hasTrianglePosition = false;
}

const TriangleFit& VTNCombinationMarkerSearch::triangle(int i, int j, int k)
{
    static const TriangleFit kTooWide;
    if (!near(i, j) || !near(i, k) || !near(j, k))
        return kTooWide;
    const std::size_t index = tripleIndex(i, j, k);
    TriangleFit& fit = m_fits[index];
    if (!m_fitDone[index]) {
        fit = fitTriangle(m_points[i], m_points[j], m_points[k], m_generation);
        const int global[3] = {i, j, k};
        for (int& vertex : fit.order)
            vertex = global[vertex];
        m_fitDone[index] = 1;
    }
    return fit;
}

bool VTNCombinationMarkerSearch::nextQuad(VTNMarkerChoice& choice)
{
    const auto lookup = [](VTNCombinationMarkerSearch* self, int i, int j, int k) -> const TriangleFit& {
        return self->triangle(i, j, k);
    };
    std::array<int, 4> best{};
    QuadFit bestFit;
    bool found = false;
    const int n = m_count;
    for (int p = 0; p < n; ++p) {
        if (m_used[std::size_t(p)])
            continue;
        for (int q = p + 1; q < n; ++q) {
            if (m_used[std::size_t(q)])
                continue;
            for (int r = q + 1; r < n; ++r) {
                if (m_used[std::size_t(r)])
                    continue;
                for (int s = r + 1; s < n; ++s) {
                    if (m_used[std::size_t(s)])
                        continue;
                    const std::array<int, 4> set{{p, q, r, s}};
                    // Every later choice is a permutation of a later set.
                    if (found && !lexLess(set, best))
                        goto done;
                    const TriangleFit* fits[4] = {&triangle(p, q, r), &triangle(p, q, s), &triangle(p, r, s),
                                                  &triangle(q, r, s)};
                    bool usable = false;
                    bool tie = false;
                    for (const TriangleFit* fit : fits) {
                        usable = usable || fit->ok;
                        tie = tie || fit->apexTie;
                    }
                    if (!tie) {
                        // The same result in every order: the sorted one
                        // comes first, and one before the last group found
                        // failed already.
                        if (!usable || (m_hasQuadPosition && !lexLess(m_quadPosition, set)))
                            continue;
                        const QPointF points[4] = {m_points[p], m_points[q], m_points[r], m_points[s]};
                        const QuadFit fit =
                            fitProcessQuadWith(points, m_generation, CachedTriangles{this, set.data(), lookup});
                        if (fit.ok) {
                            best = set;
                            bestFit = fit;
                            found = true;
                            goto done;
                        }
                        continue;
                    }
                    // Equally good apexes: every order in turn, as the scan
                    // meets them.
                    std::array<int, 4> order = set;
                    do {
                        if (m_hasQuadPosition && !lexLess(m_quadPosition, order))
                            continue;
                        if (found && !lexLess(order, best))
                            break;
                        const QPointF points[4] = {m_points[order[0]], m_points[order[1]], m_points[order[2]],
                                                   m_points[order[3]]};
                        const QuadFit fit = fitProcessQuad(points, m_generation);
                        if (fit.ok) {
                            best = order;
                            bestFit = fit;
                            found = true;
                            break;
                        }
                    } while (std::next_permutation(order.begin(), order.end()));
                }
            }
        }
    }
done:
    if (!found)
        return false;
    for (int member : best)
        m_used[std::size_t(member)] = 1;
    m_quadPosition = best;
    m_hasQuadPosition = true;
    choice.size = 4;
    choice.members = best;
    choice.quad = bestFit;
    return true;
}

bool VTNCombinationMarkerSearch::nextTriangle(VTNMarkerChoice& choice)
{
    std::array<int, 3> best{};
    TriangleFit bestFit;
    bool found = false;
    const int n = m_count;
    for (int p = 0; p < n; ++p) {
        if (m_used[std::size_t(p)])
            continue;
        for (int q = p + 1; q < n; ++q) {
            if (m_used[std::size_t(q)] || !near(p, q))
                continue;
            for (int r = q + 1; r < n; ++r) {
                if (m_used[std::size_t(r)])
                    continue;
                const std::array<int, 3> set{{p, q, r}};
                if (found && !lexLess(set, best))
                    goto done;
                const TriangleFit& cached = triangle(p, q, r);
                if (!cached.apexTie) {
                    if (!formsTriangle(cached, m_generation)
                        || (m_hasTrianglePosition && !lexLess(m_trianglePosition, set)))
                        continue;
                    best = set;
                    bestFit = cached;
                    for (int& vertex : bestFit.order)
                        vertex = vertex == p ? 0 : vertex == q ? 1 : 2;
                    found = true;
                    goto done;
                }
                std::array<int, 3> order = set;
                do {
                    if (m_hasTrianglePosition && !lexLess(m_trianglePosition, order))
                        continue;
                    if (found && !lexLess(order, best))
                        break;
                    const TriangleFit fit =
                        fitTriangle(m_points[order[0]], m_points[order[1]], m_points[order[2]], m_generation);
                    if (formsTriangle(fit, m_generation)) {
                        best = order;
                        bestFit = fit;
                        found = true;
                        break;
                    }
                } while (std::next_permutation(order.begin(), order.end()));
            }
        }
    }
done:
    if (!found)
        return false;
    for (int member : best)
        m_used[std::size_t(member)] = 1;
    m_trianglePosition = best;
    m_hasTrianglePosition = true;
    choice.size = 3;
    choice.members = {{best[0], best[1], best[2], -1}};
    choice.triangle = bestFit;
    return true;
}
