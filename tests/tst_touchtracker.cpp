// The touch tracker: pointers followed by contact identifier, ageing,
// history, instance numbers, locking on the injectable clock, and the value
// types of touches.

#include "vtnhtouch.h"
#include "vtnmanualclock.h"
#include "vtntouchentity.h"
#include "vtntouchentity_p.h"
#include "vtntouchscene.h"
#include "vtntouchtracker.h"

#include <QtTest>

using namespace VTNTouchScene;

namespace {

// Returns the identifiers in list order, so one QCOMPARE checks both which entities exist and the
// order they were created in.
QList<quint32> identifiers(const QList<VTNTouchEntity*>& entities)
{
    QList<quint32> ids;
    for (const VTNTouchEntity* entity : entities)
        ids << entity->identifier();
    return ids;
}

} // namespace

// QtTest runs every slot on one object, so the manual clock keeps its time across tests. Only the
// tracker is rebuilt per test, which is why the checks rely on time differences alone.
class TestTouchTracker : public QObject
{
    Q_OBJECT

private:
    VTNManualClock clock;
    std::unique_ptr<VTNTouchTracker> tracker;

    // The clock moves before the update, so reports are 30 ms apart by default. An empty list is
    // still a report, one in which every contact is missing.
    void report(const QList<Finger>& fingers, int afterMs = 30)
    {
        clock.advance(afterMs);
        tracker->update(contacts(fingers));
    }

private slots:
    void init() { tracker = std::make_unique<VTNTouchTracker>(&clock); }

    void newTracker()
    {
        QVERIFY(!tracker->objectRecognitionEnabled());
        // Values above the allowed range leave the version unchanged at 2, while a negative value
        // is clamped to 0.
        QCOMPARE(tracker->processVersion(), 2);
        tracker->setProcessVersion(5);
        QCOMPARE(tracker->processVersion(), 2);
        tracker->setProcessVersion(-1);
        QCOMPARE(tracker->processVersion(), 0);
    }

