// Marker objects: the shapes each generation recognises, their upkeep and
// shape check, re-placed feet, promotion, and the production search against
// the ordered scan it replaces.

#include "vtnmanualclock.h"
#include "vtnmarkergeometry.h"
#include "vtnmarkersearch.h"
#include "vtntouchentity.h"
#include "vtntouchentity_p.h"
#include "vtntouchmarkers.h"
#include "vtntouchscene.h"
#include "vtntouchtracker.h"

#include <QRandomGenerator>
#include <QtMath>
#include <QtTest>

using namespace VTNTouchScene;
using VTNMarkerGeometry::QuadKind;

namespace {

const QPointF kApex(2000, 1500);

// A triangle from its three angles (apex first), the apex's sides scaled so
// that the longer is `leg`.
QVector<QPointF> triangleFromAngles(double apex, double atFirst, double atSecond, double leg)
{
    // By the law of sines a side is proportional to the sine of the angle opposite it, so the
    // apex-to-first side takes the second base angle and the other side takes the first. For
    // angles 40, 60 and 80 with leg 800: ab = sin 80° ≈ 0.985, ac = sin 60° ≈ 0.866, scale ≈ 812,
    // so the sides come out at about 800 and 703.
    const double ab = std::sin(qDegreesToRadians(atSecond)); // side opposite the second base vertex
    const double ac = std::sin(qDegreesToRadians(atFirst));
    const double scale = leg / std::max(ab, ac);
    // The two side directions lie symmetric about 90° and are `apex` degrees apart; an apex of 40
    // gives 70° and 110°.
    const double a = qDegreesToRadians(90.0 - apex / 2.0);
    const double b = qDegreesToRadians(90.0 + apex / 2.0);
    return rounded({kApex, kApex + scale * ab * QPointF(std::cos(a), std::sin(a)),
                    kApex + scale * ac * QPointF(std::cos(b), std::sin(b))});
}

// A tracker driven by a manual clock, so the time between reports is set by each test and not by
// wall time.
struct Rig
{
    VTNManualClock clock;
    // The clock is declared before the tracker, so it is constructed first; swapping the two
    // fields would hand the tracker the address of an object not yet built.
    VTNTouchTracker tracker{&clock};

