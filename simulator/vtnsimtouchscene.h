#pragma once

#include "vtnsimmarker.h"

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QVector>

#include <limits>

// A coordinate of a scene: device units, or a share of the product's touch
// coordinate range (written "25%"), so that one scene plays on every product.
struct VTNSimSceneCoordinate
{
    double value = 0;
    bool percent = false;

    double resolve(int range) const { return percent ? value * range / 100.0 : value; }
};

struct VTNSimScenePoint
{
    VTNSimSceneCoordinate x;
    VTNSimSceneCoordinate y;

    QPointF resolve(const QSize& range) const { return {x.resolve(range.width()), y.resolve(range.height())}; }
};

// One stretch of a finger's or marker's path, from `from` to `to` ms.
struct VTNSimSceneMove
{
    enum Shape {
        Line,  // straight to `point`
        Circle // `turns` times around `point`, keeping the distance to it
    };

    Shape shape = Line;
    qint64 from = 0;
    qint64 to = 0;
    VTNSimScenePoint point;
    double turns = 0; // positive: clockwise on the screen (growing device angle)
};

// A foot lifted off the sensor for a while (a marker rocking, a finger
// bouncing): its contact ends at `from` and comes back at `to`.
struct VTNSimSceneDrop
{
    int foot = 1; // 1-based, see VTNSimMarker
    qint64 from = 0;
    qint64 to = 0;
};

// A finger or a rigid marker object put on the sensor at `down` and lifted
// at `up`.
struct VTNSimSceneObject
{
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    static constexpr int kFingerPressure = 100;
    static constexpr int kFootPressure = 60;

    QString name;
    bool isMarker = false;
    VTNSimMarker marker;     // markers only
    VTNSimScenePoint start;  // where it goes down (a marker's centre)
    qint64 down = 0;
    qint64 up = kNever;
    int pressure = kFingerPressure;
    double rotation = 0;     // markers: degrees at `down`, see VTNSimMarker
    double spin = 0;         // markers: degrees per second
    QVector<VTNSimSceneMove> moves; // in time order, not overlapping
    QVector<VTNSimSceneDrop> drops;

    int footCount() const { return isMarker ? marker.footCount() : 1; }
};

// One contact as the controller reports it.
struct VTNSimContact
{
    int id = 0;     // the controller's contact identifier
    int object = 0; // index into VTNSimTouchScene::objects()
    int foot = 1;   // 1-based
    QPoint position;
    int pressure = 0;
};

// What touches the sensor, as a function of time: fingers that go down, move
// and lift, and marker objects that move, turn and lose a foot now and then.
// contactsAt() is the one question every report generator asks: the touch
// report 13 here, the raw sensor frames (a blob under each contact) later.
//
// Contact identifiers are handed out as the controller does: a contact
// keeps its identifier while it touches; one that comes down takes the
// lowest free identifier (0-19); a lifted one frees its identifier at once,
// so that a foot back after a drop-out usually gets its old one again. The
// controller scans far faster than the host polls, so identifiers follow the
// scene's own events, not the reports. A contact that finds all 20 taken
// waits for the next one freed.
//
// Scene time starts at 0 ms; a repeating scene starts over every
// repeatLength() ms and lifts everything still down at the end of a round.
// Contacts outside the product's coordinate range are left out of the
// report (they are off the sensor).
class VTNSimTouchScene
{
public:
    static constexpr int kReportId = 13;
    static constexpr int kReportSize = 161;
    static constexpr int kRecordSize = 8;
    static constexpr int kMaxContacts = 20;
    static constexpr int kReportPeriod = 30; // ms between two polls of the host

    // A finger drawing a circle and a second-generation triangle marker
    // turning, repeating every 8 s.
    static const char* const kDemoSource;
    static VTNSimTouchScene demo();

    // A scene does not change once made, so that players on several threads
    // may share it. `repeatLength` 0: the scene plays once.
    VTNSimTouchScene() = default;
    VTNSimTouchScene(const QVector<VTNSimSceneObject>& objects, qint64 repeatLength);

    // 0: the scene plays once and whatever has no "up" stays down.
    qint64 repeatLength() const { return m_repeat; }
    bool repeats() const { return m_repeat > 0; }
    const QVector<VTNSimSceneObject>& objects() const { return m_objects; }

    // Scene time of a moment `elapsed` ms after the scene began.
    qint64 sceneTime(qint64 elapsed) const;

    // The object's reference point (a marker's centre) and rotation at scene
    // time `t`, whether it touches or not.
    QPointF positionOf(int object, qint64 t, const QSize& range) const;
    double rotationOf(int object, qint64 t) const;

    // Everything touching the sensor at `elapsed` ms, in identifier order,
    // in the range's device coordinates.
    QVector<VTNSimContact> contactsAt(qint64 elapsed, const QSize& range) const;
    // The feature report 13 the controller answers at that moment.
    QByteArray touchReport(qint64 elapsed, const QSize& range) const;

    // Report 13 carrying `contacts` (at most 20; more are cut).
    static QByteArray encodeTouchReport(const QVector<VTNSimContact>& contacts);

private:
    // One unbroken touch of one foot, with its identifier.
    struct Presence
    {
        int object;
        int foot;
        qint64 from;
        qint64 to;
        int id;
    };

    // A point whatever the range: k + w·width + h·height. Straight moves and
    // turns keep positions of this form, so each stretch of a path can
    // start from a point worked out once.
    struct RangePoint
    {
        QPointF k;
        QPointF w;
        QPointF h;

        static RangePoint of(const VTNSimScenePoint& p);
        QPointF resolve(const QSize& range) const { return k + w * range.width() + h * range.height(); }
    };
    // Where stretch `move` of `o` has taken it at `share` (0..1) of the way.
    static RangePoint along(const VTNSimSceneMove& move, const RangePoint& from, double share);

    void assignIdentifiers();
    void planPaths();

    QVector<VTNSimSceneObject> m_objects;
    QVector<QVector<RangePoint>> m_moveStarts; // per object: where each stretch begins
    QVector<Presence> m_presences;
    qint64 m_repeat = 0;
};
