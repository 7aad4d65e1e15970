/*
 * Implements the triangle and quad markers behind the public classes. Each marker owns its feet as
 * pointers, offers incoming contacts to them, ages them, checks its shape and drags lifted feet
 * along with the live ones. The tracker calls these in a fixed order each report: age,
 * takeContact, refresh, then finishUpdate for survivors. takePointer is how a lifted foot is
 * swapped for a fresh pointer. A quad owns a whole triangle plus a fourth foot, lets that
 * triangle's private part do most of the work, and copies the triangle's measured properties as
 * its own.
 */
#include "vtntouchmarkers.h"
#include "vtntouchmarkers_p.h"

#include <algorithm>
#include <cmath>

using namespace VTNMarkerGeometry;

namespace {

// A marker whose radius grows past this is no marker any more.
constexpr double kMaxGrowth = 1.5;
// A triangle keeps its shape while its shortest side stays above this share of the shortest side
// at creation: a 40-unit side may shrink to just over 32.
constexpr double kShrinkLimit = 0.8;
// It must also keep its widest side below this share of the longest side at creation: 50 may
// stretch to just under 60.
constexpr double kStretchLimit = 1.2;
// A fresh pointer becomes a foot only when it lies closer than this many times the marker's
// longest creation distance to every foot.
constexpr double kTakeOverReach = 2.0;

VTNTouchPointerPrivate* foot(const std::unique_ptr<VTNTouchPointer>& pointer)
{
    return pointer->d_func();
}

bool footIsLive(const std::unique_ptr<VTNTouchPointer>& pointer)
{
    return pointer->d_func()->isAlive();
}

// A foot that aging leaves not alive is released at once.
void ageFoot(const std::unique_ptr<VTNTouchPointer>& pointer)
{
    VTNTouchPointerPrivate* d = pointer->d_func();
    d->age();
    if (!d->isAlive())
        d->release();
}

// The latest move of a foot that took its contact in this report.
void addDisplacement(const std::unique_ptr<VTNTouchPointer>& pointer, QPointF& sum, int& count)
{
    const VTNTouchPointerPrivate* d = pointer->d_func();
    if (!d->isAlive() || !d->updatedNow() || d->history.size() <= 1)
        return;
    sum += QPointF(d->current.position() - d->history.last().position());
    ++count;
}

// Appends a new state shifted by the offset rounded per axis, keeping pressure, rotation and
// radius: an offset of (2.5, -1.4) moves the foot by (3, -1).
void moveFoot(const std::unique_ptr<VTNTouchPointer>& pointer, const QPointF& by)
{
    VTNTouchPointerPrivate* d = pointer->d_func();
    const VTNTouchEntityProperties& now = d->current;
    const QPoint moved = now.position() + QPoint(qRound(by.x()), qRound(by.y()));
    d->addProperties(VTNTouchEntityProperties(moved, now.pressure(), now.rotation(), now.radius()));
}

VTNTouchContext::Pool trianglePool(int generation)
{
    return generation == 1 ? VTNTouchContext::TriangleV1Pool : VTNTouchContext::TriangleV2Pool;
}

VTNTouchContext::Pool quadPool(QuadKind kind)
{
    switch (kind) {
    case QuadKind::V1:
        return VTNTouchContext::QuadV1Pool;
    case QuadKind::Center:
        return VTNTouchContext::QuadCenterPool;
    case QuadKind::Opposite:
        return VTNTouchContext::QuadOppositePool;
    }
    return VTNTouchContext::NoPool;
}

} // namespace

// --- triangles ---

VTNTouchTriangleBasePrivate::VTNTouchTriangleBasePrivate(VTNTouchContext* context, int generation, int spec)
    : VTNTouchEntityPrivate(context, generation == 1 ? VTNTouchEntity::Triangle : VTNTouchEntity::MarkerV2, spec,
                            trianglePool(generation))
    , generation(generation)
    , spec(spec)
{
}

