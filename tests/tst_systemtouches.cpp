// The system's own touches as Qt delivers them to a window: identifiers per
// touch device, lifts, reuse of an identifier, cancel, pressure, and the
// touch test's painting of new segments only.
#include "vtnpaintfborender.h"
#include "vtnqmlsystemtouches.h"
#include "vtntouchctl.h"
#include "vtntouchtestcontroller.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <QQuickWindow>
#include <QTouchDevice>
#include <QtTest>

namespace {
QList<int> identifiers(const VTNQMLSystemTouches& touches)
{
    QList<int> ids;
    for (VTNTouchCtl* t : touches.touchList())
        ids.append(t->identifier());
    return ids;
}
struct Contact
{
    int id;
    Qt::TouchPointState state;
    QPoint position;
};

// A touch event as the window gets it, with the device's own identifiers.
void send(QWindow* window, QTouchDevice* device, QEvent::Type type, const QList<Contact>& contacts)
{
    QList<QTouchEvent::TouchPoint> points;
    Qt::TouchPointStates states;
    for (const Contact& c : contacts) {
        QTouchEvent::TouchPoint point(c.id);
        point.setState(c.state);
        point.setPos(c.position);
        points.append(point);
        states |= c.state;
    }
    QTouchEvent event(type, device, Qt::NoModifier, states, points);
    QCoreApplication::sendEvent(window, &event);
}
} // namespace

class TestSystemTouches : public QObject
{
    Q_OBJECT

private:
    QTouchDevice* first = nullptr;
    QTouchDevice* second = nullptr;
    QTouchDevice* withPressure = nullptr;
    std::unique_ptr<QQuickWindow> window;
    VTNQMLSystemTouches* touches = nullptr;

    // Past the 16 ms in which changes are gathered.
    void settle() { QTest::qWait(VTNQMLSystemTouches::kRebuildInterval * 2); }

private slots:
    void initTestCase()
    {
        first = QTest::createTouchDevice();
        second = QTest::createTouchDevice();
        withPressure = QTest::createTouchDevice();
        withPressure->setCapabilities(withPressure->capabilities() | QTouchDevice::Pressure);
    }

