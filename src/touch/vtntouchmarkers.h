#pragma once

#include "vtntouchentity.h"

class VTNTouchTriangleBasePrivate;
class VTNTouchQuadBasePrivate;

// A marker object on three feet: an isosceles triangle whose apex angle
// names the marker (triangleType(), the spec).
class VTNTouchTriangleBase : public VTNTouchEntity
{
public:
    int triangleType() const;
    // The feet's contact identifiers, apex first; 255 for a lifted foot.
    QVector<int> footContactIds() const;

    VTNTouchTriangleBasePrivate* d_func();
    const VTNTouchTriangleBasePrivate* d_func() const;

protected:
    explicit VTNTouchTriangleBase(VTNTouchTriangleBasePrivate& dd);
};

// First generation (process V1): type 2, specs 1..4.
class VTNTouchTriangleV1 : public VTNTouchTriangleBase
{
public:
    explicit VTNTouchTriangleV1(VTNTouchTriangleBasePrivate& dd);
};

// Second generation (process V2): type 4, specs 1..8.
class VTNTouchTriangleV2 : public VTNTouchTriangleBase
{
public:
    explicit VTNTouchTriangleV2(VTNTouchTriangleBasePrivate& dd);
};

// A marker object on four feet: a triangle and a fourth foot at a defined
// place relative to it (quadType(), the spec).
class VTNTouchQuadBase : public VTNTouchEntity
{
public:
    int quadType() const;
    const VTNTouchTriangleBase* triangle() const;
    // The triangle's feet, apex first, then the fourth foot; 255 when lifted.
    QVector<int> footContactIds() const;

    VTNTouchQuadBasePrivate* d_func();
    const VTNTouchQuadBasePrivate* d_func() const;

protected:
    explicit VTNTouchQuadBase(VTNTouchQuadBasePrivate& dd);
};

// First generation: a spec-1 first-generation triangle and a foot beside
// its apex, type 3, specs 1 and 2 (the two mirror images).
class VTNTouchQuadV1 : public VTNTouchQuadBase
{
public:
    explicit VTNTouchQuadV1(VTNTouchQuadBasePrivate& dd);
};

// Second generation: a triangle of spec s (1..7) with a foot at its centre,
// type 4, spec s + 8.
class VTNTouchQuadCenter : public VTNTouchQuadBase
{
public:
    explicit VTNTouchQuadCenter(VTNTouchQuadBasePrivate& dd);
};

// Second generation: a spec-8 triangle with a foot opposite its apex, type 4,
// spec 16.
class VTNTouchQuadOpposite : public VTNTouchQuadBase
{
public:
    explicit VTNTouchQuadOpposite(VTNTouchQuadBasePrivate& dd);
};
