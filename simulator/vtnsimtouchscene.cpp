/*
 * Turns a list of fingers and markers into a fixed function of time. At construction it sorts each
 * path, works out where each stretch starts (planPaths, which needs the sorted moves) and hands
 * out contact identifiers over the whole timeline (assignIdentifiers), storing them as presences
 * grouped by object. contactsAt then only maps elapsed time to scene time, picks the presences
 * that cover it, places each object once and drops points off the sensor. encodeTouchReport packs
 * the result into report 13.
 */
#include "vtnsimtouchscene.h"

#include "vtnsimscenefile.h"

#include <QtEndian>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

const char* const VTNSimTouchScene::kDemoSource =
    "# A finger draws a circle on the left; a marker turns on the right and\n"
    "# loses a foot for a report or two now and then. Starts over every 8 s.\n"
    "repeat 8000\n"
    "finger f1 25% 30% up 7000\n"
    "circle f1 0-6000 25% 50% 1\n"
    "marker m1 triangle-v2 4 600 70% 50% spin 45\n"
    "drop m1 2 900-960\n"
    "drop m1 3 4500-4530\n";

VTNSimTouchScene VTNSimTouchScene::demo()
{
    const VTNSimSceneFile::Result result = VTNSimSceneFile::parse(QString::fromLatin1(kDemoSource));
    // Only debug builds stop on a parse error here; otherwise whatever scene the parser returned
    // is used.
    Q_ASSERT_X(result.isValid(), "VTNSimTouchScene::demo", qPrintable(result.error));
    return result.scene;
}

// A negative repeat length is clamped to 0, so the scene plays once.
VTNSimTouchScene::VTNSimTouchScene(const QVector<VTNSimSceneObject>& objects, qint64 repeatLength)
    : m_objects(objects)
    , m_repeat(std::max<qint64>(0, repeatLength))
{
    // Paths are kept in time order, whatever order they came in.
    for (VTNSimSceneObject& o : m_objects) {
        // The sort is stable, so stretches that start at the same time keep the order they were
        // given in.
        std::stable_sort(o.moves.begin(), o.moves.end(),
                         [](const VTNSimSceneMove& a, const VTNSimSceneMove& b) { return a.from < b.from; });
    }
    // The stretch starts are chained in list order, so they must be worked out after the sort.
    planPaths();
    assignIdentifiers();
}

qint64 VTNSimTouchScene::sceneTime(qint64 elapsed) const
{
    if (elapsed < 0)
        return 0;
    // Example: repeat 8000 and elapsed 19500 give scene time 3500. Negative elapsed counts as 0.
    return m_repeat > 0 ? elapsed % m_repeat : elapsed;
}

VTNSimTouchScene::RangePoint VTNSimTouchScene::RangePoint::of(const VTNSimScenePoint& p)
{
    // Each coordinate goes either into a share of the range or into the fixed part. Example: x
    // "25%" sets w.x to 0.25, and y 300 sets k.y to 300.
    RangePoint r;
    (p.x.percent ? r.w : r.k).rx() = p.x.percent ? p.x.value / 100.0 : p.x.value;
    (p.y.percent ? r.h : r.k).ry() = p.y.percent ? p.y.value / 100.0 : p.y.value;
    return r;
}

VTNSimTouchScene::RangePoint VTNSimTouchScene::along(const VTNSimSceneMove& move, const RangePoint& from,
                                                     double share)
{
    // resolve is linear in k, w and h, so interpolating each part on its own gives the same point
    // as interpolating the resolved points.
    const RangePoint target = RangePoint::of(move.point);
    if (move.shape == VTNSimSceneMove::Line)
        return {from.k + (target.k - from.k) * share, from.w + (target.w - from.w) * share,
                from.h + (target.h - from.h) * share};
    // Growing device angle: clockwise on the screen, y pointing down. The
    // turn is linear, so it turns each part of the point on its own.
    const double angle = qDegreesToRadians(360.0 * move.turns * share);
    // Example: one turn at share 0.5 is 180 degrees, the opposite side of the centre.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const auto turn = [c, s](const QPointF& p, const QPointF& centre) {
        const QPointF v = p - centre;
        return centre + QPointF(v.x() * c - v.y() * s, v.x() * s + v.y() * c);
    };
    return {turn(from.k, target.k), turn(from.w, target.w), turn(from.h, target.h)};
}

void VTNSimTouchScene::planPaths()
{
    m_moveStarts.clear();
    for (const VTNSimSceneObject& o : qAsConst(m_objects)) {
        QVector<RangePoint> starts;
        RangePoint at = RangePoint::of(o.start);
        for (const VTNSimSceneMove& move : o.moves) {
            starts.append(at);
            // Each stretch begins where the previous one ends at full share, however much time
            // lies between them.
            at = along(move, at, 1.0);
        }
        m_moveStarts.append(starts);
    }
}

