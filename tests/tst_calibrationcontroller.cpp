// The screen calibration procedure on a simulated controller touched by a
// simulated technician: whole calibrations through installations of the
// sensor (turned, mirrored, keystoned) checked against what the controller
// stores, the sampling rules (steadiness, fingers still down, Ctrl+Z), the
// safe save and the pauses on the clock.
#include "settingrig.h"
#include "vtncalibration.h"
#include "vtncalibration_p.h"
#include "vtncalibrationcontroller.h"
#include "vtndevicehid_p.h"
#include "vtndevicereader.h"
#include "vtnscreens.h"
#include "vtnsimtechnician.h"
#include "vtntouchescontroller.h"
#include "vtnproducts.h"

#include "vtntuiocontroller.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(VTNSimInstallation)

namespace {

class FixedScreens : public VTNScreens
{
public:
    QList<QRect> rects{QRect(0, 0, 1920, 1080)};
    QList<int> orientations{0};

    int count() const override { return rects.size(); }
    QRect geometry(int i) const override { return i >= 0 && i < rects.size() ? rects.at(i) : QRect(); }
    int orientation(int i) const override { return i >= 0 && i < orientations.size() ? orientations.at(i) : 0; }
    void add(const QRect& r)
    {
        rects.append(r);
        orientations.append(0);
        emit countChanged();
    }
    void removeLast()
    {
        rects.removeLast();
        orientations.removeLast();
        emit countChanged();
    }
};

// Where the controller's stored calibration puts a touch at `touched`:
// the zone whose touched corners enclose it, its matrix applied.
std::optional<QPointF> mapThroughStored(const VTNCalibration& stored, const QPointF& touched)
{
    for (const VTNCalibrationZone& zone : stored.d_func()->zones) {
        const QPointF c[4] = {zone.corners[0].touchedPoint, zone.corners[1].touchedPoint,
                              zone.corners[3].touchedPoint, zone.corners[2].touchedPoint};
        // Inside the quadrilateral: the same side of every edge (with a
        // little slack, the corners are the averaged touches).
        int positive = 0, negative = 0;
        for (int i = 0; i < 4; ++i) {
            const QPointF a = c[i], b = c[(i + 1) % 4];
            const double cross = (b.x() - a.x()) * (touched.y() - a.y()) - (b.y() - a.y()) * (touched.x() - a.x());
            (cross >= 0 ? positive : negative)++;
        }
        if (positive != 4 && negative != 4)
            continue;
        const auto& h = zone.matrix.h;
        const double x = touched.x(), y = touched.y();
        const double w = x * h[2] + y * h[5] + h[8];
        return QPointF((x * h[0] + y * h[3] + h[6]) / w, (x * h[1] + y * h[4] + h[7]) / w);
    }
    return std::nullopt;
}

} // namespace

class TestCalibrationController : public QObject
{
    Q_OBJECT

private:
    struct Rig
    {
        SettingRig rig;
        FixedScreens screens;
        VTNTouchesController touches;
        VTNCalibrationController calibration;
        std::shared_ptr<VTNSimTechnician> technician;
        QSize range;

        bool attach(int productId, const VTNSimInstallation& installation)
        {
            if (!rig.attach(SettingRig::config(productId)))
                return false;
            rig.device->d_func()->valid = true;
            range = VTNProducts::find(productId)->hidReportFrameSize;
            technician = VTNSimTechnician::install(*rig.sim, installation, &rig.clock);
            QObject::connect(&calibration, &VTNCalibrationController::targetChanged,
                             [this](bool shown, const QPoint& target, const QRect& screen) {
                                 if (shown)
                                     technician->showTarget(target, screen.size());
                                 else
                                     technician->hideTarget();
                             });
            QObject::connect(&touches, &VTNTouchesController::touchesChanged, &calibration,
                             [this] { calibration.setTouches(touches.touches()); });
            calibration.setClock(&rig.clock);
            calibration.setScreens(&screens);
            touches.setDevice(rig.device.get());
            calibration.setDevice(rig.device.get());
            return calibration.isActive();
        }

