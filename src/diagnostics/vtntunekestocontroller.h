#pragma once

#include "vtndevicecontroller.h"

#include <QList>
#include <QSize>

class VTNClock;
class VTNAutoTuneProcess;
class VTNSensorTestController;
class VTNTuneKestoControllerPrivate;

// The configuration wizard of the Kesto family: one step after the other,
// the controller board check ("cosensor"), the sensor line test, the
// controller's own touch tuning (VTNAutoTuneProcess) and the screen
// calibration, which the window runs. Touches are switched off for the run
// and the mode found at the start is given back on every way out: the end,
// a failure, cancelling, an invalid or removed device, another binding or
// the wizard's destruction. Meanwhile the mode is parked
// (VTNTouchModeParking), so a settings save made during the run stores it
// and never "touch off". Every wait runs on the clock (setClock()); nothing
// blocks the window's thread.
class VTNTuneKestoController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(Test test READ test WRITE setTest NOTIFY testChanged)
    Q_PROPERTY(TestStatus testStatus READ testStatus WRITE setTestStatus NOTIFY testStatusChanged)
    Q_PROPERTY(TouchProcess touchProcess READ touchProcess NOTIFY touchProcessChanged)
    Q_PROPERTY(TouchState touchState READ touchState NOTIFY touchStateChanged)
    Q_PROPERTY(float touchNoiseProgress READ touchNoiseProgress NOTIFY touchNoiseProgressChanged)
    // Why the wizard stopped early; empty otherwise.
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)

public:
    enum Test { Next = 0, Start, Hardware, ColsRows, Touch, Calibration, End, Fail };
    Q_ENUM(Test)
    enum TestStatus { Processing = 0, Error, Pass };
    Q_ENUM(TestStatus)
    enum TouchProcess { NoiseProcess = 0, DragProcess, FixedProcess };
    Q_ENUM(TouchProcess)
    enum TouchState { Undefined = 0, Down, Active, Up, Computing, NextStep, StepFail };
    Q_ENUM(TouchState)

    // The pauses before the steps, on the clock.
    static constexpr int kShortDelayMs = 10;
    static constexpr int kStepDelayMs = 3000;
    // Between the two questions of the board check.
    static constexpr int kHardwareWaitMs = 2000;
    // More bad lines than this after the foil-health test: the grid test
    // looks again.
    static constexpr int kGridRetestLines = 30;
    static constexpr int kTuneQueryStepMs = 50;

    explicit VTNTuneKestoController(QObject* parent = nullptr);
    ~VTNTuneKestoController() override;

    // The clock of the step pauses; null (the default): the bound device's
    // clock, or the system clock.
    void setClock(VTNClock* clock);

    Test test() const;
    void setTest(Test test);
    TestStatus testStatus() const;
    void setTestStatus(TestStatus status);
    TouchProcess touchProcess() const;
    TouchState touchState() const;
    float touchNoiseProgress() const;
    QString errorString() const;
    // For tests and the window: the line test and the tuning of this run.
    VTNSensorTestController* lineTest() const;
    VTNAutoTuneProcess* tuneProcess() const;
    // Touches are switched off by the wizard now.
    bool isTouchParked() const;

    // The touch phase asks the user to hold a finger at the target instead
    // of dragging it when a bad line crosses the middle third of the sensor
    // (integer thirds of its columns and rows).
    static bool needsFixedTarget(const QSize& frame, const QList<int>& badColumns, const QList<int>& badRows);
    // After the foil-health test, this many bad lines call for the grid test.
    static bool needsGridRetest(int badLines) { return badLines > kGridRetestLines; }
    // A second board-check answer that passes: "0" or "2".
    static bool boardAnswerPasses(const QString& answer);

public slots:
    void nextTest(VTNTuneKestoController::Test test = Next);
    void start();
    void reTest();
    // Ends the wizard: the tuning stops, touches come back, finish().
    void stop();
    void failed();
    // Switches off the lines the line test found bad, then goes on.
    void disableColsRowsTest();

signals:
    void testChanged(const VTNTuneKestoController::Test& test);
    void testStatusChanged(VTNTuneKestoController::TestStatus status);
    void touchProcessChanged(VTNTuneKestoController::TouchProcess process);
    void touchStateChanged(VTNTuneKestoController::TouchState state);
    void touchNoiseProgressChanged(float progress);
    void errorStringChanged(const QString& error);
    void error(const QString& message);
    void finish();

protected:
    bool load(VTNDeviceClient& client) override;

private slots:
    void startTest();
    void hardwareTest();
    void colsRowsTest();
    void touchTest();
    void calibrationTest();
    void endTest();
    void setTouchState(int state);
    void setTouchProcess(VTNTuneKestoController::TouchProcess process);
    void setTouchNoiseProgress(int progress);

private:
    VTNTuneKestoControllerPrivate* d();
    const VTNTuneKestoControllerPrivate* d() const;
    VTNClock* clock() const;
    void schedule(int msec, void (VTNTuneKestoController::*step)());
    void hardwareSecondRead();
    void lineTestFinished();
    void restoreTouchMode();
    void stopTune();
    // The process goes later, never inside one of its own signals.
    void dropTune();
    void dropLineTest();
    void resetTouch();
    void setError(const QString& message);
    void bindingChanged(VTNDevice* device);
    void deviceRemoved();
    // Ends the wizard without a word to the controller (it is gone).
    void abandon(const QString& message);
};