// Builds the public class of the generation on the new private part, takes ownership of the three
// pointers and measures once. The radius from that first measurement is the one later growth is
// judged against; if it is not finite, radiusNow and initialRadius stay 0.
VTNTouchTriangleBase* VTNTouchTriangleBasePrivate::create(VTNTouchContext* context, int generation,
                                                          const TriangleFit& fit,
                                                          const std::array<VTNTouchPointer*, 3>& vertices)
{
    auto* d = new VTNTouchTriangleBasePrivate(context, generation, fit.spec);
    VTNTouchTriangleBase* triangle = generation == 1 ? static_cast<VTNTouchTriangleBase*>(new VTNTouchTriangleV1(*d))
                                                     : new VTNTouchTriangleV2(*d);
    for (std::size_t i = 0; i < 3; ++i)
        d->vertices[i].reset(vertices[i]);
    d->shortest = fit.shortest;
    d->longest = fit.longest;
    d->remeasure();
    d->initialRadius = d->radiusNow;
    return triangle;
}

// The first foot that takes the contact ends the search, so one contact feeds at most one foot.
bool VTNTouchTriangleBasePrivate::takeContact(const VTNRawContact& contact)
{
    for (const auto& vertex : vertices) {
        if (foot(vertex)->takeContact(contact))
            return true;
    }
    return false;
}

void VTNTouchTriangleBasePrivate::age()
{
    VTNTouchEntityPrivate::age();
    for (const auto& vertex : vertices)
        ageFoot(vertex);
}

bool VTNTouchTriangleBasePrivate::hasLiveFoot() const
{
    return std::any_of(vertices.begin(), vertices.end(), footIsLive);
}

void VTNTouchTriangleBasePrivate::refresh()
{
    if (!hasLiveFoot()) {
        VTNTouchEntityPrivate::age();
        return;
    }
    const QPointF p0 = pointF(vertices[0].get());
    const QPointF p1 = pointF(vertices[1].get());
    const QPointF p2 = pointF(vertices[2].get());
    const double sides[3] = {distance(p0, p1), distance(p0, p2), distance(p1, p2)};
    const double now = *std::min_element(sides, sides + 3);
    const double widest = *std::max_element(sides, sides + 3);
    // Creation sides of 40 (shortest) and 50 (longest), with sides now of 35, 45 and 58: 35 > 32
    // and 58 < 60, so the shape is kept.
    const bool shapeKept = now > kShrinkLimit * shortest && widest < kStretchLimit * longest;
    if (radiusNow > kMaxGrowth * initialRadius || radiusNow > kMaxRadius)
        alive = 0;
    else if (shapeKept)
        alive = kAliveReports;
    else
        VTNTouchEntityPrivate::age();
}

void VTNTouchTriangleBasePrivate::addDisplacements(QPointF& sum, int& count) const
{
    for (const auto& vertex : vertices)
        addDisplacement(vertex, sum, count);
}

// Only lifted feet move, so they follow the live ones and the marker keeps its shape while part of
// it is off the surface.
void VTNTouchTriangleBasePrivate::moveLiftedFeet(const QPointF& by)
{
    for (const auto& vertex : vertices) {
        if (!footIsLive(vertex))
            moveFoot(vertex, by);
    }
}

// A frame with a non-finite centre or radius leaves radiusNow and the properties unchanged.
// Pressure is the integer mean over live feet: 300 and 401 give 350.
void VTNTouchTriangleBasePrivate::remeasure()
{
    const Frame frame =
        triangleFrame(pointF(vertices[0].get()), pointF(vertices[1].get()), pointF(vertices[2].get()));
    if (!std::isfinite(frame.centre.x()) || !std::isfinite(frame.centre.y()) || !std::isfinite(frame.radius))
        return;
    quint64 pressureSum = 0;
    int live = 0;
    for (const auto& vertex : vertices) {
        if (footIsLive(vertex)) {
            pressureSum += vertex->pressure();
            ++live;
        }
    }
    // With every foot lifted the marker keeps its last pressure.
    const quint32 pressure = live > 0 ? quint32(pressureSum / quint64(live)) : current.pressure();
    radiusNow = frame.radius;
    addProperties(VTNTouchEntityProperties(QPoint(qRound(frame.centre.x()), qRound(frame.centre.y())), pressure,
                                           float(frame.rotation), quint32(qRound(frame.radius))));
}

