/*
 * A step-by-step configuration wizard for one HID controller: Start parks the touch mode, pauses
 * the TUIO bridge, zeroes the shield and disables touch in standby; Hardware asks the "cosensor"
 * board check twice; ColsRows runs a sensor line test; Touch runs the auto-tune; Calibration is
 * driven by the window; End gives the touches back. Each step is reached through nextTest(), which
 * runs it later through schedule(), a single timer that holds one pending step. Three ways out
 * share the state: failed() marks the run Fail but keeps the device, stop() ends it with
 * everything written back, and abandon() forgets the device without writing to it.
 */
#include "vtntunekestocontroller.h"

#include "vtnautotuneprocess.h"
#include "vtnclock.h"
#include "vtncolsrowscells.h"
#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnsensortest.h"
#include "vtnsensortestcontroller.h"
#include "vtntuiocontroller.h"
#include "vtnshieldcontroller.h"
#include "vtntouchmodecontroller.h"
#include "vtntouchmodeparking.h"

#include <QLoggingCategory>
#include <QPointer>

#include <memory>

Q_LOGGING_CATEGORY(lcTuneWizard, "vtn.tunewizard")

namespace {
// Looked for anywhere in the "cosensor" answer; a controller that answers this has no board check,
// and hardwareTest() lets it pass.
const QString kUnknownCosensor = QStringLiteral("cosensor: Error! Unknow command!");
const QString kRemoved = QStringLiteral("The controller was removed during the configuration wizard.");
const QString kRebound = QStringLiteral("The configuration wizard ended: another controller was selected.");
const QString kNoTune = QStringLiteral("This controller cannot tune itself; the configuration wizard ends here.");
const QString kLineTestFailed = QStringLiteral("The sensor test did not run to its end.");
const QString kBoardCheckFailed = QStringLiteral("The controller board check failed.");
const QString kBadLines = QStringLiteral("Some electrodes have no connection.");
const QString kTouchModeUnknown = QStringLiteral("The controller's touch mode could not be read.");
const QString kDisableFailed = QStringLiteral("The unconnected electrodes could not be switched off.");
} // namespace

class VTNTuneKestoControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // Next and End both mean no run is in progress; load(), deviceRemoved() and bindingChanged()
    // all test for exactly these two.
    VTNTuneKestoController::Test test = VTNTuneKestoController::Next;
    VTNTuneKestoController::TestStatus status = VTNTuneKestoController::Processing;
    VTNTuneKestoController::TouchProcess touchProcess = VTNTuneKestoController::NoiseProcess;
    VTNTuneKestoController::TouchState touchState = VTNTuneKestoController::Undefined;
    float noiseProgress = 0.0f;
    QString error;

    // The device the run works on and the touch mode found there.
    QPointer<VTNDevice> runDevice;
    QMetaObject::Connection removedConnection;
    // -1 while nothing is parked; otherwise the touch mode found at Start, to be written back by
    // restoreTouchMode().
    int savedTouchMode = -1;
    std::unique_ptr<VTNTouchModeController> touchMode;
    std::unique_ptr<VTNShieldController> shield;
    // The TUIO bridge leaves the controller alone for the whole run (it
    // would send the tuning's touches and switch report calibration on).
    std::unique_ptr<VTNTuioController::Pause> tuioPause;

    QPointer<VTNSensorTestController> lineTest;
    // True while lineTestFinished() handles the line test's finish signal, so dropLineTest()
    // defers the deletion instead of deleting the sender inside its own signal.
    bool inLineTestSignal = false;
    QPointer<VTNAutoTuneProcess> tune;

    // Set by setClock(); when null, clock() falls back to the device's clock and then to the
    // system clock.
    VTNClock* clock = nullptr;
    std::unique_ptr<VTNTimer> timer;
    VTNClock* timerClock = nullptr;
    // True only while the timer callback runs a step; schedule() uses it to keep the timer alive
    // during that call.
    bool firing = false;
    // The one step the timer will run next; a later schedule() overwrites it, so only the last
    // step scheduled runs.
    void (VTNTuneKestoController::*pending)() = nullptr;
};