    explicit Rig(int version)
    {
        // Recognition and generation are set before any report, so the very first update already
        // searches for markers of that generation.
        tracker.setObjectRecognitionEnabled(true);
        tracker.setProcessVersion(version);
    }
    // The clock moves before the update, so consecutive reports are `afterMs` apart (30 ms by
    // default). The returned reference is the tracker's live list, which the next update changes.
    const QList<VTNTouchEntity*>& report(const VTNTouchContacts& contacts, int afterMs = 30)
    {
        clock.advance(afterMs);
        tracker.update(contacts);
        return tracker.entities();
    }
    // Points become contacts numbered from `firstId`; keeping the same `firstId` across reports
    // keeps the ids stable, so the tracker sees the same fingers moving and not new ones.
    const QList<VTNTouchEntity*>& report(const QVector<QPointF>& points, int firstId = 1, int afterMs = 30)
    {
        return report(contacts(points, firstId), afterMs);
    }
    // Returns the first entity that is not a pointer, or null. The tests using it have at most one
    // marker at a time.
    VTNTouchEntity* marker() const
    {
        for (VTNTouchEntity* entity : tracker.entities()) {
            if (!entity->isPointer())
                return entity;
        }
        return nullptr;
    }
};

QVector<QPointF> moved(const QVector<QPointF>& points, const QPointF& by)
{
    QVector<QPointF> result;
    for (const QPointF& p : points)
        result.append(p + by);
    return result;
}

// Turns a choice into text, so two searches compare as string lists and a mismatch prints
// readably. All four members are written even for triangles, so both searches must agree on the
// fourth slot too.
QString describeChoice(const VTNMarkerChoice& c)
{
    QString text = QStringLiteral("size %1 members %2,%3,%4,%5").arg(c.size).arg(c.members[0]).arg(c.members[1])
                       .arg(c.members[2]).arg(c.members[3]);
    // A four-foot group keeps its triangle inside the quad fit; a three-foot group keeps it
    // directly.
    const VTNMarkerGeometry::TriangleFit& t = c.size == 4 ? c.quad.triangle : c.triangle;
    text += QStringLiteral(" triangle %1,%2,%3 spec %4").arg(t.order[0]).arg(t.order[1]).arg(t.order[2]).arg(t.spec);
    if (c.size == 4)
        text += QStringLiteral(" quad kind %1 spec %2 extra %3").arg(int(c.quad.kind)).arg(c.quad.spec).arg(c.quad.extra);
    return text;
}

// Every group both searches find, in order.
QStringList runSearch(VTNMarkerSearch& search, const QVector<QPointF>& points, int generation)
{
    QStringList groups;
    // The search is restarted for these points. Quads are drained before triangles, so every list
    // holds all quads first, then all triangles.
    search.begin(points, generation);
    VTNMarkerChoice choice;
    while (search.nextQuad(choice))
        groups << describeChoice(choice);
    while (search.nextTriangle(choice))
        groups << describeChoice(choice);
    return groups;
}

// Coordinates are rounded to whole numbers, matching contacts that reach the tracker as integer
// points. With the area used here, x is 500..2700 and y is 500..2300.
QPointF randomPoint(QRandomGenerator& random, const QRectF& area)
{
    return QPointF(qRound(area.x() + random.bounded(area.width())), qRound(area.y() + random.bounded(area.height())));
}

QVector<QPointF> jitter(QRandomGenerator& random, const QVector<QPointF>& points, int amount)
{
    QVector<QPointF> result;
    for (const QPointF& p : points)
        result.append(p + QPointF(random.bounded(2 * amount + 1) - amount, random.bounded(2 * amount + 1) - amount));
    return result;
}

// A scene of marker feet (of every kind, some at the edges of their
// ranges), stray fingers and, in adversarial scenes, right triangles with
// sides in arithmetic progression (3-4-5), whose apex depends on the order
// the feet are taken in.
QVector<QPointF> randomScene(QRandomGenerator& random, int maxPoints)
{
    QVector<QPointF> points;
    const QRectF area(500, 500, 2200, 1800);
    // Zero, one or two markers per scene.
    const int markers = random.bounded(3);
    for (int m = 0; m < markers; ++m) {
        const QPointF apex = randomPoint(random, area);
        const double axis = random.bounded(360.0);
        const double leg = 300 + random.bounded(1300.0);
        // Apex angles near every range limit.
        static const double kLimits[] = {20, 25, 35, 40, 45, 55, 57, 65, 70, 75, 85, 90, 95, 110, 130};
        // The angle is within ±1° of a chosen limit, so each range edge is crossed from both sides
        // across scenes.
        const double angle = kLimits[random.bounded(int(std::size(kLimits)))] + random.bounded(2.0) - 1.0;
        switch (random.bounded(5)) {
        case 0:
            points += triangle(apex, angle, leg, axis);
            break;
        case 1:
            points += centreQuad(apex, angle, leg, axis);
            break;
        case 2:
            points += oppositeQuad(apex, 120, leg, axis);
            break;
        case 3:
            // The leg is capped at 990, and the fourth foot goes at either 50° or 315°.
            points += firstGenerationQuad(apex, 30, std::min(leg, 990.0), random.bounded(2) ? 50 : 315,
                                          random.bounded(900.0), axis);
            break;
        default: {
            // 3-4-5 right triangles on the grid, possibly with a foot at the
            // centre of the hypotenuse.
            const double k = 100 + random.bounded(200);
            const QPointF o = randomPoint(random, area);
            const bool flip = random.bounded(2);
            points += {o, o + QPointF(3 * k, 0), o + QPointF(0, flip ? -4 * k : 4 * k)};
            if (random.bounded(2))
                points += o + QPointF(1.5 * k, flip ? -2 * k : 2 * k);
            break;
        }
        }
    }
    // One scene in three gets every point jittered by up to 1..4.
    if (random.bounded(3) == 0)
        points = jitter(random, points, 1 + random.bounded(4));
    // Stray points are added until the scene is full or a one-in-four draw stops it, so scenes
    // vary in size.
    while (points.size() < maxPoints && random.bounded(4) != 0)
        points.append(randomPoint(random, area));
    // Shuffle so that groups are spread over the list.
    for (int i = points.size() - 1; i > 0; --i)
        std::swap(points[i], points[random.bounded(i + 1)]);
    // Trimming after the shuffle drops random points, so a marker may lose feet. Two quads already
    // give 8 points, and a centre-foot 3-4-5 adds 4, so a scene can exceed an 11-point limit
    // before this step.
    if (points.size() > maxPoints)
        points.resize(maxPoints);
    return points;
}

} // namespace

