/*
 * Turns fresh pointers into marker entities once per report. process() first offers each fresh
 * pointer to the existing markers. It then collects the pointers still fresh as candidates, with
 * candidate i at points[i], and lets the search pick quads and then triangles among them. Each
 * group becomes a new marker built on unnumbered copies of its feet, and the original pointers are
 * released. Finally, unlocked triangles of the process's generation grow into quads with one fresh
 * pointer each. The V1 and V2 subclasses differ in which marker types accept pointers and which
 * triangles may grow.
 */
#include "vtntouchentityprocess.h"
#include "vtnmarkersearch.h"
#include "vtntouchmarkers_p.h"

using namespace VTNMarkerGeometry;

namespace {

// A pointer counts only while it is alive, not removed and not yet locked.
bool isFreshPointer(VTNTouchEntity* entity)
{
    const VTNTouchEntityPrivate* d = entity->d_func();
    return entity->isPointer() && d->isAlive() && !d->removed && !d->locked();
}

// Marks the entity removed as well as released, so later loops over the list skip it both as a
// marker and as a candidate.
void releaseAndRemove(VTNTouchEntity* entity)
{
    entity->d_func()->removed = true;
    entity->d_func()->release();
}

// Markers receive copies of the feet; the list's own pointers are released afterwards by the
// caller.
std::array<VTNTouchPointer*, 3> takeOverFeet(const std::array<const VTNTouchPointer*, 3>& feet)
{
    return {{VTNTouchPointerPrivate::takeOver(feet[0]), VTNTouchPointerPrivate::takeOver(feet[1]),
             VTNTouchPointerPrivate::takeOver(feet[2])}};
}

bool isFirstGenerationTriangle(VTNTouchEntity* entity)
{
    return entity->type() == VTNTouchEntity::Triangle && dynamic_cast<VTNTouchTriangleBase*>(entity);
}

// The dynamic_cast excludes quads, which share the MarkerV2 type.
bool isSecondGenerationTriangle(VTNTouchEntity* entity)
{
    return entity->type() == VTNTouchEntity::MarkerV2 && dynamic_cast<VTNTouchTriangleBase*>(entity);
}

} // namespace

VTNTouchEntityProcess::VTNTouchEntityProcess(VTNTouchContext* context, VTNMarkerSearch* search, int generation)
    : m_context(context)
    , m_search(search)
    , m_generation(generation)
{
}

VTNTouchEntityProcess::~VTNTouchEntityProcess() = default;

void VTNTouchEntityProcess::process(QList<VTNTouchEntity*>& entities)
{
    // m_entities is valid only during this call. attachPointers() runs first so that pointers
    // adopted by existing markers are released and are no longer fresh when candidates are
    // collected.
    m_entities = &entities;
    attachPointers();

    m_candidates.clear();
    QVector<QPointF> points;
    for (VTNTouchEntity* entity : entities) {
        if (isFreshPointer(entity)) {
            m_candidates.append(static_cast<VTNTouchPointer*>(entity));
            points.append(pointF(entity));
        }
    }
    // The search's candidate indices are positions in m_candidates.
    m_search->begin(points, m_generation);
    // Quads come first; the search's used set then keeps their members out of the triangle scan.
    formQuads();
    formTriangles();
    promoteTriangles();
    m_entities = nullptr;
}

void VTNTouchEntityProcess::formQuads()
{
    // Needs at least four fresh candidates as well as more than three entities.
    if (m_entities->size() <= 3 || m_candidates.size() < 4)
        return;
    VTNMarkerChoice choice;
    while (m_search->nextQuad(choice)) {
        const QuadFit& fit = choice.quad;
        // Fit indices are positions in choice.members, which holds indices into m_candidates.
        const auto member = [&](int local) { return m_candidates[choice.members[std::size_t(local)]]; };
        const std::array<const VTNTouchPointer*, 3> feet{
            {member(fit.triangle.order[0]), member(fit.triangle.order[1]), member(fit.triangle.order[2])}};
        VTNTouchTriangleBase* triangle =
            VTNTouchTriangleBasePrivate::create(m_context, m_generation, fit.triangle, takeOverFeet(feet));
        VTNTouchQuadBase* quad = VTNTouchQuadBasePrivate::create(m_context, fit, triangle,
                                                                 VTNTouchPointerPrivate::takeOver(member(fit.extra)));
        // The originals are released but not removed: with no contact they fail isAlive() and stop
        // being fresh, yet they stay in the list.
        for (int i = 0; i < 4; ++i)
            member(i)->d_func()->release();
        quad->d_func()->refresh();
        // Restarts the lock timeout from this report.
        quad->d_func()->timestamp = m_context->now();
        m_entities->append(quad);
    }
}

void VTNTouchEntityProcess::formTriangles()
{
    // Only the entity count is checked here; with fewer than three unused candidates,
    // nextTriangle() simply finds nothing.
    if (m_entities->size() <= 2)
        return;
    VTNMarkerChoice choice;
    while (m_search->nextTriangle(choice)) {
        const TriangleFit& fit = choice.triangle;
        const auto member = [&](int local) { return m_candidates[choice.members[std::size_t(local)]]; };
        const std::array<const VTNTouchPointer*, 3> feet{
            {member(fit.order[0]), member(fit.order[1]), member(fit.order[2])}};
        VTNTouchTriangleBase* triangle =
            VTNTouchTriangleBasePrivate::create(m_context, m_generation, fit, takeOverFeet(feet));
        for (int i = 0; i < 3; ++i)
            member(i)->d_func()->release();
        triangle->d_func()->refresh();
        triangle->d_func()->timestamp = m_context->now();
        m_entities->append(triangle);
    }
}