VTNTuneKestoController::VTNTuneKestoController(QObject* parent)
    : VTNDeviceController(*new VTNTuneKestoControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
    connect(this, &VTNDeviceController::deviceChanged, this, &VTNTuneKestoController::bindingChanged);
}

// Ordered so nothing of the run still works on the controller: no step can fire, the tune stops,
// the tune and line test are deleted (the line test unlocks the device), and only then is the
// touch mode written back.
VTNTuneKestoController::~VTNTuneKestoController()
{
    // A window closed in the middle of a run leaves the controller as found.
    if (d()->timer)
        d()->timer->stop();
    stopTune();
    delete d()->tune.data();
    delete d()->lineTest.data();
    restoreTouchMode();
}

VTNTuneKestoControllerPrivate* VTNTuneKestoController::d()
{
    return static_cast<VTNTuneKestoControllerPrivate*>(d_ptr.get());
}

const VTNTuneKestoControllerPrivate* VTNTuneKestoController::d() const
{
    return static_cast<const VTNTuneKestoControllerPrivate*>(d_ptr.get());
}

void VTNTuneKestoController::setClock(VTNClock* clock)
{
    d()->clock = clock;
}

// The clock is chosen in this order: one set with setClock(), the bound HID device's clock, and
// the system clock.
VTNClock* VTNTuneKestoController::clock() const
{
    if (d()->clock)
        return d()->clock;
    if (auto* hid = qobject_cast<VTNDeviceHID*>(device())) {
        if (VTNDeviceHIDPrivate* p = hid->d_func())
            return p->clock();
    }
    return VTNClock::system();
}

VTNTuneKestoController::Test VTNTuneKestoController::test() const { return d()->test; }
VTNTuneKestoController::TestStatus VTNTuneKestoController::testStatus() const { return d()->status; }
VTNTuneKestoController::TouchProcess VTNTuneKestoController::touchProcess() const { return d()->touchProcess; }
VTNTuneKestoController::TouchState VTNTuneKestoController::touchState() const { return d()->touchState; }
float VTNTuneKestoController::touchNoiseProgress() const { return d()->noiseProgress; }
QString VTNTuneKestoController::errorString() const { return d()->error; }
VTNSensorTestController* VTNTuneKestoController::lineTest() const { return d()->lineTest; }
VTNAutoTuneProcess* VTNTuneKestoController::tuneProcess() const { return d()->tune; }
bool VTNTuneKestoController::isTouchParked() const { return d()->savedTouchMode >= 0; }

void VTNTuneKestoController::setTest(Test test)
{
    if (test == d()->test)
        return;
    d()->test = test;
    emit testChanged(test);
}

void VTNTuneKestoController::setTestStatus(TestStatus status)
{
    if (status == d()->status)
        return;
    d()->status = status;
    emit testStatusChanged(status);
}

// An empty message clears the error silently; a non-empty one is logged and emitted every time,
// even when it equals the one already stored.
void VTNTuneKestoController::setError(const QString& message)
{
    if (message != d()->error) {
        d()->error = message;
        emit errorStringChanged(message);
    }
    if (!message.isEmpty()) {
        qCWarning(lcTuneWizard) << message;
        emit error(message);
    }
}

// During a run on this same device the answer is true without asking; otherwise the controller
// must support "dtune" and give a non-empty answer that does not begin with "error" in any case,
// so " Error: busy" fails.
bool VTNTuneKestoController::load(VTNDeviceClient& client)
{
    // While a run holds the controller its answers are the run's business.
    if (d()->runDevice && d()->runDevice == device() && d()->test != Next && d()->test != End)
        return true;
    if (!client.supports({QStringLiteral("dtune")}))
        return false;
    if (!client.read(QStringLiteral("dtune")))
        return false;
    return !client.answer().trimmed().startsWith(QLatin1String("error"), Qt::CaseInsensitive)
           && !client.answer().trimmed().isEmpty();
}

// --- steps -------------------------------------------------------------------------

