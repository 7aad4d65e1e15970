#pragma once

#include "vtnmarkergeometry.h"
#include "vtntouchentity_p.h"
#include "vtntouchmarkers.h"

#include <QPointF>

#include <array>

class VTNTouchTriangleBasePrivate : public VTNTouchEntityPrivate
{
public:
    // A new triangle of `generation` on `vertices` (apex first, owned from
    // now on) as `fit` measured them.
    static VTNTouchTriangleBase* create(VTNTouchContext* context, int generation,
                                        const VTNMarkerGeometry::TriangleFit& fit,
                                        const std::array<VTNTouchPointer*, 3>& vertices);

    VTNTouchTriangleBasePrivate(VTNTouchContext* context, int generation, int spec);

    // A foot keeps its contact by identifier.
    bool takeContact(const VTNRawContact& contact) override;
    // The feet age with the marker; a foot whose contact stayed away for
    // three reports is released (it lost its contact).
    void age() override;
    // The shape check: the marker stays while its feet keep their shape.
    void refresh() override;
    void finishUpdate() override;
    QVector<QPoint> footPositions() const override;

    // Replaces the nearest lifted foot by `pointer` when the marker still
    // stands on another foot and the pointer lies near every foot.
    bool takePointer(const VTNTouchPointer* pointer);

    // Feet that took a contact in this report and have a history: the sum
    // of their latest moves.
    void addDisplacements(QPointF& sum, int& count) const;
    void moveLiftedFeet(const QPointF& by);
    bool hasLiveFoot() const;
    // Centre, radius, rotation and pressure from the feet as they are now.
    void remeasure();
    double currentRadius() const { return radiusNow; }

    std::array<std::unique_ptr<VTNTouchPointer>, 3> vertices;
    int generation;
    int spec;
    double shortest = 0.0; // side lengths at creation
    double longest = 0.0;
    double initialRadius = 0.0;
    double radiusNow = 0.0;
};

class VTNTouchQuadBasePrivate : public VTNTouchEntityPrivate
{
public:
    // A new quad of `fit.kind` on `triangle` and `fourth` (both owned from now on).
    static VTNTouchQuadBase* create(VTNTouchContext* context, const VTNMarkerGeometry::QuadFit& fit,
                                    VTNTouchTriangleBase* triangle, VTNTouchPointer* fourth);

    VTNTouchQuadBasePrivate(VTNTouchContext* context, VTNMarkerGeometry::QuadKind kind, int spec);

    bool takeContact(const VTNRawContact& contact) override;
    void age() override;
    void refresh() override;
    void finishUpdate() override;
    QVector<QPoint> footPositions() const override;
    bool takePointer(const VTNTouchPointer* pointer);

    VTNTouchTriangleBasePrivate* triangleD() const;

    std::unique_ptr<VTNTouchTriangleBase> triangle;
    std::unique_ptr<VTNTouchPointer> fourth;
    VTNMarkerGeometry::QuadKind kind;
    int spec;
    double shortest = 0.0; // distances between the four feet at creation
    double longest = 0.0;
    double initialRadius = 0.0;
};

inline QPointF pointF(const VTNTouchEntity* entity)
{
    return QPointF(entity->position());
}