QPointF VTNSimTouchScene::positionOf(int object, qint64 t, const QSize& range) const
{
    const VTNSimSceneObject& o = m_objects.at(object);
    // The last stretch begun before t.
    const auto next = std::lower_bound(o.moves.cbegin(), o.moves.cend(), t,
                                       [](const VTNSimSceneMove& move, qint64 time) { return move.from < time; });
    if (next == o.moves.cbegin())
        return RangePoint::of(o.start).resolve(range);
    const int index = int(next - o.moves.cbegin()) - 1;
    const VTNSimSceneMove& move = o.moves.at(index);
    // Example: a stretch from 1000 to 3000 at t 1500 has share 0.25. After `to`, the share stays
    // at 1, so the object rests at the end point. A stretch of zero length jumps straight there.
    const double share = move.to > move.from ? double(std::min(t, move.to) - move.from) / (move.to - move.from) : 1;
    return along(move, m_moveStarts.at(object).at(index), share).resolve(range);
}

double VTNSimTouchScene::rotationOf(int object, qint64 t) const
{
    const VTNSimSceneObject& o = m_objects.at(object);
    // Spin counts from `down`, so before that the rotation is the starting one. Example: rotation
    // 350, spin 45 and 2000 ms after down give 440, which becomes 80. A negative spin can give a
    // negative remainder, and that is moved into 0..360.
    const double degrees = std::fmod(o.rotation + o.spin * double(std::max<qint64>(0, t - o.down)) / 1000.0, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

QVector<VTNSimContact> VTNSimTouchScene::contactsAt(qint64 elapsed, const QSize& range) const
{
    const qint64 t = sceneTime(elapsed);
    QVector<VTNSimContact> contacts;
    // The feet are worked out once per run of an object's presences. This relies on
    // assignIdentifiers sorting presences by object.
    int placedObject = -1;
    QVector<QPointF> feet;
    // Presences are grouped by object, so each object is placed once.
    for (const Presence& p : m_presences) {
        // A presence covers from up to but not including `to`.
        if (t < p.from || t >= p.to)
            continue;
        if (p.object != placedObject) {
            placedObject = p.object;
            const VTNSimSceneObject& o = m_objects.at(p.object);
            const QPointF at = positionOf(p.object, t, range);
            feet = o.isMarker ? o.marker.feet(at, rotationOf(p.object, t)) : QVector<QPointF>{at};
        }
        const QPointF point = feet.value(p.foot - 1);
        // Points are rounded first, so -0.4 becomes 0 and still counts as on the sensor.
        const QPoint position(qRound(point.x()), qRound(point.y()));
        if (position.x() < 0 || position.y() < 0 || position.x() >= range.width() || position.y() >= range.height())
            continue; // off the sensor
        contacts.append({p.id, p.object, p.foot, position, m_objects.at(p.object).pressure});
    }
    std::sort(contacts.begin(), contacts.end(),
              [](const VTNSimContact& a, const VTNSimContact& b) { return a.id < b.id; });
    return contacts;
}

QByteArray VTNSimTouchScene::touchReport(qint64 elapsed, const QSize& range) const
{
    return encodeTouchReport(contactsAt(elapsed, range));
}

QByteArray VTNSimTouchScene::encodeTouchReport(const QVector<VTNSimContact>& contacts)
{
    // The 161 bytes are the report ID plus 20 records of 8 bytes. Records left unused stay zero,
    // so their present byte is 0.
    QByteArray report(kReportSize, '\0');
    report[0] = char(kReportId);
    const int count = std::min(int(contacts.size()), int(kMaxContacts));
    for (int k = 0; k < count; ++k) {
        const VTNSimContact& c = contacts.at(k);
        uchar* record = reinterpret_cast<uchar*>(report.data()) + 1 + kRecordSize * k;
        // Each record holds the identifier, the present flag, then x, y and pressure as 16-bit
        // little-endian values clamped to 0..65535.
        record[0] = uchar(std::clamp(c.id, 0, 255));
        record[1] = 1; // present
        qToLittleEndian<quint16>(quint16(std::clamp(c.position.x(), 0, 0xFFFF)), record + 2);
        qToLittleEndian<quint16>(quint16(std::clamp(c.position.y(), 0, 0xFFFF)), record + 4);
        qToLittleEndian<quint16>(quint16(std::clamp(c.pressure, 0, 0xFFFF)), record + 6);
    }
    return report;
}

void VTNSimTouchScene::assignIdentifiers()
{
    // Every unbroken touch of every foot, in object and foot order.
    struct Span
    {
        int object;
        int foot;
        qint64 from;
        qint64 to;
    };
    QVector<Span> spans;
    for (int i = 0; i < m_objects.size(); ++i) {
        const VTNSimSceneObject& o = m_objects.at(i);
        // In a repeating scene, everything still down is lifted at the end of the round. In a
        // one-shot scene, `up` may stay kNever.
        const qint64 end = m_repeat > 0 ? std::min(o.up, m_repeat) : o.up;
        for (int foot = 1; foot <= o.footCount(); ++foot) {
            QVector<VTNSimSceneDrop> drops;
            for (const VTNSimSceneDrop& d : o.drops) {
                if (d.foot == foot)
                    drops.append(d);
            }
            std::sort(drops.begin(), drops.end(),
                      [](const VTNSimSceneDrop& a, const VTNSimSceneDrop& b) { return a.from < b.from; });
            // A drop ends the current span at its start, and touching resumes at the later of the
            // current start and the drop's end, so overlapping drops merge. Example: down 0 with
            // drops 900-960 and 920-1000 gives spans 0-900 and 1000-end.
            qint64 from = o.down;
            for (const VTNSimSceneDrop& d : drops) {
                if (d.from > from)
                    spans.append({i, foot, from, std::min(d.from, end)});
                from = std::max(from, d.to);
            }
            if (from < end)
                spans.append({i, foot, from, end});
        }
    }
    // Spans emptied by clipping, such as an object put down after the round ends, are removed.
    spans.erase(std::remove_if(spans.begin(), spans.end(), [](const Span& s) { return s.from >= s.to; }),
                spans.end());

    // The controller's view: lifts free identifiers before anything at the
    // same moment comes down; ties go in object and foot order.
    struct Event
    {
        qint64 time;
        bool lift;
        int span;
    };
    QVector<Event> events;
    for (int s = 0; s < spans.size(); ++s) {
        events.append({spans.at(s).from, false, s});
        // A span lasting forever gets no lift event; it keeps its identifier and is added after
        // the loop.
        if (spans.at(s).to != VTNSimSceneObject::kNever)
            events.append({spans.at(s).to, true, s});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.time != b.time)
            return a.time < b.time;
        // The sort is stable, so among simultaneous events of the same kind the span order, which
        // is object then foot, decides.
        return a.lift && !b.lift;
    });

    // std::set keeps its keys in order, so begin() is the lowest free identifier.
    std::set<int> free;
    for (int id = 0; id < kMaxContacts; ++id)
        free.insert(id);
    std::deque<int> waiting;          // in order of arrival; lifted ones are skipped
    QVector<bool> lifted(spans.size(), false);
    QVector<int> ids(spans.size(), -1);
    QVector<qint64> since(spans.size(), 0);
    m_presences.clear();
    const auto take = [&](int span, qint64 time) {
        ids[span] = *free.begin();
        free.erase(free.begin());
        since[span] = time;
    };
    for (const Event& e : events) {
        if (!e.lift) {
            if (free.empty())
                waiting.push_back(e.span);
            else
                take(e.span, e.time);
            continue;
        }
        lifted[e.span] = true;
        // A span that was still waiting when it lifted just leaves the queue later.
        if (ids.at(e.span) < 0) // lifted before it ever got an identifier
            continue;
        const Span& s = spans.at(e.span);
        // A span that got an identifier and lifted at the same moment leaves no presence.
        if (e.time > since.at(e.span))
            m_presences.append({s.object, s.foot, since.at(e.span), e.time, ids.at(e.span)});
        free.insert(ids.at(e.span));
        ids[e.span] = -1;
        // Waiting spans that have already lifted are skipped. The oldest one still down takes the
        // freed identifier at the moment of the lift.
        while (!waiting.empty() && lifted.at(waiting.front()))
            waiting.pop_front();
        if (!waiting.empty()) {
            take(waiting.front(), e.time);
            waiting.pop_front();
        }
    }
    // Spans still holding an identifier here are the ones with no lift event, and their presence
    // runs to kNever.
    for (int s = 0; s < spans.size(); ++s) {
        if (ids.at(s) >= 0)
            m_presences.append({spans.at(s).object, spans.at(s).foot, since.at(s), spans.at(s).to, ids.at(s)});
    }
    // Grouping by object, in start order within each, is what lets contactsAt place each object
    // only once.
    std::sort(m_presences.begin(), m_presences.end(), [](const Presence& a, const Presence& b) {
        return a.object != b.object ? a.object < b.object : a.from < b.from;
    });
}