void VTNTuneKestoController::schedule(int msec, void (VTNTuneKestoController::*step)())
{
    // The timer is created once and made again only when clock() has changed; the callback clears
    // pending before it runs the step, so the step may schedule the next one. Example:
    // schedule(100, A) then schedule(50, B) before A fires runs only B.
    VTNTuneKestoControllerPrivate* p = d();
    VTNClock* c = clock();
    // A timer is never replaced from inside its own callback.
    if (!p->timer || (p->timerClock != c && !p->firing)) {
        p->timer = c->createTimer();
        p->timerClock = c;
        p->timer->setCallback([this] {
            auto step = d()->pending;
            d()->pending = nullptr;
            d()->firing = true;
            if (step)
                (this->*step)();
            d()->firing = false;
        });
    }
    p->pending = step;
    p->timer->start(msec);
}

void VTNTuneKestoController::nextTest(Test t)
{
    // Next becomes the step after the current one in the enum's order; a value the switch does not
    // name, Fail included, ends the run through stop().
    if (t == Next)
        t = Test(int(d()->test) + 1);
    setTest(t);
    setTestStatus(Processing);
    switch (t) {
    case Start:
        schedule(kShortDelayMs, &VTNTuneKestoController::startTest);
        break;
    case Hardware:
        schedule(kStepDelayMs, &VTNTuneKestoController::hardwareTest);
        break;
    case ColsRows:
        dropLineTest(); // a repeated step tests afresh
        schedule(kStepDelayMs, &VTNTuneKestoController::colsRowsTest);
        break;
    case Touch:
        schedule(kStepDelayMs, &VTNTuneKestoController::touchTest);
        break;
    case Calibration:
        stopTune();
        // The tuning is over: touches come back now, and the calibration
        // parks them by itself (its "ssave" then stores them on).
        restoreTouchMode();
        schedule(kStepDelayMs, &VTNTuneKestoController::calibrationTest);
        break;
    case End:
        schedule(kShortDelayMs, &VTNTuneKestoController::endTest);
        break;
    default:
        stop();
        break;
    }
}

void VTNTuneKestoController::start()
{
    // A run still going (a repeat from the failure page) ends first, so
    // that nothing of it holds the controller.
    if (d()->timer)
        d()->timer->stop();
    d()->pending = nullptr;
    dropTune();
    dropLineTest();
    // An empty message clears the last run's error without emitting error().
    setError(QString());
    nextTest(Start);
}

void VTNTuneKestoController::reTest()
{
    nextTest(d()->test);
}

void VTNTuneKestoController::startTest()
{
    VTNTuneKestoControllerPrivate* p = d();
    VTNDevice* bound = device();
    // Without a bound device in Hid mode there is nothing to run on, so the run is given up as if
    // the controller were removed.
    if (!bound || bound->mode() != VTNDevice::Hid) {
        abandon(kRemoved);
        return;
    }
    // A new device gets fresh touch-mode and shield controllers and a watch on its removal; the
    // same device again only has its touch-mode controller read afresh.
    if (p->runDevice != bound) {
        disconnect(p->removedConnection);
        p->runDevice = bound;
        p->removedConnection = connect(bound, &VTNDevice::deviceRemoved, this, &VTNTuneKestoController::deviceRemoved);
        p->touchMode = std::make_unique<VTNTouchModeController>();
        p->shield = std::make_unique<VTNShieldController>();
        p->touchMode->setDevice(bound);
        p->shield->setDevice(bound);
    } else {
        p->touchMode->synchronize();
    }
    // Touches are switched off only when the mode to give back is known.
    if (!p->touchMode->isActive()) {
        setError(kTouchModeUnknown);
        failed();
        return;
    }
    // A mode parked by an earlier attempt of this run is the one to keep.
    if (p->savedTouchMode < 0) {
        p->savedTouchMode = p->touchMode->value();
        VTNTouchModeParking::park(bound, p->savedTouchMode);
    }
    // Made once per run, so a repeated Start keeps the pause it already holds.
    if (!p->tuioPause)
        p->tuioPause = std::make_unique<VTNTuioController::Pause>(bound->serialNumber());
    p->shield->setValue(0);
    // Switched off for the run only: a passing state no save may keep.
    p->touchMode->setStandbyValue(VTNTouchModeController::Disabled);
    // With the touches parked, the run moves on to the board check.
    nextTest();
}

