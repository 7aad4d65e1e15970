/*
 * Produces the same marker groups as an ordered lexicographic scan over every arrangement of
 * candidates, while mostly visiting each unordered choice only once. begin() builds a proximity
 * matrix and an empty per-triple fit cache. nextQuad() and nextTriangle() each drive scan() with
 * an evaluation object: its sorted() tests a choice in index order through the cache, and its
 * inOrder() measures one arrangement afresh. Choices with an apex tie among their triangles are
 * remembered and retried permutation by permutation. m_used is shared by both scans, so triangles
 * come only from candidates no quad took, and begin() must precede the next calls.
 */
#include "vtnmarkersearch.h"

#include <algorithm>

using namespace VTNMarkerGeometry;

VTNMarkerSearch::~VTNMarkerSearch() = default;

namespace {

// Computes C(k,3) + C(j,2) + i, so the triples of n candidates fill 0..C(n,3)−1 without gaps:
// (0,1,2) → 0, (0,1,3) → 1, (0,2,3) → 2, (1,2,3) → 3.
std::size_t tripleIndex(int i, int j, int k)
{
    // i < j < k: the combinatorial number system.
    return std::size_t(k) * std::size_t(k - 1) * std::size_t(k - 2) / 6 + std::size_t(j) * std::size_t(j - 1) / 2
        + std::size_t(i);
}

// Strict lexicographic order, the order in which the reference scan meets ordered choices.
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

    // The cache is keyed by sorted candidate indices, so the local indices are mapped to
    // candidates and sorted, and the returned order[] is mapped back to positions in members.
    // Example: with members {2,5,8,9}, the call (3,0,1) looks up triangle(2,5,9), and an apex at
    // candidate 9 becomes local 3. QuadEvaluation::sorted uses this only after checking that no
    // sub-triple has an apex tie.
    TriangleFit operator()(int a, int b, int c) const
    {
        int global[3] = {members[a], members[b], members[c]};
        std::sort(global, global + 3);
        TriangleFit fit = search->triangle(global[0], global[1], global[2]);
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

// Advances to the next N-subset of 0..n−1 in lexicographic order: the rightmost element that can
// still grow is raised, and the elements after it follow consecutively. Example for N = 3, n = 5:
// {0,1,4} → {0,2,3}. After {2,3,4} it returns false and leaves the array unchanged.
template <std::size_t N>
bool nextCombination(std::array<int, N>& combination, int n)
{
    for (int i = int(N) - 1; i >= 0; --i) {
        if (combination[std::size_t(i)] < n - int(N) + i) {
            ++combination[std::size_t(i)];
            for (std::size_t j = std::size_t(i) + 1; j < N; ++j)
                combination[j] = combination[j - 1] + 1;
            return true;
        }
    }
    return false;
}

// Starts at the first combination {0,…,N−1}; with fewer than N candidates there is nothing to look
// at.
template <std::size_t N>
void resetScan(VTNCombinationMarkerSearch::Scan<N>& scan, int count)
{
    scan.hasTaken = false;
    scan.exhausted = count < int(N);
    for (std::size_t i = 0; i < N; ++i)
        scan.next[i] = int(i);
    scan.orderSensitive.clear();
}

} // namespace

// m_near records, for each pair, whether the two candidates lie within the generation's side
// limit; the matrix is symmetric and its diagonal stays 0.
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
    // One slot per triple: tripleIndex(0,1,n) reduces to n(n−1)(n−2)/6. m_fits only grows and
    // keeps its storage across reports, while m_fitDone is cleared so that no fit from an earlier
    // report is read.
    const std::size_t triples = m_count >= 3 ? tripleIndex(0, 1, m_count) : 0;
    if (m_fits.size() < triples)
        m_fits.resize(triples);
    m_fitDone.assign(triples, 0);
    resetScan(m_quads, m_count);
    resetScan(m_triangles, m_count);
}

// Expects i < j < k. A triple with any side over the limit fails without calling fitTriangle or
// touching the cache; the shared default fit has ok and apexTie false. Otherwise the fit is
// measured on first request, and its order[] is rewritten from fitTriangle's positions 0..2 to
// candidate indices. The reference points into m_fits, which only begin() reallocates, so
// QuadEvaluation can hold four of them at once.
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

