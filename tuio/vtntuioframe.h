#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSize>

class VTNTouchEntity;

// What one TUIO frame carries: the fingers as /tuio/2Dcur cursors, the
// markers as /tuio/2Dobj objects. Positions are normalised to 0..1 on the
// screen, velocities in screen widths (heights) per second, angles in
// radians growing clockwise.
struct VTNTuioCursor
{
    qint32 session = 0;
    float x = 0, y = 0, vx = 0, vy = 0, accel = 0;
};

struct VTNTuioObject
{
    qint32 session = 0;
    qint32 classId = 0; // marker type·100 + spec
    float x = 0, y = 0, angle = 0, vx = 0, vy = 0, va = 0, accel = 0, raccel = 0;
};

struct VTNTuioFrame
{
    qint32 fseq = 0;
    QList<VTNTuioCursor> cursors;
    QList<VTNTuioObject> objects;
};

// Turns the tracker's entities into frames. A session id belongs to one
// tracked entity from its first report to the report in which it is gone;
// it is never handed out again.
class VTNTuioFrameBuilder
{
public:
    // `range`: the controller's coordinate range; `orientation`: how many
    // quarter turns clockwise the screen is turned against the sensor.
    VTNTuioFrameBuilder(const QSize& range, int orientation);

    VTNTuioFrame build(const QList<VTNTouchEntity*>& entities, qint64 msecs);

    // Sensor coordinates to screen coordinates (0..1).
    QPointF normalise(const QPoint& position) const;
    // A marker's rotation (radians, clockwise on the sensor) on the screen, 0..2π.
    float angle(float rotation) const;
    // The class of a marker entity: its identifier without the instance.
    static qint32 classOf(quint32 identifier) { return qint32(identifier / 1000); }

private:
    struct Track
    {
        qint32 session;
        QPointF position;
        float angle;
        float speed;
        qint64 msecs;
    };

    QSize m_range;
    int m_orientation;
    qint32 m_nextSession = 1;
    qint32 m_fseq = 0;
    QHash<quint32, Track> m_tracks; // by entity identifier
};