void VTNTuneKestoController::hardwareTest()
{
    VTNDeviceHIDPrivate* hid = VTNDeviceHIDRWProtocol::hidPrivate(qobject_cast<VTNDeviceHID*>(device()));
    // With no HID device the answer is empty, which counts as a controller without the check.
    const QString answer = hid ? hid->request(QStringLiteral("cosensor")) : QString();
    if (answer.isEmpty() || answer.contains(kUnknownCosensor)) {
        // A controller without the check passes it.
        nextTest();
        return;
    }
    // The board settles before the second question; the window goes on meanwhile.
    schedule(kHardwareWaitMs, &VTNTuneKestoController::hardwareSecondRead);
}

// Only an answer that reads as the integer 0 or 2 passes: " 2\n" trims to 2 and passes, while "1",
// "" or "ok" fail.
bool VTNTuneKestoController::boardAnswerPasses(const QString& answer)
{
    bool ok = false;
    const int value = answer.trimmed().toInt(&ok);
    return ok && (value == 0 || value == 2);
}

void VTNTuneKestoController::hardwareSecondRead()
{
    VTNDeviceHIDPrivate* hid = VTNDeviceHIDRWProtocol::hidPrivate(qobject_cast<VTNDeviceHID*>(device()));
    // An answer that did not come is no pass.
    const QString answer = hid ? hid->request(QStringLiteral("cosensor")) : QString();
    if (!boardAnswerPasses(answer)) {
        qCWarning(lcTuneWizard) << "board check answered" << answer;
        setError(kBoardCheckFailed);
        // The step stays on Hardware with status Error, so reTest() can ask again; no later step
        // is scheduled.
        setTestStatus(Error);
        return;
    }
    nextTest();
}

void VTNTuneKestoController::colsRowsTest()
{
    VTNTuneKestoControllerPrivate* p = d();
    // A line test that already exists is left alone; nextTest(ColsRows) drops it first, so only a
    // repeat of this call is ignored.
    if (p->lineTest)
        return;
    auto* test = new VTNSensorTestController;
    p->lineTest = test;
    connect(test, &VTNSensorTestController::finish, this, &VTNTuneKestoController::lineTestFinished);
    test->setDevice(device());
    test->start();
    // A test that could not even begin never finishes: say so instead of waiting.
    if (p->lineTest == test && !test->isRunning() && !test->test()) {
        setError(kLineTestFailed);
        setTestStatus(Error);
    }
}

void VTNTuneKestoController::lineTestFinished()
{
    VTNTuneKestoControllerPrivate* p = d();
    VTNSensorTestController* test = p->lineTest;
    // A finish from a line test that has been dropped or replaced is ignored.
    if (!test || sender() != test)
        return;
    VTNSensorTest* run = test->test();
    // A test that failed found nothing: that is no clean sensor.
    const bool complete = run && run->terminated();
    const int bad = test->cols().size() + test->rows().size();
    // The grid retest runs on the same controller and its finish comes back here with process()
    // GridTest, so this branch is taken at most once per line test.
    if (complete && test->process() == VTNSensorTestController::FoilHealth && needsGridRetest(bad)) {
        test->startProcess(VTNSensorTestController::GridTest);
        return;
    }
    // Disconnected before any error is emitted, so a handler that starts the wizard over cannot
    // bring this finish back here.
    disconnect(test, &VTNSensorTestController::finish, this, &VTNTuneKestoController::lineTestFinished);
    p->inLineTestSignal = true;
    if (!complete) {
        setError(kLineTestFailed);
        setTestStatus(Error);
    } else if (bad > 0) {
        setError(kBadLines);
        setTestStatus(Error);
    }
    // Only a status still free of Error moves on to Touch; on an error the line test stays so its
    // bad lines can still be read.
    if (p->status != Error)
        nextTest();
    p->inLineTestSignal = false;
}

void VTNTuneKestoController::disableColsRowsTest()
{
    VTNTuneKestoControllerPrivate* p = d();
    if (!p->lineTest)
        return;
    VTNColsRowsCellsController editor;
    editor.setDevice(device());
    const QList<int> cols = p->lineTest->cols();
    const QList<int> rows = p->lineTest->rows();
    // An inactive editor fails the step; an empty list of columns or rows is not written at all,
    // and the rows are written only after the columns succeeded.
    const bool ok = editor.isActive() && (cols.isEmpty() || editor.setCols(cols, VTNColsRowsCellsController::Disable))
                    && (rows.isEmpty() || editor.setRows(rows, VTNColsRowsCellsController::Disable));
    if (!ok) {
        setError(kDisableFailed);
        setTestStatus(Error);
        return;
    }
    nextTest();
}