        // Steps the poll until the procedure ends or `msec` have passed.
        void play(qint64 msec)
        {
            for (qint64 t = 0; t < msec; t += 30) {
                rig.clock.advance(30);
                QCoreApplication::processEvents();
                if (calibration.state() == VTNCalibrationController::Done
                    || calibration.state() == VTNCalibrationController::Invalid)
                    return;
            }
        }

        // Plays until the current point (index `index`) is no longer sampled.
        void playUntilPoint(int index, qint64 limit = 20000)
        {
            for (qint64 t = 0; t < limit; t += 30) {
                const QList<VTNCalibrationPoint*> points = calibration.points();
                if (index < points.size() && points.at(index)->status() == VTNCalibrationPoint::Ready)
                    return;
                rig.clock.advance(30);
                QCoreApplication::processEvents();
            }
        }
    };

    static VTNSimInstallation installation(double sx, double sy, double dx, double dy, double rotation, bool fx,
                                           bool fy, double keystone)
    {
        VTNSimInstallation i;
        i.scaleX = sx;
        i.scaleY = sy;
        i.offset = QPointF(dx, dy);
        i.rotation = rotation;
        i.flipX = fx;
        i.flipY = fy;
        i.keystone = keystone;
        return i;
    }

    QTemporaryDir m_runtime;

private slots:
    void initTestCase()
    {
        VTNDeviceReader::setThreadedByDefault(false);
        // A TUIO bridge's identity of this test only: a pause ends a bridge named there.
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void calibratesThroughInstallation_data()
    {
        QTest::addColumn<VTNSimInstallation>("install");
        QTest::addColumn<int>("zones");
        QTest::addColumn<int>("expectedZones");
        QTest::addColumn<int>("product");
        const VTNSimInstallation plain = installation(0.9, 0.92, 0.01, -0.02, 0, false, false, 0);
        const VTNSimInstallation rotated = installation(0.85, 0.9, 0.02, 0.01, 178.5, false, false, 0.01);
        const VTNSimInstallation mirrored = installation(0.95, 0.88, -0.01, 0.0, 1.5, true, false, 0.015);
        const VTNSimInstallation upsideDown = installation(0.9, 0.9, 0, 0, 0, false, true, 0);
        QTest::newRow("plain, 1 zone") << plain << 1 << 1 << 2;
        QTest::newRow("rotated, 1 zone") << rotated << 1 << 1 << 2;
        QTest::newRow("mirrored, 1 zone") << mirrored << 1 << 1 << 2;
        QTest::newRow("upside down, 1 zone") << upsideDown << 1 << 1 << 2;
        QTest::newRow("rotated, 4 zones") << rotated << 4 << 4 << 2;
        QTest::newRow("mirrored, 4 zones") << mirrored << 4 << 4 << 2;
        QTest::newRow("plain, 9 zones") << plain << 9 << 9 << 2;
        QTest::newRow("mirrored, 9 zones") << mirrored << 9 << 9 << 2;
        // The PALVO refinement squares the touched corners up to a rectangle
        // of the screen's size in controller units: it suits a foil that
        // covers the screen one to one, as those products are built.
        const VTNSimInstallation fitted = installation(1, 1, 0.004, -0.003, 0, false, false, 0);
        const VTNSimInstallation fittedUpsideDown = installation(1, 1, 0, 0.002, 0, false, true, 0);
        QTest::newRow("Palvo, fitted") << fitted << 1 << 1 << 32;
        QTest::newRow("Palvo, fitted upside down") << fittedUpsideDown << 1 << 1 << 32;
    }

    // The technician touches every target through the installation; points
    // touched afterwards map back where they were aimed, by the matrices
    // the controller stores, and the settings reach flash once.
    void calibratesThroughInstallation()
    {
        QFETCH(VTNSimInstallation, install);
        QFETCH(int, zones);
        QFETCH(int, expectedZones);
        QFETCH(int, product);
        Rig r;
        QVERIFY(r.attach(product, install));
        QCOMPARE(r.calibration.multiZone(), product == 2);
        r.calibration.setNumZones(zones);
        QSignalSpy finished(&r.calibration, &VTNCalibrationController::finish);
        r.calibration.run();
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Waiting);
        QCOMPARE(r.calibration.points().size(), (int(std::sqrt(zones)) + 1) * (int(std::sqrt(zones)) + 1));
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("0"));
        r.play(200000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Done);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(r.rig.count("ssave"), 1);
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("1")); // given back before the save

        VTNCalibration stored(QPoint(0, 0), r.rig.device.get());
        QVERIFY(stored.valid());
        QCOMPARE(stored.zoneCount(), expectedZones);
        const QSize screen(1920, 1080);
        int checked = 0;
        for (int y = 110; y <= 970; y += 95) {
            for (int x = 110; x <= 1810; x += 170) {
                const QPointF aimed(x, y);
                const QPointF touched = install.toDevice(aimed, screen, r.range);
                const std::optional<QPointF> mapped = mapThroughStored(stored, touched);
                QVERIFY2(mapped, qPrintable(QStringLiteral("no zone holds %1,%2").arg(x).arg(y)));
                const QPointF pixels(mapped->x() * screen.width() / r.range.width(),
                                     mapped->y() * screen.height() / r.range.height());
                QVERIFY2(QLineF(pixels, aimed).length() < 4.0,
                         qPrintable(QStringLiteral("%1,%2 came back at %3,%4")
                                        .arg(x).arg(y).arg(pixels.x()).arg(pixels.y())));
                ++checked;
            }
        }
        QVERIFY(checked > 50);
    }

    // Touches the window keeps in stand-by come back in stand-by after the
    // calibration, and its "ssave" stores them on: the flash never keeps
    // the tool's parking.
    void standByIsStoredOn()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(1, 1, 0, 0, 0, false, false, 0)));
        r.rig.sim->setValue("tcenable", "2");
        r.calibration.synchronize();
        r.calibration.run();
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("0"));
        r.play(200000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Done);
        QCOMPARE(r.rig.count("ssave"), 1);
        QCOMPARE(r.rig.sim->flashValue("tcenable"), QByteArray("1"));
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("2"));
    }

    // An unsteady hold fails the target and starts its sampling over; the
    // steady retry after the pause succeeds and progress stays within 1.
    void unsteadyHoldThenSteadyRetry()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        r.technician->setUnsteadyHolds(1);
        QSignalSpy states(&r.calibration, &VTNCalibrationController::stateChanged);
        r.calibration.run();
        VTNCalibrationPoint* first = r.calibration.points().first();
        qreal highest = 0;
        connect(first, &VTNCalibrationPoint::progressChanged, this,
                [&] { highest = qMax(highest, first->progress()); });
        bool sawRepeat = false;
        for (int i = 0; i < 400 && first->status() != VTNCalibrationPoint::Ready; ++i) {
            r.rig.clock.advance(30);
            QCoreApplication::processEvents();
            if (r.calibration.state() == VTNCalibrationController::Repeat) {
                sawRepeat = true;
                QCOMPARE(first->status(), VTNCalibrationPoint::Failed);
                QCOMPARE(first->progress(), 0.0);
            }
        }
        QVERIFY(sawRepeat);
        QCOMPARE(first->status(), VTNCalibrationPoint::Ready);
        QVERIFY(highest <= 1.0);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Processing);
    }

    // More than five unsteady holds in a row give up: nothing is written.
    void tooManyUnsteadyHoldsGiveUp()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        r.technician->setUnsteadyHolds(6);
        r.calibration.run();
        r.play(60000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Invalid);
        QCOMPARE(r.rig.count("cclear"), 0);
        QCOMPARE(r.rig.count("ssave"), 0);
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("1"));
    }

    // Ctrl+Z takes the last target again from nothing; the first target
    // has nothing to go back to.
    void repeatLastStartsThePreviousTargetOver()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        r.calibration.run();
        r.calibration.repeatLast(); // first target: nothing happens
        QCOMPARE(r.calibration.currentPoint(), r.calibration.points().at(0));
        r.playUntilPoint(0);
        const QList<VTNCalibrationPoint*> points = r.calibration.points();
        QCOMPARE(points.at(0)->status(), VTNCalibrationPoint::Ready);
        r.calibration.repeatLast();
        QCOMPARE(r.calibration.currentPoint(), points.at(0));
        QCOMPARE(points.at(0)->status(), VTNCalibrationPoint::Calibrating);
        QCOMPARE(points.at(0)->progress(), 0.0);
        QVERIFY(points.at(0)->samples().isEmpty());
        QCOMPARE(points.at(1)->status(), VTNCalibrationPoint::Pending);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Waiting);
        // The finger still on the target must be lifted first: the
        // technician lifts it and touches again.
        r.technician->hideTarget();
        r.rig.clock.advance(30);
        QCoreApplication::processEvents();
        r.technician->showTarget(points.at(0)->screenPosition(), QSize(1920, 1080));
        r.play(200000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Done);
    }

    // A result the controller would not take is refused before anything is
    // cleared: the old calibration stays, no save, failure reported.
    void refusedWriteKeepsOldCalibration_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("range changed") << "range";
        QTest::newRow("settings version too old") << "version";
    }

    void refusedWriteKeepsOldCalibration()
    {
        QFETCH(QString, fault);
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        r.calibration.run();
        r.play(200000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Done);
        const QString before = r.rig.value("cmatrix 0");
        QVERIFY(!before.isEmpty());
        r.rig.sim->clearCommandLog();

        r.technician = VTNSimTechnician::install(*r.rig.sim, installation(0.8, 0.8, 0.05, 0, 0, true, false, 0),
                                                 &r.rig.clock);
        r.calibration.run();
        if (fault == QLatin1String("range"))
            r.rig.device->d_func()->HIDReportFrameSize = QSize(r.range.width() / 2, r.range.height() / 2);
        else
            r.rig.device->d_func()->settingsVersionCache = 1.5f;
        r.play(200000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Invalid);
        QCOMPARE(r.rig.count("ssave"), 0);
        QCOMPARE(r.rig.count("cclear"), 0);
        QCOMPARE(r.rig.value("cmatrix 0"), before);
        QCOMPARE(r.rig.value("cenable"), QStringLiteral("1"));
    }

    // A finger left down after a target counts for the next one only once
    // it is lifted, even when the tracker gives the new touch the same
    // identifier; a touch next to the previous target is its finger again.
    void fingersMustBeLifted()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        r.rig.sim->setReportSource(13, {}); // the touches below are given directly
        r.calibration.run();
        const QList<QPoint> targets = r.calibration.feature()->devicePoints();
        const QList<VTNCalibrationPoint*> points = r.calibration.points();
        auto hold = [&](int id, const QPoint& at, int samples) {
            for (int i = 0; i < samples; ++i)
                r.calibration.takeTouches({{id, 1, at + QPoint(i % 3, i % 2)}});
        };
        hold(1, targets.at(0), VTNCalibrationPoint::kSamples);
        QCOMPARE(points.at(0)->status(), VTNCalibrationPoint::Ready);
        r.rig.clock.advance(VTNCalibrationController::kPauseMsecs);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Waiting);

        hold(1, targets.at(1), 10); // slid over without lifting
        QCOMPARE(points.at(1)->progress(), 0.0);
        r.calibration.takeTouches({}); // lifted
        hold(1, targets.at(0) + QPoint(60, 0), 1); // back down next to the first target
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Repeat);
        QCOMPARE(points.at(1)->status(), VTNCalibrationPoint::Failed);
        r.rig.clock.advance(VTNCalibrationController::kPauseMsecs);
        QCOMPARE(points.at(1)->status(), VTNCalibrationPoint::Calibrating);
        hold(1, targets.at(1), 5); // still the finger of the refused touch
        QCOMPARE(points.at(1)->progress(), 0.0);
        r.calibration.takeTouches({});
        hold(1, targets.at(1), VTNCalibrationPoint::kSamples);
        QCOMPARE(points.at(1)->status(), VTNCalibrationPoint::Ready);
        QCOMPARE(points.at(1)->touchPosition(), targets.at(1) + QPoint(0, 0));
        // Markers (kind 2) are not fingers.
        r.rig.clock.advance(VTNCalibrationController::kPauseMsecs);
        r.calibration.takeTouches({});
        for (int i = 0; i < VTNCalibrationPoint::kSamples; ++i)
            r.calibration.takeTouches({{7, 2, targets.at(2)}});
        QCOMPARE(points.at(2)->progress(), 0.0);
    }

    // A calibration that reaches the controller only half-way (it keeps
    // fewer zones than written) is cleared again and the previous one is
    // written back: failure reported, no save.
    void halfWrittenCalibrationGivesThePreviousBack()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        r.calibration.run();
        r.play(200000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Done);
        const QString before = r.rig.value("cmatrix 0");
        QVERIFY(!before.isEmpty());
        r.rig.sim->clearCommandLog();

        r.rig.sim->setCalibrationZoneLimit(2);
        r.calibration.setNumZones(4);
        r.calibration.run();
        QCOMPARE(r.calibration.points().size(), 9);
        r.play(200000);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Invalid);
        QCOMPARE(r.rig.count("ssave"), 0);
        QVERIFY(r.rig.count("cclear") >= 1);
        QCOMPARE(r.rig.value("cmatrix 0"), before);
        QVERIFY(r.rig.value("cmatrix 1").isEmpty());
        QCOMPARE(r.rig.value("cenable"), QStringLiteral("1"));
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("1"));
    }

    // The pauses after a target run on the clock; the next target waits
    // for them, and the calibrated screen is the chosen one with its turn.
    // The TUIO bridge leaves the controller alone from the start of the
    // procedure to its end, however it ends, and then serves it (on the
    // screen just calibrated, when the calibration was made).
    void tuioBridgePausedWhileCalibrating_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("done") << "done";
        QTest::newRow("stopped") << "stop";
        QTest::newRow("screen unplugged") << "unplug";
        QTest::newRow("window closed") << "destroy";
    }

    void tuioBridgePausedWhileCalibrating()
    {
        QFETCH(QString, end);
        auto r = std::make_unique<Rig>();
        QVERIFY(r->attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        VTNTuioController tuio;
        r->screens.add(QRect(1920, 0, 1024, 768));
        r->calibration.setScreen(1);
        const QString serial = r->rig.device->serialNumber();
        QVERIFY(VTNTuioController::pausedSerials().isEmpty());
        r->calibration.run();
        QCOMPARE(VTNTuioController::pausedSerials(), QStringList{serial.toUpper()});
        QCOMPARE(r->rig.value("tctlrc"), QStringLiteral("0"));
        if (end == "done") {
            r->play(200000);
            QCOMPARE(r->calibration.state(), VTNCalibrationController::Done);
        } else if (end == "stop") {
            r->calibration.stop();
        } else if (end == "unplug") {
            r->screens.removeLast();
            QCOMPARE(r->calibration.state(), VTNCalibrationController::Invalid);
        } else {
            r.reset();
        }
        QVERIFY(VTNTuioController::pausedSerials().isEmpty());
        QCOMPARE(tuio.screen(), end == "done" ? 1 : 0);
    }

    void pausesAndScreenChoice()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        QSignalSpy count(&r.calibration, &VTNCalibrationController::screenCountChanged);
        r.screens.add(QRect(1920, 0, 1024, 768));
        QCOMPARE(count.count(), 1);
        QCOMPARE(r.calibration.screenCount(), 2);
        r.screens.orientations[1] = 2;
        r.calibration.setScreen(1);
        QCOMPARE(r.calibration.currentScreenNumber(QPoint(2000, 10)), 1);
        r.calibration.run();
        QCOMPARE(r.calibration.feature()->screenSize(), QPoint(1024, 768));
        QCOMPARE(r.calibration.feature()->screenRotation(), 2);
        QCOMPARE(r.calibration.points().at(1)->screenPosition(), QPoint(924, 100));
        r.playUntilPoint(0);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Processing);
        r.rig.clock.advance(VTNCalibrationController::kPauseMsecs - 100);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Processing);
        r.rig.clock.advance(200);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Waiting);
        QCOMPARE(r.calibration.points().at(1)->status(), VTNCalibrationPoint::Calibrating);
        r.calibration.stop();
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Invalid);
        QVERIFY(r.calibration.points().isEmpty());
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("1"));

        // The screen being calibrated is unplugged: the procedure ends.
        r.calibration.run();
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Waiting);
        QSignalSpy finished(&r.calibration, &VTNCalibrationController::finish);
        r.screens.removeLast();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Invalid);
        QCOMPARE(r.calibration.screenCount(), 1);
    }

    // Fifteen seconds without progress stop the procedure; the pauses
    // between targets and every sample start the wait again.
    void inactivityTimeout()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        QSignalSpy timedOut(&r.calibration, &VTNCalibrationController::inactivityTimeout);
        QSignalSpy finished(&r.calibration, &VTNCalibrationController::finish);
        r.calibration.run();
        r.calibration.startInactivityTimeout();
        r.playUntilPoint(0);
        // Just short of the timeout since the finger came down: the
        // sampling kept it waiting; then the pause stops it.
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Processing);
        QVERIFY(!r.calibration.inactivityRunning());
        r.rig.clock.advance(VTNCalibrationController::kPauseMsecs + 10);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Waiting);
        QVERIFY(r.calibration.inactivityRunning());
        // The technician walks away.
        disconnect(&r.calibration, &VTNCalibrationController::targetChanged, nullptr, nullptr);
        r.technician->hideTarget();
        r.rig.clock.advance(VTNCalibrationController::kInactivityMsecs - 50);
        QCOMPARE(timedOut.count(), 0);
        r.rig.clock.advance(100);
        QCOMPARE(timedOut.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Invalid);
        QCOMPARE(r.rig.count("ssave"), 0);
        QCOMPARE(r.rig.value("tcenable"), QStringLiteral("1"));
    }

    // Jumping is for grids of zones; jumping every point gives nothing to write.
    void jumpAllPoints()
    {
        Rig r;
        QVERIFY(r.attach(2, installation(0.9, 0.9, 0, 0, 0, false, false, 0)));
        r.calibration.run();
        r.calibration.jump();
        QCOMPARE(r.calibration.currentPoint(), r.calibration.points().at(0)); // one zone: no jumping
        r.calibration.stop();
        r.calibration.setNumZones(4);
        r.calibration.run();
        const int n = r.calibration.points().size();
        QCOMPARE(n, 9);
        for (int i = 0; i < n; ++i)
            r.calibration.jump();
        QCOMPARE(r.calibration.state(), VTNCalibrationController::Invalid);
        QCOMPARE(r.rig.count("cclear"), 0);
        QCOMPARE(r.rig.count("ssave"), 0);
    }

    // A controller whose versions the multi-zone feature refuses gets one
    // zone, whatever its settings version alone would suggest.
    void factoryDecidesTheVariant()
    {
        Rig r;
        VTNSimControllerConfig c = SettingRig::config(2);
        c.settingsVersion = QStringLiteral("2.008");
        c.firmwareRelease = 0x0105; // 1.05: not above 1.006
        QVERIFY(r.rig.attach(c));
        r.rig.device->d_func()->valid = true;
        r.calibration.setScreens(&r.screens);
        r.calibration.setClock(&r.rig.clock);
        r.calibration.setDevice(r.rig.device.get());
        QVERIFY(r.calibration.isActive());
        QVERIFY(!r.calibration.multiZone());
        r.calibration.setNumZones(9);
        r.calibration.run();
        QCOMPARE(r.calibration.points().size(), 4);
        QVERIFY(!qobject_cast<VTNCalibrationMultiZone*>(r.calibration.feature()));
    }
};

QTEST_MAIN(TestCalibrationController)
#include "tst_calibrationcontroller.moc"
