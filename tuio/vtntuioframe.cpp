/*
 * Converts each batch of tracker entities into one TUIO frame. Sensor positions are scaled by the
 * controller's range and turned by the builder's quarter turns. Each entity's track from the
 * previous build, looked up by identifier, gives its session id, velocity, turn rate and
 * acceleration. The track table is replaced on every build, so an entity missing from one batch
 * loses its session and gets a fresh one if it comes back.
 */
#include "vtntuioframe.h"

#include "vtntouchentity.h"

#include <QtMath>

#include <cmath>

// An invalid or empty range becomes 1×1 so that normalise never divides by zero; the orientation
// is brought into 0..3 even when negative, e.g. -1 gives ((-1 % 4) + 4) % 4 = 3.
VTNTuioFrameBuilder::VTNTuioFrameBuilder(const QSize& range, int orientation)
    : m_range(range.isValid() && !range.isEmpty() ? range : QSize(1, 1))
    , m_orientation(((orientation % 4) + 4) % 4)
{
}

QPointF VTNTuioFrameBuilder::normalise(const QPoint& position) const
{
    // Positions outside the range are clamped to the nearest edge before turning.
    const double u = qBound(0.0, double(position.x()) / m_range.width(), 1.0);
    const double v = qBound(0.0, double(position.y()) / m_range.height(), 1.0);
    switch (m_orientation) {
    case 1:
        // One quarter turn: sensor (u, v) = (0.2, 0.7) lands on the screen at (0.3, 0.2).
        return QPointF(1.0 - v, u);
    case 2:
        return QPointF(1.0 - u, 1.0 - v);
    case 3:
        return QPointF(v, 1.0 - u);
    default:
        return QPointF(u, v);
    }
}

float VTNTuioFrameBuilder::angle(float rotation) const
{
    // fmod keeps the sign of a negative sum, so the result is wrapped up into 0..2π; e.g. rotation
    // -0.5 at orientation 0 gives 2π - 0.5.
    double a = std::fmod(double(rotation) + m_orientation * M_PI_2, 2 * M_PI);
    if (a < 0)
        a += 2 * M_PI;
    return float(a);
}

VTNTuioFrame VTNTuioFrameBuilder::build(const QList<VTNTouchEntity*>& entities, qint64 msecs)
{
    VTNTuioFrame frame;
    frame.fseq = ++m_fseq;
    QHash<quint32, Track> tracks;
    for (const VTNTouchEntity* entity : entities) {
        const quint32 id = entity->identifier();
        // An identifier reported twice in one batch counts only once, with its first entity.
        if (tracks.contains(id))
            continue;
        const QPointF p = normalise(entity->position());
        // Fingers carry no angle, so a pointer's angle and turn rate stay 0.
        const float a = entity->isPointer() ? 0.f : angle(entity->rotation());
        Track track{0, p, a, 0.f, msecs};
        float vx = 0, vy = 0, va = 0, accel = 0;
        const auto previous = m_tracks.constFind(id);
        if (previous == m_tracks.cend()) {
            track.session = m_nextSession++;
        } else {
            track.session = previous->session;
            // A timestamp equal to or earlier than the previous one leaves every rate at 0 but
            // keeps the session.
            const double dt = (msecs - previous->msecs) / 1000.0;
            if (dt > 0) {
                vx = float((p.x() - previous->position.x()) / dt);
                vy = float((p.y() - previous->position.y()) / dt);
                double da = double(a) - previous->angle;
                // Takes the shorter way round: from 6.2 to 0.1 rad is about +0.18, not -6.1.
                if (da > M_PI)
                    da -= 2 * M_PI;
                else if (da < -M_PI)
                    da += 2 * M_PI;
                va = float(da / (2 * M_PI) / dt); // turns per second
                track.speed = std::hypot(vx, vy);
                accel = float((track.speed - previous->speed) / dt);
            }
        }
        tracks.insert(id, track);
        if (entity->isPointer()) {
            frame.cursors.append({track.session, float(p.x()), float(p.y()), vx, vy, accel});
        } else {
            VTNTuioObject o;
            o.session = track.session;
            o.classId = classOf(id);
            o.x = float(p.x());
            o.y = float(p.y());
            o.angle = a;
            o.vx = vx;
            o.vy = vy;
            o.va = va;
            o.accel = accel;
            frame.objects.append(o);
        }
    }
    // Replacing rather than merging drops the tracks of entities that are gone; m_nextSession
    // never goes back, so their sessions are not reused.
    m_tracks = tracks;
    return frame;
}