bool VTNTuneKestoController::needsFixedTarget(const QSize& frame, const QList<int>& badColumns,
                                              const QList<int>& badRows)
{
    const int w = frame.width();
    const int h = frame.height();
    for (int c : badColumns) {
        if (w / 3 <= c && c <= 2 * w / 3)
            return true;
    }
    for (int r : badRows) {
        if (h / 3 <= r && r <= 2 * h / 3)
            return true;
    }
    return false;
}

// Each value is emitted only when it changes.
void VTNTuneKestoController::resetTouch()
{
    setTouchNoiseProgress(0);
    setTouchProcess(NoiseProcess);
    if (d()->touchState != Undefined) {
        d()->touchState = Undefined;
        emit touchStateChanged(Undefined);
    }
}

void VTNTuneKestoController::touchTest()
{
    VTNTuneKestoControllerPrivate* p = d();
    // Any tune left from an earlier attempt is dropped first, so a repeated Touch step starts a
    // new one.
    dropTune();
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    auto* tune = hid ? new VTNAutoTuneProcess(hid) : nullptr;
    p->tune = tune;
    resetTouch();
    // Without a usable tune the run ends through stop(), landing on End with this error rather
    // than on Fail.
    if (!tune || !tune->isValid()) {
        setError(kNoTune);
        stop();
        return;
    }
    connect(tune, &VTNAutoTuneProcess::processGainNoise, this, &VTNTuneKestoController::setTouchNoiseProgress);
    connect(tune, &VTNAutoTuneProcess::processGainTouch, this, &VTNTuneKestoController::setTouchState);
    connect(tune, &VTNAutoTuneProcess::processStopped, this, &VTNTuneKestoController::failed);
    connect(tune, &VTNAutoTuneProcess::processDone, this, [this] { nextTest(); });
    connect(tune, &VTNAutoTuneProcess::processFailed, this, &VTNTuneKestoController::failed);
    tune->setQueryStep(kTuneQueryStepMs);
    tune->stop();
    tune->start();
}

void VTNTuneKestoController::calibrationTest()
{
    // The window runs the calibration and calls nextTest() or failed().
}

void VTNTuneKestoController::endTest()
{
    restoreTouchMode();
    d()->tuioPause.reset();
}

void VTNTuneKestoController::setTouchNoiseProgress(int progress)
{
    // The tune reports whole percent; 50 becomes 0.5, and an equal value emits nothing.
    const float value = float(progress) / 100.0f;
    if (value == d()->noiseProgress)
        return;
    d()->noiseProgress = value;
    emit touchNoiseProgressChanged(value);
}

void VTNTuneKestoController::setTouchProcess(TouchProcess process)
{
    if (process == d()->touchProcess)
        return;
    d()->touchProcess = process;
    emit touchProcessChanged(process);
}

void VTNTuneKestoController::setTouchState(int state)
{
    VTNTuneKestoControllerPrivate* p = d();
    // The first defined state during the noise phase moves on to the drag phase, or to the
    // fixed-target phase when a bad line of the line test lies in the middle third of the frame; a
    // device without frames gives an empty size.
    if (p->touchProcess == NoiseProcess && state != Undefined) {
        TouchProcess next = DragProcess;
        if (p->lineTest && device()) {
            auto* frames = qobject_cast<VTNDeviceRFrame*>(device());
            const QSize size = frames ? frames->frameSize() : QSize();
            if (needsFixedTarget(size, p->lineTest->cols(), p->lineTest->rows()))
                next = FixedProcess;
        }
        setTouchProcess(next);
    }
    // Emitted every time, even when the state is unchanged.
    p->touchState = TouchState(state);
    emit touchStateChanged(p->touchState);
}

// --- ways out ----------------------------------------------------------------------

void VTNTuneKestoController::stopTune()
{
    if (d()->tune)
        d()->tune->stop();
}

