#pragma once

#include "vtndevicecontroller.h"
#include "vtntouchpoint.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QVector>

class VTNCalibration;
class VTNCalibrationControllerPrivate;
class VTNClock;
class VTNScreens;

// One target of a screen calibration: where it is drawn, what the controller
// reported while a finger held it, and how far the sampling got.
class VTNCalibrationPoint : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PointStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QPoint pointPosition READ pointPosition CONSTANT)
    Q_PROPERTY(QPoint touchPosition READ touchPosition NOTIFY touchPositionChanged)
    Q_PROPERTY(QPoint screenPosition READ screenPosition CONSTANT)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)

public:
    enum PointStatus { Pending = 0, Failed = 1, Calibrating = 2, Jumped = 3, Ready = 4 };
    Q_ENUM(PointStatus)

    static constexpr int kSamples = 40;
    static constexpr int kTargetSize = 100;

    explicit VTNCalibrationPoint(const QPoint& screenPosition, QObject* parent = nullptr);

    PointStatus status() const { return m_status; }
    void setStatus(PointStatus status);
    // The top-left of the target item, centred on the screen position.
    QPoint pointPosition() const { return m_screen - QPoint(kTargetSize / 2, kTargetSize / 2); }
    QPoint screenPosition() const { return m_screen; }
    QPoint touchPosition() const { return m_touch; }
    void setTouchPosition(const QPoint& position);
    qreal progress() const { return m_progress; }

    // Samples of the current attempt, in controller coordinates.
    const QVector<QPoint>& samples() const { return m_samples; }
    void addSample(int identifier, const QPoint& position);
    // Starts the sampling over (a new attempt); the touch identifiers seen
    // stay known.
    void clearSamples();
    bool hasSeen(int identifier) const { return m_identifiers.contains(identifier); }
    const QList<int>& identifiers() const { return m_identifiers; }

signals:
    void statusChanged();
    void touchPositionChanged();
    void progressChanged();

private:
    void setProgress(qreal progress);

    const QPoint m_screen;
    QPoint m_touch{-1, -1};
    PointStatus m_status = Pending;
    qreal m_progress = 0;
    QVector<QPoint> m_samples;
    QList<int> m_identifiers;
};