    void init()
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 300);
        touches = new VTNQMLSystemTouches(window->contentItem());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void pressMoveRelease()
    {
        QTest::touchEvent(window.get(), first).press(3, QPoint(10, 20), window.get());
        QCOMPARE(touches->touchList().size(), 1);
        VTNTouchCtl* touch = touches->touchList().first();
        QCOMPARE(touch->position(), QPoint(10, 20));
        QCOMPARE(touch->pressure(), 200); // the device has no pressure
        QTest::touchEvent(window.get(), first).move(3, QPoint(30, 40), window.get());
        settle();
        QCOMPARE(touch->points(), (QList<QPoint>{{10, 20}, {30, 40}}));
        QPointer<VTNTouchCtl> guard(touch);
        QTest::touchEvent(window.get(), first).release(3, QPoint(30, 40), window.get());
        // No later event needed: the lift shows within the rebuild interval.
        QTRY_VERIFY(touches->touchList().isEmpty());
        QTRY_VERIFY(!guard);
    }

    // Each device has its identifiers; large ones do not collide.
    void twoDevices()
    {
        send(window.get(), first, QEvent::TouchBegin, {{3, Qt::TouchPointPressed, {10, 10}}});
        send(window.get(), second, QEvent::TouchBegin, {{3, Qt::TouchPointPressed, {50, 50}}});
        settle();
        QCOMPARE(identifiers(*touches), (QList<int>{1003, 2003}));
        send(window.get(), first, QEvent::TouchUpdate,
             {{3, Qt::TouchPointStationary, {10, 10}}, {1003, Qt::TouchPointPressed, {90, 90}}});
        settle();
        // 1000 + 1003 and 2000 + 3 look alike but are two touches.
        QCOMPARE(touches->touchList().size(), 3);
        send(window.get(), second, QEvent::TouchEnd, {{3, Qt::TouchPointReleased, {50, 50}}});
        settle();
        QCOMPARE(touches->touchList().size(), 2);
        for (VTNTouchCtl* t : touches->touchList())
            QVERIFY(t->position() != QPoint(50, 50));
    }

    // An identifier that comes back before the lifted touch was taken away
    // is a new touch, and it stays.
    void reusedIdentifier()
    {
        send(window.get(), first, QEvent::TouchBegin, {{5, Qt::TouchPointPressed, {10, 10}}});
        QPointer<VTNTouchCtl> old(touches->touchList().first());
        send(window.get(), first, QEvent::TouchEnd, {{5, Qt::TouchPointReleased, {10, 10}}});
        send(window.get(), first, QEvent::TouchBegin, {{5, Qt::TouchPointPressed, {60, 60}}});
        settle();
        QCOMPARE(identifiers(*touches), QList<int>{1005});
        QVERIFY(touches->touchList().first() != old.data());
        QCOMPARE(touches->touchList().first()->position(), QPoint(60, 60));
        QTRY_VERIFY(!old);
    }

    void cancelClears()
    {
        QTest::touchEvent(window.get(), first).press(1, QPoint(10, 10), window.get()).press(2, QPoint(20, 20), window.get());
        settle();
        QCOMPARE(touches->touchList().size(), 2);
        QTouchEvent cancel(QEvent::TouchCancel, first);
        QCoreApplication::sendEvent(window.get(), &cancel);
        QTRY_VERIFY(touches->touchList().isEmpty());
    }

    void pressureScaled()
    {
        QTouchEvent::TouchPoint point(7);
        point.setState(Qt::TouchPointPressed);
        point.setPos(QPointF(40, 50));
        point.setPressure(0.5);
        QTouchEvent event(QEvent::TouchBegin, withPressure, Qt::NoModifier, Qt::TouchPointPressed, {point});
        QCoreApplication::sendEvent(window.get(), &event);
        QCOMPARE(touches->touchList().size(), 1);
        QCOMPARE(touches->touchList().first()->pressure(), 512);
    }

    void openGlVersion_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("enough");
        QTest::newRow("1.4") << 1 << 4 << false;
        QTest::newRow("2.0") << 2 << 0 << false;
        QTest::newRow("2.1") << 2 << 1 << true;
        QTest::newRow("3.0") << 3 << 0 << true;
    }
    void openGlVersion()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, enough);
        QCOMPARE(VTNTouchTestController::versionSufficient(major, minor), enough);
    }

    // The check reads the context that was made, and an invalid one alerts.
    void openGlContext()
    {
        VTNTouchTestController controller;
        QSignalSpy alerts(&controller, &VTNTouchTestController::alertOpenGl);
        QOpenGLContext unmade;
        controller.checkOpenglContext(&unmade);
        QCOMPARE(alerts.count(), 1);
        QOpenGLContext context;
        if (!context.create())
            QSKIP("no OpenGL here");
        controller.checkOpenglContext(&context);
        const QSurfaceFormat made = context.format();
        QCOMPARE(alerts.count(),
                 VTNTouchTestController::versionSufficient(made.majorVersion(), made.minorVersion()) ? 1 : 2);
    }

    // The painting keeps what was drawn, draws what is new, and remembers
    // only the live touches.
    void paintingAccumulates()
    {
        auto* painter = new VTNPaintFBORender(window->contentItem());
        painter->setSize(QSizeF(400, 300));
        touches->setRender(painter);
        QTest::touchEvent(window.get(), first).press(1, QPoint(20, 150), window.get());
        for (int x = 40; x <= 380; x += 20) {
            QTest::touchEvent(window.get(), first).move(1, QPoint(x, 150), window.get());
            settle();
        }
        QTest::touchEvent(window.get(), first).release(1, QPoint(380, 150), window.get());
        QTRY_VERIFY(touches->touchList().isEmpty());
        QCOMPARE(painter->trackedTouches(), 0);
        const QImage surface = painter->surface();
        // The whole path, its first segments included, though only the last
        // twenty points are kept.
        for (int x : {30, 200, 370})
            QVERIFY2(qAlpha(surface.pixel(x, 150)) > 0, qPrintable(QString::number(x)));
        QCOMPARE(qAlpha(surface.pixel(200, 100)), 0);
        painter->setClearFBO(true);
        painter->setTouches({});
        QCOMPARE(qAlpha(painter->surface().pixel(200, 150)), 0);
    }
};

QTEST_MAIN(TestSystemTouches)
#include "tst_systemtouches.moc"