// `evaluate(set, fit)` tells for an unordered choice whether it is order
// sensitive and, when it is not, whether it forms a group (filling `fit`).
// Order-sensitive choices are tried in every order after the last group
// taken. The scan stops at the first choice that cannot come before the
// best group found.
template <std::size_t N, typename Fit, typename Evaluate>
bool VTNCombinationMarkerSearch::scan(Scan<N>& state, Fit& bestFit, std::array<int, N>& best, Evaluate&& evaluate)
{
    bool found = false;
    const auto isUsed = [this](const std::array<int, N>& set) {
        for (int member : set) {
            if (m_used[std::size_t(member)])
                return true;
        }
        return false;
    };
    // Permutations come in ascending order starting from the sorted set. Orders not after the last
    // group taken are skipped. The first order not before the current best ends the walk, since
    // every later order is larger. The first order that forms becomes best.
    const auto tryEveryOrder = [&](const std::array<int, N>& set) {
        std::array<int, N> order = set;
        do {
            // A continue in a do-while still evaluates next_permutation, so this only moves on to
            // the next order.
            if (state.hasTaken && !lexLess(state.taken, order))
                continue;
            if (found && !lexLess(order, best))
                break;
            Fit fit;
            if (evaluate.inOrder(order, fit)) {
                best = order;
                bestFit = fit;
                found = true;
                break;
            }
        } while (std::next_permutation(order.begin(), order.end()));
    };

    // Sensitive choices met in earlier calls are retried first; the vector keeps them even after
    // their members have been taken.
    for (const std::array<int, N>& set : state.orderSensitive) {
        if (!isUsed(set))
            tryEveryOrder(set);
    }
    while (!state.exhausted) {
        const std::array<int, N> set = state.next;
        // Every order of a later choice comes after the best found.
        if (found && !lexLess(set, best))
            break;
        // Advanced before the checks below, so a skipped, recorded or taken choice is not met
        // again. Only the break above leaves next on an unvisited choice for the following call.
        state.exhausted = !nextCombination(state.next, m_count);
        if (isUsed(set))
            continue;
        Fit fit;
        bool sensitive = false;
        // sensitive must enter false, because QuadEvaluation only ORs into it.
        const bool forms = evaluate.sorted(set, fit, sensitive);
        if (sensitive) {
            state.orderSensitive.push_back(set);
            tryEveryOrder(set);
        } else if (forms) {
            // The same in every order, and the sorted order comes first.
            best = set;
            bestFit = fit;
            found = true;
        }
    }
    // The members leave both scans through m_used, and taken marks where the ordered scan resumes.
    if (!found)
        return false;
    for (int member : best)
        m_used[std::size_t(member)] = 1;
    state.taken = best;
    state.hasTaken = true;
    return true;
}

namespace {

struct QuadEvaluation
{
    VTNCombinationMarkerSearch* search;
    const QVector<QPointF>& points;
    int generation;

    // The four sub-triples are sorted index triples, so they come straight from the cache. Any
    // apex tie marks the whole choice sensitive. When no sub-triangle fits, no rotation can
    // succeed, so the quad test is skipped. Otherwise the process's quad test runs on the points
    // in index order, and the resulting order[] and extra are positions 0..3 in set.
    bool sorted(const std::array<int, 4>& set, QuadFit& fit, bool& sensitive) const
    {
        const int p = set[0], q = set[1], r = set[2], s = set[3];
        const TriangleFit* fits[4] = {&search->triangle(p, q, r), &search->triangle(p, q, s),
                                      &search->triangle(p, r, s), &search->triangle(q, r, s)};
        bool usable = false;
        for (const TriangleFit* f : fits) {
            usable = usable || f->ok;
            sensitive = sensitive || f->apexTie;
        }
        if (sensitive || !usable)
            return false;
        const QPointF local[4] = {points[p], points[q], points[r], points[s]};
        fit = fitProcessQuadWith(local, generation, CachedTriangles{search, set.data()});
        return fit.ok;
    }

    // Measures this arrangement afresh, because with an apex tie the cached sorted-order fits may
    // pick a different apex.
    bool inOrder(const std::array<int, 4>& order, QuadFit& fit) const
    {
        const QPointF local[4] = {points[order[0]], points[order[1]], points[order[2]], points[order[3]]};
        fit = fitProcessQuad(local, generation);
        return fit.ok;
    }
};

struct TriangleEvaluation
{
    VTNCombinationMarkerSearch* search;
    const QVector<QPointF>& points;
    int generation;

    // The cached order[] holds candidate indices and is turned into positions in set. Example: set
    // {4,7,9}, with apex 7 and base 4, 9, gives order {1,0,2}.
    bool sorted(const std::array<int, 3>& set, TriangleFit& fit, bool& sensitive) const
    {
        const TriangleFit& cached = search->triangle(set[0], set[1], set[2]);
        sensitive = cached.apexTie;
        if (sensitive || !formsTriangle(cached, generation))
            return false;
        fit = cached;
        for (int& vertex : fit.order)
            vertex = vertex == set[0] ? 0 : vertex == set[1] ? 1 : 2;
        return true;
    }

    bool inOrder(const std::array<int, 3>& order, TriangleFit& fit) const
    {
        fit = fitTriangle(points[order[0]], points[order[1]], points[order[2]], generation);
        return formsTriangle(fit, generation);
    }
};

} // namespace

// members holds candidate indices in the order the winning test took them, and the fit's order[]
// and extra index into members.
bool VTNCombinationMarkerSearch::nextQuad(VTNMarkerChoice& choice)
{
    std::array<int, 4> best{};
    QuadFit fit;
    if (!scan(m_quads, fit, best, QuadEvaluation{this, m_points, m_generation}))
        return false;
    choice.size = 4;
    choice.members = best;
    choice.quad = fit;
    return true;
}

bool VTNCombinationMarkerSearch::nextTriangle(VTNMarkerChoice& choice)
{
    std::array<int, 3> best{};
    TriangleFit fit;
    if (!scan(m_triangles, fit, best, TriangleEvaluation{this, m_points, m_generation}))
        return false;
    choice.size = 3;
    // The unused fourth slot stays −1 for a triangle.
    choice.members = {{best[0], best[1], best[2], -1}};
    choice.triangle = fit;
    return true;
}