    // A contact missing from one or two reports keeps its pointer; missing
    // from three, it comes back as a new pointer with a new number.
    void missingReports_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<quint32>("identifier");
        QTest::newRow("one") << 1 << quint32(101001);
        QTest::newRow("two") << 2 << quint32(101001);
        // After three missing reports the contact is treated as new and gets the next identifier
        // in sequence.
        QTest::newRow("three") << 3 << quint32(101002);
    }

    void missingReports()
    {
        QFETCH(int, missing);
        QFETCH(quint32, identifier);
        report({{7, {100, 200}}});
        for (int i = 0; i < missing; ++i)
            report({});
        report({{7, {110, 210}}});
        QCOMPARE(identifiers(tracker->entities()), QList<quint32>{identifier});
        QCOMPARE(tracker->entities().first()->position(), QPoint(110, 210));
    }

    void contactsBecomePointers()
    {
        // Three contacts yield two pointers: the one with contact id 255 produces none. The other
        // two are numbered in report order.
        report({{3, {10, 20}, 40}, {255, {50, 50}}, {4, {30, 40}, 60}});
        QCOMPARE(identifiers(tracker->entities()), (QList<quint32>{101001, 101002}));
        // The static_cast depends on this being a pointer entity, which the isPointer check below
        // confirms.
        const auto* pointer = static_cast<VTNTouchPointer*>(tracker->entities().at(1));
        QCOMPARE(pointer->contactId(), 4);
        QCOMPARE(pointer->pressure(), 60u);
        QVERIFY(pointer->isPointer() && !pointer->isTriangle() && !pointer->isQuad());
        // Order of the list is the order of creation; matching by identifier.
        report({{4, {31, 41}}, {3, {11, 21}}});
        QCOMPARE(tracker->entities().at(0)->position(), QPoint(11, 21));
        QCOMPARE(tracker->entities().at(1)->position(), QPoint(31, 41));
    }

    // 150 reports: the history holds the states of reports 50..149 (the
    // current one is not in it), the first properties those of report 0.
    void historyIsBounded()
    {
        // Report i puts the contact at x = i. After 150 reports the current state is report 149,
        // and the 100 kept states are reports 49 to 148, oldest first.
        for (int i = 0; i < 150; ++i)
            report({{1, {i, 1000 + i}, 10}});
        const VTNTouchEntity* pointer = tracker->entities().first();
        QCOMPARE(pointer->position(), QPoint(149, 1149));
        QCOMPARE(pointer->constHistory().size(), 100);
        QCOMPARE(pointer->history().first().position(), QPoint(49, 1049));
        QCOMPARE(pointer->history().last().position(), QPoint(148, 1148));
        // The first properties survive even after the history has dropped that report.
        QCOMPARE(pointer->d_func()->first.position(), QPoint(0, 1000));
    }

    void firstHistoryEntryIsEmpty()
    {
        report({{1, {5, 6}}});
        const VTNTouchEntity* pointer = tracker->entities().first();
        QCOMPARE(pointer->constHistory().size(), 1);
        // A single report leaves one default, invalid entry in the history.
        QVERIFY(!pointer->constHistory().first().isValid());
        QCOMPARE(pointer->d_func()->first.position(), QPoint(5, 6));
    }

    // Locking follows the tracker's monotonic clock.
    void locking()
    {
        report({{1, {5, 6}}});
        VTNTouchEntity* pointer = tracker->entities().first();
        QVERIFY(!pointer->locked());
        // Locking is judged against the clock when asked, with no further report: at 1000 ms after
        // the report it is still unlocked, at 1001 ms locked.
        clock.advance(1000);
        QVERIFY(!pointer->locked());
        clock.advance(1);
        QVERIFY(pointer->locked());
    }

    // Numbers rotate through 1..999 and skip those in use; a full pool
    // leaves the entity unnumbered.
    void numberPool()
    {
        VTNTouchNumberPool pool;
        QCOMPARE(pool.take(), 1);
        QCOMPARE(pool.take(), 2);
        pool.give(1);
        // Freed numbers are reused only when the rotating counter reaches them again.
        QCOMPARE(pool.take(), 3); // the counter moves on
        for (int i = 4; i <= 999; ++i)
            QCOMPARE(pool.take(), i);
        QCOMPARE(pool.take(), 1); // after 999 comes 1, free again
        QCOMPARE(pool.take(), 0); // full
        pool.give(500);
        QCOMPARE(pool.take(), 500);
        // Out-of-range numbers are ignored: 999 numbers stay in use after giving back 0 and 1000.
        pool.give(0);
        pool.give(1000);
        QCOMPARE(pool.inUse(), 999);
    }

    void pointerNumbersReturn()
    {
        report({{1, {5, 6}}, {2, {7, 8}}});
        QCOMPARE(tracker->context().pool(VTNTouchContext::PointerPool).inUse(), 2);
        // Contact 1 is absent for three reports, so its pointer goes and its number returns to the
        // pool. clear() returns the rest.
        for (int i = 0; i < 3; ++i)
            report({{2, {7, 8}}});
        QCOMPARE(tracker->context().pool(VTNTouchContext::PointerPool).inUse(), 1);
        tracker->clear();
        QCOMPARE(tracker->context().pool(VTNTouchContext::PointerPool).inUse(), 0);
    }

    void fullPoolLeavesPointersUnnumbered()
    {
        VTNTouchNumberPool& pool = tracker->context().pool(VTNTouchContext::PointerPool);
        // Takes numbers until the pool reports it is full by returning 0.
        while (pool.take() != 0) {
        }
        report({{1, {5, 6}}});
        QCOMPARE(tracker->entities().first()->identifier(), quint32(101000));
    }

    void properties()
    {
        const VTNTouchEntityProperties a(QPoint(1, 2), 3, 0.5f, 4);
        // The pressure tolerance admits a difference of 0.00005 but not 0.0002, while the last
        // field must match exactly.
        QCOMPARE(a, VTNTouchEntityProperties(QPoint(1, 2), 3, 0.50005f, 4));
        QVERIFY(a != VTNTouchEntityProperties(QPoint(1, 2), 3, 0.5002f, 4));
        QVERIFY(a != VTNTouchEntityProperties(QPoint(1, 2), 3, 0.5f, 5));
        QVERIFY(!VTNTouchEntityProperties().isValid());
        // As these cases show, validity depends on the position and the second argument only, not
        // on the last two fields.
        QVERIFY(VTNTouchEntityProperties(QPoint(0, 0), 1, 0, 0).isValid());
        QVERIFY(VTNTouchEntityProperties(QPoint(0, 1), 0, 0, 0).isValid());
        QVERIFY(!VTNTouchEntityProperties(QPoint(0, 0), 0, 1.0f, 9).isValid());
    }

    void touchValues()
    {
        VTNHTouch a(3);
        QCOMPARE(a.position(), QPoint(0, 0));
        QCOMPARE(a.pressure(), 0);
        a.setPositionPressure(QPoint(4, 5), 6);
        VTNHTouch b(3);
        // Equality and ordering compare identifiers, so the position and pressure set on a make no
        // difference.
        QVERIFY(a == b); // identifiers only
        VTNHTouch c(9);
        QVERIFY(a < c && a <= c && c > a && c >= a && a != c);
        b = c;
        QCOMPARE(b.identifier(), 9);
    }
};

QTEST_GUILESS_MAIN(TestTouchTracker)
#include "tst_touchtracker.moc"