// Feet that moved (3, 0) and (5, 2) shift every lifted foot by (4, 1) before the marker is
// measured again.
void VTNTouchTriangleBasePrivate::finishUpdate()
{
    QPointF sum;
    int count = 0;
    addDisplacements(sum, count);
    // No foot moved in this report: the marker stays where it was.
    if (count == 0)
        return;
    moveLiftedFeet(sum / count);
    remeasure();
}

QVector<QPoint> VTNTouchTriangleBasePrivate::footPositions() const
{
    return {vertices[0]->position(), vertices[1]->position(), vertices[2]->position()};
}

bool VTNTouchTriangleBasePrivate::takePointer(const VTNTouchPointer* pointer)
{
    int live = 0;
    for (const auto& vertex : vertices)
        live += footIsLive(vertex) ? 1 : 0;
    // A marker with no live foot takes no new feet, and one with all feet live has no free place.
    if (live == 0 || live == 3)
        return false;
    const QPointF at = pointF(pointer);
    const double reach = kTakeOverReach * longest;
    int nearest = -1;
    double nearestDistance = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = distance(pointF(vertices[std::size_t(i)].get()), at);
        // One foot out of reach, or a non-finite distance, refuses the pointer; live and lifted
        // feet are checked alike.
        if (!(d < reach))
            return false;
        if (!footIsLive(vertices[std::size_t(i)]) && (nearest < 0 || d < nearestDistance)) {
            nearest = i;
            nearestDistance = d;
        }
    }
    // nearest is set here because fewer than three feet are live; reset deletes the lifted foot it
    // replaces.
    vertices[std::size_t(nearest)].reset(VTNTouchPointerPrivate::takeOver(pointer));
    return true;
}

// --- quads ---

VTNTouchQuadBasePrivate::VTNTouchQuadBasePrivate(VTNTouchContext* context, QuadKind kind, int spec)
    : VTNTouchEntityPrivate(context, kind == QuadKind::V1 ? VTNTouchEntity::Quad : VTNTouchEntity::MarkerV2, spec,
                            quadPool(kind))
    , kind(kind)
    , spec(spec)
{
}

// Growth is judged against the triangle's radius now, and the quad starts from the triangle's
// current properties rather than measuring all four feet.
VTNTouchQuadBase* VTNTouchQuadBasePrivate::create(VTNTouchContext* context, const QuadFit& fit,
                                                  VTNTouchTriangleBase* triangle, VTNTouchPointer* fourth)
{
    auto* d = new VTNTouchQuadBasePrivate(context, fit.kind, fit.spec);
    VTNTouchQuadBase* quad = nullptr;
    switch (fit.kind) {
    case QuadKind::V1:
        quad = new VTNTouchQuadV1(*d);
        break;
    case QuadKind::Center:
        quad = new VTNTouchQuadCenter(*d);
        break;
    case QuadKind::Opposite:
        quad = new VTNTouchQuadOpposite(*d);
        break;
    }
    d->triangle.reset(triangle);
    d->fourth.reset(fourth);
    d->shortest = fit.shortest;
    d->longest = fit.longest;
    d->initialRadius = d->triangleD()->radiusNow;
    d->addProperties(d->triangleD()->current);
    return quad;
}

VTNTouchTriangleBasePrivate* VTNTouchQuadBasePrivate::triangleD() const
{
    return triangle->d_func();
}

bool VTNTouchQuadBasePrivate::takeContact(const VTNRawContact& contact)
{
    return triangleD()->takeContact(contact) || foot(fourth)->takeContact(contact);
}

// Ages the quad, then the triangle's own state and its three feet, then the fourth foot.
void VTNTouchQuadBasePrivate::age()
{
    VTNTouchEntityPrivate::age();
    triangleD()->age();
    ageFoot(fourth);
}

// Runs the triangle's shape check first. The quad goes on while the triangle is alive or the
// fourth foot is live, and only ages once both are gone. Only growth ends it: a triangle radius
// above 1.5 times the quad's creation radius, or above kMaxRadius, sets alive to 0; anything else
// resets it to kAliveReports.
void VTNTouchQuadBasePrivate::refresh()
{
    VTNTouchTriangleBasePrivate* t = triangleD();
    t->refresh();
    if (!t->isAlive() && !footIsLive(fourth)) {
        VTNTouchEntityPrivate::age();
        return;
    }
    const double r = t->currentRadius();
    alive = (r > kMaxGrowth * initialRadius || r > kMaxRadius) ? 0 : kAliveReports;
}