class TestMarkers : public QObject
{
    Q_OBJECT

private slots:
    void recognition_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QVector<QPointF>>("feet");
        QTest::addColumn<quint32>("identifier"); // 0: no marker

        const QVector<QPointF> narrow800 = triangle(kApex, 30, 800);
        const QVector<QPointF> narrow1200 = triangle(kApex, 30, 1200);
        QTest::newRow("30°, 800, first generation") << 1 << narrow800 << quint32(201001);
        QTest::newRow("30°, 800, second generation") << 2 << narrow800 << quint32(401001);
        // The same 1200-long triangle is rejected by the first generation and recognised by the
        // second.
        QTest::newRow("30°, 1200, too long for the first") << 1 << narrow1200 << quint32(0);
        QTest::newRow("30°, 1200, second generation") << 2 << narrow1200 << quint32(401001);
        QTest::newRow("60° none, first") << 1 << triangle(kApex, 60, 800) << quint32(0);
        QTest::newRow("60° none, second") << 2 << triangle(kApex, 60, 800) << quint32(0);
        QTest::newRow("100°, first spec 4") << 1 << triangle(kApex, 100, 600) << quint32(204001);
        QTest::newRow("120°, second spec 8") << 2 << triangle(kApex, 120, 600) << quint32(408001);
        // Both rows keep the apex at 40° and change only the base angles: a difference of 20 gives
        // no marker, while 16 gives one.
        QTest::newRow("base angles 60/80 differ by 20") << 2 << triangleFromAngles(40, 60, 80, 800) << quint32(0);
        QTest::newRow("base angles 62/78 differ by 16") << 2 << triangleFromAngles(40, 62, 78, 800) << quint32(402001);
        QTest::newRow("spec 3 with a centre foot") << 2 << centreQuad(kApex, 50, 700) << quint32(411001);
        QTest::newRow("spec 7 with a centre foot") << 2 << centreQuad(kApex, 100, 700, 200) << quint32(415001);
        QTest::newRow("spec 8 with an opposite foot") << 2 << oppositeQuad(kApex, 120, 600, 33) << quint32(416001);
        QTest::newRow("first-generation quad, foot at 50°")
            << 1 << firstGenerationQuad(kApex, 30, 800, 50, 600) << quint32(301001);
        // Mirroring about x = 2000, the apex's own x, keeps the apex in place; the row expects the
        // same identifier as the 315° foot row below.
        QTest::newRow("mirror image, foot at 310°")
            << 1 << mirrored(firstGenerationQuad(kApex, 30, 800, 50, 600), 2000) << quint32(302001);
        QTest::newRow("first-generation quad, foot at 315°")
            << 1 << firstGenerationQuad(kApex, 30, 800, 315, 600, 250) << quint32(302001);
        QTest::newRow("foot at 80° is no quad: a triangle stays")
            << 1 << firstGenerationQuad(kApex, 30, 800, 80, 600) << quint32(201001);
    }

    void recognition()
    {
        QFETCH(int, version);
        QFETCH(QVector<QPointF>, feet);
        QFETCH(quint32, identifier);
        Rig rig(version);

        // A single report, so recognition must happen on the very first update.
        const QList<VTNTouchEntity*>& entities = rig.report(feet);

        VTNTouchEntity* marker = rig.marker();
        QCOMPARE(marker ? marker->identifier() : 0u, identifier);
        if (marker) {
            // The feet that made it are no pointers any more.
            const int stray = feet.size() - marker->footPositions().size();
            QCOMPARE(entities.size(), 1 + stray);
            QVERIFY(marker->radius() > 0);
            // Rotation is kept in [0, 2π).
            QVERIFY(marker->rotation() >= 0.0f && marker->rotation() < float(2 * M_PI));
        } else {
            QCOMPARE(entities.size(), feet.size());
        }
    }

    // The apex-to-centre direction gives the rotation; a quarter turn of the
    // marker turns it by a quarter.
    void rotationFollowsTheMarker()
    {
        Rig first(2);
        first.report(triangle(kApex, 50, 700, 90));
        Rig turned(2);
        turned.report(triangle(kApex, 50, 700, 180));
        // `fmod` keeps the sign of its first operand. Both rotations lie in [0, 2π), so adding 4π
        // keeps the sum positive and the result lands in [0, 2π).
        const double difference = std::fmod(turned.marker()->rotation() - first.marker()->rotation() + 4 * M_PI, 2 * M_PI);
        QVERIFY2(std::fabs(difference - M_PI / 2) < 0.01, qPrintable(QString::number(difference)));
    }

    void feetKeepTheirContacts()
    {
        Rig rig(2);
        const QVector<QPointF> feet = triangle(kApex, 50, 700);
        rig.report(feet);
        const quint32 id = rig.marker()->identifier();
        const QPoint start = rig.marker()->position();
        // Each step is an offset from the original feet, not from the last report, so the tenth
        // report is (100, 50) away from the start.
        for (int step = 1; step <= 10; ++step)
            rig.report(moved(feet, QPointF(10 * step, 5 * step)));
        QCOMPARE(rig.tracker.entities().size(), 1);
        QCOMPARE(rig.marker()->identifier(), id);
        QCOMPARE(rig.marker()->position(), start + QPoint(100, 50));
        // One history entry per report: the first plus ten moves.
        QCOMPARE(rig.marker()->constHistory().size(), 11);
    }

    // Fingers held for more than a second are never swallowed into a
    // marker, even when a third finger completes a marker's shape.
    void heldFingersAreNoCandidates_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("markers");
        QTest::newRow("placed together") << 300 << 1;
        QTest::newRow("two held for two seconds") << 2000 << 0;
    }

    void heldFingersAreNoCandidates()
    {
        QFETCH(int, heldMs);
        QFETCH(int, markers);
        Rig rig(2);
        const QVector<QPointF> feet = triangle(kApex, 50, 700);
        // Two feet are reported every 30 ms: 10 reports (300 ms) in the first row, 67 reports
        // (about 2 s) in the second, before the third foot arrives.
        for (int t = 0; t < heldMs; t += 30)
            rig.report(feet.mid(0, 2));
        rig.report(feet);
        QCOMPARE(countOfType(rig.tracker.entities(), VTNTouchEntity::MarkerV2), markers);
    }

    // A marker dies with all feet lifted; its number goes back to the pool.
    void markerNumbersReturnToThePool()
    {
        Rig rig(2);
        rig.report(triangle(kApex, 50, 700));
        QCOMPARE(rig.tracker.context().pool(VTNTouchContext::TriangleV2Pool).inUse(), 1);
        // A marker can outlive a report with no contacts (see `liftedMarkerKeepsItsPlace`, which
        // survives two), so several empty reports are sent before checking that it and both
        // numbers are gone.
        for (int i = 0; i < 6; ++i)
            rig.report(VTNTouchContacts());
        QVERIFY(rig.tracker.entities().isEmpty());
        QCOMPARE(rig.tracker.context().pool(VTNTouchContext::TriangleV2Pool).inUse(), 0);
        QCOMPARE(rig.tracker.context().pool(VTNTouchContext::PointerPool).inUse(), 0);
    }

    // With every foot lifted nothing moves the marker: it keeps its last
    // position and pressure, and its numbers stay finite.
    void liftedMarkerKeepsItsPlace()
    {
        Rig rig(2);
        rig.report(centreQuad(kApex, 50, 700));
        // Properties are captured before lifting, so the comparison covers position, pressure and
        // everything else they hold.
        const VTNTouchEntityProperties before = rig.marker()->properties();
        rig.report(VTNTouchContacts());
        rig.report(VTNTouchContacts());
        QVERIFY(rig.marker());
        QCOMPARE(rig.marker()->properties(), before);
        QVERIFY(std::isfinite(rig.marker()->rotation()));
    }

    // The shape check: feet whose distances stay within 0.8..1.2 of the
    // first keep the marker; scaled further, it goes (the feet may then
    // form a new marker with a new number).
    void shapeCheck_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("kept");
        QTest::newRow("jitter") << 1.01 << true;
        QTest::newRow("just inside the stretch limit") << 1.17 << true;
        QTest::newRow("beyond the stretch limit") << 1.23 << false;
        QTest::newRow("just inside the shrink limit") << 0.83 << true;
        QTest::newRow("beyond the shrink limit") << 0.77 << false;
    }

    void shapeCheck()
    {
        QFETCH(double, scale);
        QFETCH(bool, kept);
        Rig rig(2);
        const QVector<QPointF> feet = triangle(kApex, 50, 700);
        rig.report(feet);
        const quint32 id = rig.marker()->identifier();
        // The triangle is rebuilt about the same apex with every side scaled; 1.17 and 0.83 sit
        // inside the 0.8..1.2 band, while 1.23 and 0.77 fall outside it.
        const QVector<QPointF> scaled = triangle(kApex, 50, 700 * scale);
        for (int i = 0; i < 4; ++i)
            rig.report(scaled);
        QStringList ids;
        for (VTNTouchEntity* entity : rig.tracker.entities())
            ids << QString::number(entity->identifier());
        // The old number is looked for among all entities, since a dropped marker's feet may form
        // a new marker with a different number.
        QCOMPARE(ids.contains(QString::number(id)), kept);
    }

    // A foot lifted and put down again (a new contact) near where it was
    // takes its place in the same marker.
    void replacedFootIsTakenOver_data()
    {
        QTest::addColumn<bool>("quad");
        QTest::newRow("triangle") << false;
        QTest::newRow("quad's fourth foot") << true;
    }

    void replacedFootIsTakenOver()
    {
        QFETCH(bool, quad);
        Rig rig(2);
        const QVector<QPointF> feet = quad ? centreQuad(kApex, 50, 700) : triangle(kApex, 50, 700);
        rig.report(feet);
        const quint32 id = rig.marker()->identifier();
        // The last foot is lifted for three reports; for a quad this is its fourth foot.
        const int lifted = feet.size() - 1;
        for (int i = 0; i < 3; ++i)
            rig.report(feet.mid(0, lifted));
        QVector<QPointF> back = feet.mid(0, lifted);
        back.append(feet[lifted] + QPointF(8, -5));
        // The remaining feet keep ids from 1, so only the returning foot is new. It gets id 40,
        // which none of them use, and lands 8 right and 5 up from its old place.
        QList<Finger> fingers = VTNTouchScene::feet(feet.mid(0, lifted), 1);
        fingers.append({40, back.last().toPoint()});
        rig.report(contacts(fingers));

        QCOMPARE(rig.tracker.entities().size(), 1);
        QCOMPARE(rig.marker()->identifier(), id);
        // The cast follows the shape, to read the foot contact ids; the lifted foot's slot must
        // now hold the new contact's id.
        const QVector<int> ids = quad ? static_cast<VTNTouchQuadBase*>(rig.marker())->footContactIds()
                                      : static_cast<VTNTouchTriangleBase*>(rig.marker())->footContactIds();
        QCOMPARE(ids.last(), 40);
    }

    // A fresh triangle that gets its fourth foot within the second becomes
    // a quad of its generation.
    void triangleGrowsIntoAQuad_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QVector<QPointF>>("feet");
        QTest::addColumn<quint32>("triangle");
        QTest::addColumn<quint32>("quad");
        QTest::addColumn<int>("pool");
        QTest::newRow("centre quad") << 2 << centreQuad(kApex, 50, 700) << quint32(403001) << quint32(411001)
                                     << int(VTNTouchContext::TriangleV2Pool);
        QTest::newRow("first generation") << 1 << firstGenerationQuad(kApex, 30, 800, 50, 600) << quint32(201001)
                                          << quint32(301001) << int(VTNTouchContext::TriangleV1Pool);
    }

    void triangleGrowsIntoAQuad()
    {
        QFETCH(int, version);
        QFETCH(QVector<QPointF>, feet);
        QFETCH(quint32, triangle);
        QFETCH(quint32, quad);
        QFETCH(int, pool);
        Rig rig(version);
        // Three feet first give the triangle. The fourth arrives 200 ms later with feet 1..3
        // keeping their ids, within the one-second window.
        rig.report(feet.mid(0, 3));
        QCOMPARE(rig.marker()->identifier(), triangle);
        rig.report(feet, 1, 200);
        QCOMPARE(rig.tracker.entities().size(), 1);
        QCOMPARE(rig.marker()->identifier(), quad);
        // After promotion no number from the triangle's pool is still in use, so the triangle's
        // number was released.
        QCOMPARE(rig.tracker.context().pool(VTNTouchContext::Pool(pool)).inUse(), 0);
    }

    // Past its first second a triangle no longer grows: the fourth finger
    // stays a finger.
    void lockedTriangleDoesNotGrow()
    {
        Rig rig(2);
        const QVector<QPointF> feet = centreQuad(kApex, 50, 700);
        // 41 reports 30 ms apart (about 1.23 s) with three feet, past the one-second window, so
        // the fourth foot stays a pointer.
        for (int t = 0; t <= 1200; t += 30)
            rig.report(feet.mid(0, 3));
        rig.report(feet);
        QCOMPARE(rig.marker()->identifier(), quint32(403001));
        QCOMPARE(countOfType(rig.tracker.entities(), VTNTouchEntity::Pointer), 1);
    }

    // Recognition off: markers neither take contacts nor form.
    void recognitionOff()
    {
        Rig rig(2);
        const QVector<QPointF> feet = triangle(kApex, 50, 700);
        rig.report(feet);
        QVERIFY(rig.marker());
        // Turned off while the marker exists; on the next report its three feet are pointers
        // again.
        rig.tracker.setObjectRecognitionEnabled(false);
        rig.report(feet);
        QCOMPARE(countOfType(rig.tracker.entities(), VTNTouchEntity::Pointer), 3);
        for (int i = 0; i < 3; ++i)
            rig.report(feet);
        QCOMPARE(rig.tracker.entities().size(), 3);
        QVERIFY(!rig.marker());
    }

    // The production search finds the same groups, in the same order, with
    // the same feet in the same roles, as the ordered scan over every choice.
    void searchAgreesWithOrderedScan_data()
    {
        QTest::addColumn<int>("generation");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("scenes");
        // For each generation: six seeds of 60 scenes with 11 points each, plus six scenes of 16
        // points.
        for (int generation = 1; generation <= 2; ++generation) {
            for (quint32 seed = 1; seed <= 6; ++seed)
                QTest::addRow("generation %d, seed %u", generation, seed) << generation << seed << 11 << 60;
            QTest::addRow("generation %d, sixteen points", generation) << generation << 99u << 16 << 6;
        }
    }

    void searchAgreesWithOrderedScan()
    {
        QFETCH(int, generation);
        QFETCH(quint32, seed);
        QFETCH(int, count);
        QFETCH(int, scenes);
        QRandomGenerator random(seed);
        VTNCombinationMarkerSearch fast;
        VTNOrderedMarkerSearch ordered;
        int groups = 0;
        for (int scene = 0; scene < scenes; ++scene) {
            QVector<QPointF> points = randomScene(random, count);
            // `randomScene` may return fewer points than asked for, so the scene is padded to
            // exactly `count`.
            while (points.size() < count)
                points.append(randomPoint(random, QRectF(500, 500, 2200, 1800)));
            const QStringList expected = runSearch(ordered, points, generation);
            const QStringList found = runSearch(fast, points, generation);
            // The points are printed before the comparison fails, so the failing scene can be
            // rebuilt by hand.
            if (found != expected) {
                QString where;
                for (const QPointF& p : points)
                    where += QStringLiteral("(%1,%2) ").arg(p.x()).arg(p.y());
                qWarning() << "scene" << scene << where;
            }
            QCOMPARE(found, expected);
            groups += expected.size();
        }
        // Guards against an empty agreement, where neither search found a group in any scene.
        QVERIFY(groups > 0);
    }

    // Ties on purpose: 3-4-5 triangles whose apex depends on the order, and
    // two such triangles sharing feet.
    void searchAgreesOnTies_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        // The right angle is at (1000, 1000), with sides 300, 400 and 500; the next row lists the
        // same feet in reverse order.
        QTest::newRow("3-4-5") << QVector<QPointF>{{1000, 1000}, {1300, 1000}, {1000, 1400}};
        QTest::newRow("3-4-5 reversed") << QVector<QPointF>{{1000, 1400}, {1300, 1000}, {1000, 1000}};
        QTest::newRow("rectangle of 3-4-5") << QVector<QPointF>{{1000, 1000}, {1300, 1000}, {1000, 1400}, {1300, 1400}};
        QTest::newRow("rectangle and centre")
            << QVector<QPointF>{{1300, 1400}, {1000, 1000}, {1150, 1200}, {1300, 1000}, {1000, 1400}};
        // Two 600 × 800 rectangles sharing the edge at x = 600.
        QTest::newRow("two 6-8-10") << QVector<QPointF>{{0, 0}, {600, 0}, {0, 800}, {600, 800}, {1200, 0}, {1200, 800}};
        // Twelve fingers on a 300 × 400 lattice: right triangles everywhere.
        QVector<QPointF> lattice;
        // Four columns by three rows: x runs 1000..1900 and y 1000..1800.
        for (int i = 0; i < 12; ++i)
            lattice.append(QPointF(1000 + 300 * (i % 4), 1000 + 400 * (i / 4)));
        QTest::newRow("lattice") << lattice;
        QVector<QPointF> shuffled = lattice;
        // A fixed seed keeps the shuffled order the same on every run.
        QRandomGenerator random(3);
        for (int i = shuffled.size() - 1; i > 0; --i)
            std::swap(shuffled[i], shuffled[random.bounded(i + 1)]);
        QTest::newRow("lattice, shuffled") << shuffled;
    }

    void searchAgreesOnTies()
    {
        QFETCH(QVector<QPointF>, points);
        for (int generation = 1; generation <= 2; ++generation) {
            // Fresh searches for each generation, so no state carries over from the previous one.
            VTNCombinationMarkerSearch fast;
            VTNOrderedMarkerSearch ordered;
            QCOMPARE(runSearch(fast, points, generation), runSearch(ordered, points, generation));
        }
    }

    // The whole tracker with either search, over reports where markers are
    // placed, moved, bent and lifted among stray fingers.
    void trackerAgreesWithOrderedScan()
    {
        for (quint32 seed = 100; seed < 130; ++seed) {
            QRandomGenerator random(seed);
            // Even seeds run the first generation, odd seeds the second.
            const int version = 1 + int(seed % 2);
            Rig fast(version);
            Rig ordered(version);
            // The first rig keeps the tracker's default search; this one swaps in the ordered
            // scan.
            ordered.tracker.setMarkerSearch(std::make_unique<VTNOrderedMarkerSearch>());
            QVector<QPointF> points = randomScene(random, 12);
            for (int report = 0; report < 25; ++report) {
                // One report in six replaces the whole scene, so markers are lifted and new ones
                // placed.
                if (random.bounded(6) == 0)
                    points = randomScene(random, 12);
                // Feet wander at the limits of the shape check.
                points = jitter(random, points, random.bounded(3) == 0 ? 40 : 2);
                QList<Finger> fingers;
                for (int i = 0; i < points.size(); ++i) {
                    // Each point is left out with a one-in-ten chance. It keeps id i + 1, so it
                    // comes back later as the same contact.
                    if (random.bounded(10) != 0)
                        fingers.append({i + 1, points[i].toPoint(), 50 + i});
                }
                const VTNTouchContacts now = contacts(fingers);
                // Steps of 30, 230 or 430 ms, mixing quick reports with gaps that cross timing
                // windows.
                const int step = 30 + random.bounded(3) * 200;
                // Both rigs get the same contacts and the same time step, so any difference in the
                // full entity list comes from the search.
                QCOMPARE(describe(fast.report(now, step)), describe(ordered.report(now, step)));
            }
        }
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestMarkers)
#include "tst_markers.moc"
