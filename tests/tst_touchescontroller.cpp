// The touches controller on a simulated controller playing a touch scene:
// long-lived points and their colours, markers, the poll of the device it
// shows only, idle reports, and the touches view's drawing (zero bounds).
#include "settingrig.h"
#include "vtndevicereader.h"
#include "vtnsimsceneplayer.h"
#include "vtntouchescontroller.h"
#include "vtntouchesview.h"
#include "vtntouchpoint.h"
#include "vtndevicehid_p.h"

#include <QQuickWindow>
#include <QtTest>

namespace {
std::shared_ptr<const VTNSimTouchScene> demoScene()
{
    return std::make_shared<const VTNSimTouchScene>(VTNSimTouchScene::demo());
}

QList<VTNTouchProperties::Type> types(const VTNTouchesController& controller)
{
    QList<VTNTouchProperties::Type> list;
    for (VTNTouchPoint* point : controller.touches())
        list.append(point->properties()->type());
    return list;
}
} // namespace

class TestTouchesController : public QObject
{
    Q_OBJECT

private:
    SettingRig kesto;
    SettingRig palvo;

    void run(SettingRig& rig, int reports)
    {
        for (int i = 0; i < reports; ++i) {
            rig.clock.advance(30);
            QCoreApplication::processEvents();
        }
    }

private slots:
    void initTestCase() { VTNDeviceReader::setThreadedByDefault(false); }

    void init()
    {
        QVERIFY(kesto.attach(SettingRig::config(2)));
        QVERIFY(palvo.attach(SettingRig::config(32)));
        VTNSimScenePlayer::install(*kesto.sim, demoScene(), &kesto.clock);
        // As the device manager leaves a controller it validated.
        kesto.device->d_func()->valid = true;
        palvo.device->d_func()->valid = true;
    }

    // The demo's finger and marker become one touch and one marker with the
    // marker's spec; a point keeps its object and colour while it stays down.
    void fingerAndMarker()
    {
        VTNTouchesController controller;
        controller.setDevice(kesto.device.get());
        QVERIFY(controller.isActive());
        QVERIFY(controller.hasOR());
        controller.setOR(true);
        QVERIFY(controller.oR());
        // Read once, at the load: reading the property asks nothing.
        const int asked = kesto.count("dmode");
        QCOMPARE(controller.dmode(), 2);
        QCOMPARE(controller.dmode(), 2);
        QCOMPARE(kesto.count("dmode"), asked);
        QCOMPARE(controller.bounds(), QSize(8200, 4650));
        run(kesto, 70); // past the marker's first second
        const QList<VTNTouchProperties::Type> kinds = types(controller);
        QCOMPARE(kinds.size(), 2);
        QCOMPARE(kinds.count(VTNTouchProperties::Touch), 1);
        QCOMPARE(kinds.count(VTNTouchProperties::ObjectRecognition), 1);
        const int m = kinds.indexOf(VTNTouchProperties::ObjectRecognition);
        VTNTouchProperties* marker = controller.touches().at(m)->properties();
        QCOMPARE(marker->number(), 404); // second-generation marker, spec 4
        VTNTouchPoint* finger = controller.touches().at(1 - m);
        const QColor color = finger->properties()->color();
        const QPoint before = finger->properties()->position();
        run(kesto, 5);
        QCOMPARE(controller.touches().at(1 - m), finger);
        QCOMPARE(finger->properties()->color(), color);
        QVERIFY(finger->properties()->position() != before);
        QCOMPARE(finger->properties()->history().size(), VTNTouchProperties::kHistory);
    }

    // Selecting another controller ends the first one's poll; switching the
    // capture off ends it too, and on again restarts it.
    void deviceSwitchStopsThePoll()
    {
        VTNTouchesController controller;
        controller.setDevice(kesto.device.get());
        QVERIFY(kesto.device->isCapturingTouches());
        controller.setDevice(palvo.device.get());
        QVERIFY(!kesto.device->isCapturingTouches());
        QVERIFY(palvo.device->isCapturingTouches());
        controller.setCapture(false);
        QVERIFY(!palvo.device->isCapturingTouches());
        QVERIFY(!controller.isEnable());
        controller.setCapture(true);
        QVERIFY(palvo.device->isCapturingTouches());
        controller.setDevice(nullptr);
        QVERIFY(!palvo.device->isCapturingTouches());
        QVERIFY(controller.touches().isEmpty());
    }

    // A controller nothing touches is polled without a change being told.
    void idleTellsNothing()
    {
        VTNTouchesController controller;
        controller.setDevice(palvo.device.get());
        QSignalSpy changes(&controller, &VTNTouchesController::touchesChanged);
        run(palvo, 20);
        QCOMPARE(changes.count(), 0);
    }

    // New points take hues 0, 50, ... modulo 359, in the order they appear.
    void hues()
    {
        VTNTouchesController controller;
        controller.setDevice(kesto.device.get());
        // Guarded, as the controller deletes points that lift; the colour is
        // taken when a point first shows.
        QList<QPointer<VTNTouchPoint>> seen;
        QList<QColor> colors;
        connect(&controller, &VTNTouchesController::touchesChanged, this, [&](const QList<VTNTouchPoint*>& points) {
            for (VTNTouchPoint* p : points) {
                if (!seen.contains(QPointer<VTNTouchPoint>(p))) {
                    seen.append(p);
                    colors.append(p->properties()->color());
                }
            }
        });
        run(kesto, 300); // the finger, the marker's feet, the marker, and the next round
        QVERIFY(colors.size() >= 3);
        for (int k = 0; k < colors.size(); ++k)
            QCOMPARE(colors.at(k), QColor::fromHsv((50 * k) % 359, 255, 150));
        QCOMPARE(controller.nextHue(), (50 * colors.size()) % 359);
    }

    // The view draws the finger's disc where the finger is; with a zero
    // range it draws nothing rather than dividing by zero.
    void viewDrawsTheFinger_data()
    {
        QTest::addColumn<QSize>("bounds");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("controller's range") << QSize(8200, 4650) << true;
        QTest::newRow("zero range") << QSize(0, 0) << false;
        QTest::newRow("zero height") << QSize(8200, 0) << false;
    }
    void viewDrawsTheFinger()
    {
        QFETCH(QSize, bounds);
        QFETCH(bool, drawn);
        VTNTouchesController controller;
        controller.setDevice(kesto.device.get());
        run(kesto, 10);
        QVERIFY(!controller.touches().isEmpty());

        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(410, 232);
        VTNTouchesView view(window.contentItem());
        view.setSize(QSizeF(410, 232));
        view.setFrameSize(controller.frameSize());
        view.setBounds(bounds);
        view.setTouches(controller.touches());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grabWindow();
        const QPoint at = controller.touches().at(0)->properties()->position();
        const QPoint centre(at.x() * 410 / 8200, at.y() * 232 / 4650);
        const QColor pixel = image.pixelColor(centre);
        QCOMPARE(pixel != QColor(Qt::black), drawn);
    }
};

QTEST_MAIN(TestTouchesController)
#include "tst_touchescontroller.moc"
