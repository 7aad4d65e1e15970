#pragma once

#include "vtntouchentityproperties.h"

#include <QList>
#include <QMetaType>
#include <QVector>

#include <memory>

class VTNTouchEntityPrivate;
class VTNTouchPointerPrivate;

// A tracked touch: a finger (VTNTouchPointer) or a marker object made of
// three or four feet (VTNTouchTriangleBase, VTNTouchQuadBase). The tracker of
// a device owns every entity; listeners get them after each report and must
// not keep them beyond the next one.
//
// The identifier is type·100000 + spec·1000 + instance number (1..999, 0
// while unnumbered). Entities compare by identifier.
class VTNTouchEntity
{
public:
    enum Type { Pointer = 1, Triangle = 2, Quad = 3, MarkerV2 = 4 };

    virtual ~VTNTouchEntity();

    quint32 identifier() const;
    int type() const;
    bool isPointer() const;
    bool isTriangle() const; // first- or second-generation triangle-like type
    bool isQuad() const;
    // True once the entity has existed for more than a second: it is no
    // longer a candidate for marker recognition.
    bool locked() const;
    // Milliseconds on the tracker's monotonic clock when the entity was made.
    qint64 timestamp() const;

    QPoint position() const;
    quint32 pressure() const;
    quint32 radius() const;
    float rotation() const;
    VTNTouchEntityProperties properties() const;
    // Earlier states, oldest first, at most 100; the current one is not in it.
    QVector<VTNTouchEntityProperties> history() const;
    const QVector<VTNTouchEntityProperties>& constHistory() const;
    // Where the entity touches the sensor: a pointer's position, a marker's
    // feet (apex first, a quad's fourth foot last).
    QVector<QPoint> footPositions() const;

    VTNTouchEntityPrivate* d_func() { return d_ptr.get(); }
    const VTNTouchEntityPrivate* d_func() const { return d_ptr.get(); }

    friend bool operator==(const VTNTouchEntity& a, const VTNTouchEntity& b) { return a.identifier() == b.identifier(); }
    friend bool operator!=(const VTNTouchEntity& a, const VTNTouchEntity& b) { return a.identifier() != b.identifier(); }
    friend bool operator<(const VTNTouchEntity& a, const VTNTouchEntity& b) { return a.identifier() < b.identifier(); }
    friend bool operator<=(const VTNTouchEntity& a, const VTNTouchEntity& b) { return a.identifier() <= b.identifier(); }
    friend bool operator>(const VTNTouchEntity& a, const VTNTouchEntity& b) { return a.identifier() > b.identifier(); }
    friend bool operator>=(const VTNTouchEntity& a, const VTNTouchEntity& b) { return a.identifier() >= b.identifier(); }

protected:
    explicit VTNTouchEntity(VTNTouchEntityPrivate& dd);

    std::unique_ptr<VTNTouchEntityPrivate> d_ptr;

private:
    Q_DISABLE_COPY(VTNTouchEntity)
};

// One finger, followed by the controller's contact identifier.
class VTNTouchPointer : public VTNTouchEntity
{
public:
    explicit VTNTouchPointer(VTNTouchPointerPrivate& dd);

    // The controller's contact identifier; 255 once released.
    int contactId() const;

    VTNTouchPointerPrivate* d_func();
    const VTNTouchPointerPrivate* d_func() const;
};

Q_DECLARE_METATYPE(VTNTouchEntity*)