template <typename Offer>
void VTNTouchEntityProcess::offerPointers(Offer&& offer)
{
    QList<VTNTouchEntity*>& entities = *m_entities;
    for (VTNTouchEntity* entity : entities) {
        if (!isFreshPointer(entity))
            continue;
        auto* pointer = static_cast<VTNTouchPointer*>(entity);
        for (VTNTouchEntity* marker : entities) {
            if (marker->isPointer() || marker->d_func()->removed)
                continue;
            if (offer(marker, pointer)) {
                pointer->d_func()->release();
                break;
            }
        }
    }
}

// The quad kind is V1 for generation 1 and Center otherwise, so promotion never forms opposite
// quads. count is fixed first, so quads appended during the loop are not visited. For each
// eligible triangle, fresh pointers are tried in list order, and the first one that passes wins.
void VTNTouchEntityProcess::promote(bool (*isCandidate)(VTNTouchEntity*))
{
    QList<VTNTouchEntity*>& entities = *m_entities;
    const QuadKind kind = m_generation == 1 ? QuadKind::V1 : QuadKind::Center;
    const int count = entities.size();
    for (int i = 0; i < count; ++i) {
        VTNTouchEntity* entity = entities[i];
        if (!isCandidate(entity) || entity->locked() || entity->d_func()->removed)
            continue;
        auto* triangle = static_cast<VTNTouchTriangleBase*>(entity);
        VTNTouchTriangleBasePrivate* t = triangle->d_func();
        for (int j = 0; j < count; ++j) {
            if (!isFreshPointer(entities[j]))
                continue;
            auto* pointer = static_cast<VTNTouchPointer*>(entities[j]);
            // Only the arrangement with the triangle's vertices in stored order and the pointer as
            // fourth foot is tested, unlike the four rotations of fitQuadWith. The
            // first-generation radius limit matches fitProcessQuadWith.
            const QPointF points[4] = {pointF(t->vertices[0].get()), pointF(t->vertices[1].get()),
                                       pointF(t->vertices[2].get()), pointF(pointer)};
            QuadFit fit;
            fit.triangle = fitTriangle(points[0], points[1], points[2], m_generation);
            if (!fit.triangle.ok)
                continue;
            fit.spec = quadSpec(kind, fit.triangle, points, points[3]);
            if (fit.spec == 0 || (m_generation == 1 && fit.triangle.radius > kMaxRadius))
                continue;
            fit.ok = true;
            fit.kind = kind;
            fit.extra = 3;
            fit.score = symmetryScore(fit.triangle.baseDifference);
            fit = finishQuad(fit, points);

            // Order indices 0..2 are positions in t->vertices, because points[0..2] are those
            // vertices in order.
            const std::array<const VTNTouchPointer*, 3> feet{{t->vertices[std::size_t(fit.triangle.order[0])].get(),
                                                              t->vertices[std::size_t(fit.triangle.order[1])].get(),
                                                              t->vertices[std::size_t(fit.triangle.order[2])].get()}};
            VTNTouchTriangleBase* grown =
                VTNTouchTriangleBasePrivate::create(m_context, m_generation, fit.triangle, takeOverFeet(feet));
            VTNTouchQuadBase* quad =
                VTNTouchQuadBasePrivate::create(m_context, fit, grown, VTNTouchPointerPrivate::takeOver(pointer));
            // Removing both means no later triangle in this pass can take the same pointer, and
            // the old triangle is not promoted again.
            releaseAndRemove(triangle);
            releaseAndRemove(pointer);
            quad->d_func()->timestamp = m_context->now();
            entities.append(quad);
            break;
        }
    }
}

VTNTouchEntityProcessV1::VTNTouchEntityProcessV1(VTNTouchContext* context, VTNMarkerSearch* search)
    : VTNTouchEntityProcess(context, search, 1)
{
}

void VTNTouchEntityProcessV1::attachPointers()
{
    offerPointers([](VTNTouchEntity* marker, VTNTouchPointer* pointer) {
        // Only first-generation marker types accept pointers here.
        if (marker->type() == VTNTouchEntity::Quad) {
            if (auto* quad = dynamic_cast<VTNTouchQuadBase*>(marker))
                return quad->d_func()->takePointer(pointer);
        } else if (marker->type() == VTNTouchEntity::Triangle) {
            if (auto* triangle = dynamic_cast<VTNTouchTriangleBase*>(marker))
                return triangle->d_func()->takePointer(pointer);
        }
        return false;
    });
}

void VTNTouchEntityProcessV1::promoteTriangles()
{
    promote(isFirstGenerationTriangle);
}

VTNTouchEntityProcessV2::VTNTouchEntityProcessV2(VTNTouchContext* context, VTNMarkerSearch* search)
    : VTNTouchEntityProcess(context, search, 2)
{
}

void VTNTouchEntityProcessV2::attachPointers()
{
    // Type 4 is both a triangle and a quad type: the marker's shape decides.
    offerPointers([](VTNTouchEntity* marker, VTNTouchPointer* pointer) {
        // Markers of first-generation types never take pointers in this process.
        if (marker->type() != VTNTouchEntity::MarkerV2)
            return false;
        if (auto* quad = dynamic_cast<VTNTouchQuadBase*>(marker))
            return quad->d_func()->takePointer(pointer);
        if (auto* triangle = dynamic_cast<VTNTouchTriangleBase*>(marker))
            return triangle->d_func()->takePointer(pointer);
        return false;
    });
}

void VTNTouchEntityProcessV2::promoteTriangles()
{
    promote(isSecondGenerationTriangle);
}
