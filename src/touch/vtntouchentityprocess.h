#pragma once

#include <QList>

class VTNMarkerSearch;
class VTNTouchContext;
class VTNTouchEntity;
class VTNTouchPointer;

// One run of marker recognition over a tracker's entity list: fresh
// pointers re-placed near a marker replace its lifted feet, groups of fresh
// pointers become quads and triangles, and fresh triangles with one more
// fresh pointer become quads. Pointers held longer than a second are never
// taken into a marker. New markers are appended to the list; pointers taken
// are released and leave the list at the end of the report.
class VTNTouchEntityProcess
{
public:
    VTNTouchEntityProcess(VTNTouchContext* context, VTNMarkerSearch* search, int generation);
    virtual ~VTNTouchEntityProcess();

    virtual void process(QList<VTNTouchEntity*>& entities);
    // The first step: re-placed feet.
    virtual void attachPointers() = 0;
    // The last step: triangles that grow a fourth foot.
    virtual void promoteTriangles() = 0;

protected:
    void formQuads();
    void formTriangles();
    // Offers every fresh pointer to the markers `accepts` lets through.
    template <typename Offer>
    void offerPointers(Offer&& offer);
    void promote(bool (*isCandidate)(VTNTouchEntity*));

    VTNTouchContext* m_context;
    VTNMarkerSearch* m_search;
    int m_generation;
    QList<VTNTouchEntity*>* m_entities = nullptr;
    QList<VTNTouchPointer*> m_candidates;
};

// First generation: first-generation triangles (type 2) and quads (type 3).
class VTNTouchEntityProcessV1 : public VTNTouchEntityProcess
{
public:
    VTNTouchEntityProcessV1(VTNTouchContext* context, VTNMarkerSearch* search);
    void attachPointers() override;
    void promoteTriangles() override;
};

// Second generation: triangles, centre quads and opposite quads (type 4).
class VTNTouchEntityProcessV2 : public VTNTouchEntityProcess
{
public:
    VTNTouchEntityProcessV2(VTNTouchContext* context, VTNMarkerSearch* search);
    void attachPointers() override;
    void promoteTriangles() override;
};