void VTNTuneKestoController::dropTune()
{
    VTNAutoTuneProcess* tune = d()->tune;
    d()->tune = nullptr;
    if (!tune)
        return;
    // Disconnected before the stop, so no signal the stopping tune sends can reach failed() or
    // nextTest().
    tune->disconnect(this);
    tune->stop();
    tune->deleteLater();
}

void VTNTuneKestoController::dropLineTest()
{
    VTNSensorTestController* test = d()->lineTest;
    d()->lineTest = nullptr;
    if (!test)
        return;
    test->disconnect(this);
    // Deleting it stops its test and unlocks the device; inside its own
    // signal it has stopped already and goes later.
    if (d()->inLineTestSignal)
        test->deleteLater();
    else
        delete test;
}

void VTNTuneKestoController::restoreTouchMode()
{
    VTNTuneKestoControllerPrivate* p = d();
    // savedTouchMode is cleared before the write, so a second call does nothing; the parking is
    // released even when the run's device has gone.
    if (p->savedTouchMode < 0)
        return;
    const int mode = p->savedTouchMode;
    p->savedTouchMode = -1;
    VTNTouchModeParking::release(p->runDevice);
    // Written back only through the touch-mode controller still bound to the run's device; a
    // different answer afterwards is only logged.
    if (p->touchMode && p->runDevice && p->touchMode->device() == p->runDevice) {
        // An ordinary write: what the run changed and the mode are saved together.
        p->touchMode->setValue(mode);
        if (p->touchMode->value() != mode)
            qCWarning(lcTuneWizard) << "touch mode not restored; the controller answered" << p->touchMode->value();
    }
}

// The device, its controllers and the line test's result are kept, so the failure page can repeat
// the step; the tune is stopped, not dropped.
void VTNTuneKestoController::failed()
{
    stopTune();
    // Touches come back at once, not only when the wizard is closed.
    restoreTouchMode();
    d()->tuioPause.reset();
    setTest(Fail);
}

void VTNTuneKestoController::stop()
{
    VTNTuneKestoControllerPrivate* p = d();
    if (p->timer)
        p->timer->stop();
    p->pending = nullptr;
    // The device is unlocked before the touch mode is written back.
    dropTune();
    dropLineTest();
    restoreTouchMode();
    p->tuioPause.reset();
    resetTouch();
    setTest(End);
    emit finish();
}

// Unlike stop(), no touch mode is written and the tune is not stopped: the parking is released,
// the saved mode forgotten and the device's controllers dropped.
void VTNTuneKestoController::abandon(const QString& message)
{
    VTNTuneKestoControllerPrivate* p = d();
    if (p->timer)
        p->timer->stop();
    p->pending = nullptr;
    if (VTNAutoTuneProcess* tune = p->tune) {
        p->tune = nullptr;
        tune->disconnect(this);
        tune->deleteLater();
    }
    dropLineTest();
    VTNTouchModeParking::release(p->runDevice);
    p->savedTouchMode = -1;
    disconnect(p->removedConnection);
    p->runDevice = nullptr;
    p->touchMode.reset();
    p->shield.reset();
    p->tuioPause.reset();
    resetTouch();
    setError(message);
    setTest(End);
    emit finish();
}

void VTNTuneKestoController::deviceRemoved()
{
    // A removal outside a run changes nothing.
    if (d()->test == Next || d()->test == End)
        return;
    abandon(kRemoved);
}

void VTNTuneKestoController::bindingChanged(VTNDevice* device)
{
    VTNTuneKestoControllerPrivate* p = d();
    // Binding the run's own device again changes nothing.
    if (device && device == p->runDevice)
        return;
    const bool running = p->test != Next && p->test != End;
    // runDevice is null once that device object is gone; a run that still has its touch-mode
    // controller is then given up.
    if (!p->runDevice) {
        // The device of a run went away without a word first.
        if (running && p->touchMode)
            abandon(kRemoved);
        return;
    }
    if (running) {
        // The wizard's own controllers stay with the controller it ran on.
        stop();
        // Set after stop(), which leaves the error as it was, so this message is the one shown.
        setError(kRebound);
    } else {
        // Outside a run, a touch mode still parked by a failed run is given back before the device
        // is forgotten.
        restoreTouchMode();
    }
    disconnect(p->removedConnection);
    p->runDevice = nullptr;
    p->touchMode.reset();
    p->shield.reset();
}