// The screen calibration procedure for one controller: lays out targets on
// the chosen screen, samples the touches held on each, hands the averages to
// the calibration feature, writes the result to the controller and saves it
// to flash. The controller is never left without a calibration: a result
// that cannot be written leaves the previous one in place.
class VTNCalibrationController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool multiZone READ multiZone NOTIFY multiZoneChanged)
    Q_PROPERTY(int screenCount READ screenCount NOTIFY screenCountChanged)
    Q_PROPERTY(int screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(int numZones READ numZones WRITE setNumZones NOTIFY numZonesChanged)
    Q_PROPERTY(int orientation READ orientation NOTIFY orientationChanged)
    Q_PROPERTY(int flipx READ flipx NOTIFY flipxChanged)
    Q_PROPERTY(int flipy READ flipy NOTIFY flipyChanged)
    Q_PROPERTY(QList<VTNTouchPoint*> touches READ touches WRITE setTouches NOTIFY touchesChanged)
    Q_PROPERTY(QList<QObject*> points READ pointObjects NOTIFY pointsChanged)
    Q_PROPERTY(bool inactivityRunning READ inactivityRunning NOTIFY inactivityRestarted)

public:
    enum State { None = 0, Waiting = 1, Cropping = 2, Repeat = 3, Processing = 4, Done = 5, Invalid = 6, Reposition = 7 };
    Q_ENUM(State)

    static constexpr int kPauseMsecs = 2000;      // Repeat and Processing
    static constexpr double kSteadiness = 20;     // largest standard deviation, controller units
    static constexpr int kMaxRepeats = 5;         // unsteady attempts in a row before giving up
    static constexpr int kPreviousDistance = 200; // a touch this near the previous target is the old finger
    static constexpr int kInactivityMsecs = 15000; // without progress the window gives up

    explicit VTNCalibrationController(QObject* parent = nullptr);
    ~VTNCalibrationController() override;

    State state() const;
    bool multiZone() const;
    int screenCount() const;
    int screen() const;
    void setScreen(int screen);
    int numZones() const;
    void setNumZones(int zones);
    int orientation() const;
    int flipx() const;
    int flipy() const;
    bool palvoFamily() const;
    void setPalvoFamily(bool palvo);

    QList<VTNTouchPoint*> touches() const;
    void setTouches(const QList<VTNTouchPoint*>& touches);
    // The touches of one report: identifier, kind (1: a finger) and
    // position in controller coordinates, in list order.
    struct Touch
    {
        int identifier = 0;
        int kind = 1;
        QPoint position;
    };
    void takeTouches(const QVector<Touch>& touches);

    QList<VTNCalibrationPoint*> points() const;
    QList<QObject*> pointObjects() const;
    // The point being sampled, null when none is.
    VTNCalibrationPoint* currentPoint() const;
    // The calibration feature of the running procedure (null before run()).
    VTNCalibration* feature() const;

    // Pauses and the single-shot timer run on this clock (the device's
    // clock when none is set).
    void setClock(VTNClock* clock);
    // The screens to calibrate on (the desktop's when none is set).
    void setScreens(VTNScreens* screens);

    Q_INVOKABLE void run();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void jump();
    Q_INVOKABLE void repeatLast();
    Q_INVOKABLE void setState(State state = Waiting);
    Q_INVOKABLE QRect screenGeometry(int index) const;
    Q_INVOKABLE int currentScreenNumber(const QPoint& point) const;
    Q_INVOKABLE int screenOrientation(int index) const;
    Q_INVOKABLE void setPointsRepositions(const QPoint& pointStart, const QPoint& pointEnd);
    Q_INVOKABLE void disableTctlrc();
    // The window's inactivity timeout: runs while a target waits for a
    // touch, starts again whenever a target comes up or its sampling moves,
    // and stops the procedure when it expires.
    Q_INVOKABLE void startInactivityTimeout();
    Q_INVOKABLE void stopInactivityTimeout();
    bool inactivityRunning() const;

    // Every controller's target as it appears and goes (a simulated
    // technician follows them).
    static QObject* announcer();

signals:
    void stateChanged();
    void multiZoneChanged();
    void screenCountChanged();
    void screenChanged();
    void numZonesChanged();
    void orientationChanged();
    void flipxChanged();
    void flipyChanged();
    void touchesChanged();
    void pointsChanged();
    void started();
    void finish();
    // The inactivity timeout started again (or stopped: inactivityRunning).
    void inactivityRestarted();
    // Nothing happened for kInactivityMsecs; the procedure has stopped.
    void inactivityTimeout();
    // The target to touch now, in screen coordinates of the calibrated
    // screen (whose desktop rectangle is `screen`); `shown` false when no
    // target waits for a touch.
    void targetChanged(bool shown, const QPoint& target, const QRect& screen);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNCalibrationControllerPrivate* d();
    const VTNCalibrationControllerPrivate* d() const;
    void evaluateMultiZone();
    void screensChanged();
    void takeTouch(const Touch& touch);
    void advance();
    void save();
    bool writeCalibration(VTNCalibration& calibration);
    void restoreTouchMode();
    void clearPoints();
    void announceTarget();
    void restartInactivity();
    VTNClock* clock() const;
    void setOrientationValues(int flipX, int flipY, int orientation);
};

// Relays every calibration controller's targetChanged().
class VTNCalibrationAnnouncer : public QObject
{
    Q_OBJECT

signals:
    void targetChanged(VTNCalibrationController* controller, bool shown, const QPoint& target, const QRect& screen);
};