// All four feet feed the mean move, and the lifted ones follow it. Centre, rotation, radius and
// pressure come from the triangle alone, so the fourth foot's pressure never counts.
void VTNTouchQuadBasePrivate::finishUpdate()
{
    VTNTouchTriangleBasePrivate* t = triangleD();
    QPointF sum;
    int count = 0;
    t->addDisplacements(sum, count);
    addDisplacement(fourth, sum, count);
    if (count == 0)
        return;
    const QPointF by = sum / count;
    t->moveLiftedFeet(by);
    if (!footIsLive(fourth))
        moveFoot(fourth, by);
    t->remeasure();
    addProperties(t->current);
}

QVector<QPoint> VTNTouchQuadBasePrivate::footPositions() const
{
    QVector<QPoint> feet = triangleD()->footPositions();
    feet.append(fourth->position());
    return feet;
}

// A lifted triangle foot is filled first. Failing that, a lifted fourth foot is replaced when the
// pointer lies within twice the quad's longest creation distance of all four feet.
bool VTNTouchQuadBasePrivate::takePointer(const VTNTouchPointer* pointer)
{
    if (triangleD()->takePointer(pointer))
        return true;
    if (footIsLive(fourth))
        return false;
    const QPointF at = pointF(pointer);
    const double reach = kTakeOverReach * longest;
    for (const QPoint& position : footPositions()) {
        if (!(distance(QPointF(position), at) < reach))
            return false;
    }
    fourth.reset(VTNTouchPointerPrivate::takeOver(pointer));
    return true;
}

// --- public classes ---

VTNTouchTriangleBase::VTNTouchTriangleBase(VTNTouchTriangleBasePrivate& dd)
    : VTNTouchEntity(dd)
{
}

int VTNTouchTriangleBase::triangleType() const { return d_func()->spec; }

QVector<int> VTNTouchTriangleBase::footContactIds() const
{
    QVector<int> ids;
    for (const auto& vertex : d_func()->vertices)
        ids.append(vertex->contactId());
    return ids;
}

VTNTouchTriangleBasePrivate* VTNTouchTriangleBase::d_func()
{
    return static_cast<VTNTouchTriangleBasePrivate*>(d_ptr.get());
}

const VTNTouchTriangleBasePrivate* VTNTouchTriangleBase::d_func() const
{
    return static_cast<const VTNTouchTriangleBasePrivate*>(d_ptr.get());
}

VTNTouchTriangleV1::VTNTouchTriangleV1(VTNTouchTriangleBasePrivate& dd)
    : VTNTouchTriangleBase(dd)
{
}

VTNTouchTriangleV2::VTNTouchTriangleV2(VTNTouchTriangleBasePrivate& dd)
    : VTNTouchTriangleBase(dd)
{
}

VTNTouchQuadBase::VTNTouchQuadBase(VTNTouchQuadBasePrivate& dd)
    : VTNTouchEntity(dd)
{
}

int VTNTouchQuadBase::quadType() const { return d_func()->spec; }

const VTNTouchTriangleBase* VTNTouchQuadBase::triangle() const { return d_func()->triangle.get(); }

QVector<int> VTNTouchQuadBase::footContactIds() const
{
    QVector<int> ids = d_func()->triangle->footContactIds();
    ids.append(d_func()->fourth->contactId());
    return ids;
}

VTNTouchQuadBasePrivate* VTNTouchQuadBase::d_func()
{
    return static_cast<VTNTouchQuadBasePrivate*>(d_ptr.get());
}

const VTNTouchQuadBasePrivate* VTNTouchQuadBase::d_func() const
{
    return static_cast<const VTNTouchQuadBasePrivate*>(d_ptr.get());
}

VTNTouchQuadV1::VTNTouchQuadV1(VTNTouchQuadBasePrivate& dd)
    : VTNTouchQuadBase(dd)
{
}

VTNTouchQuadCenter::VTNTouchQuadCenter(VTNTouchQuadBasePrivate& dd)
    : VTNTouchQuadBase(dd)
{
}

VTNTouchQuadOpposite::VTNTouchQuadOpposite(VTNTouchQuadBasePrivate& dd)
    : VTNTouchQuadBase(dd)
{
}
