/*
 * Runs the controller's dtune as a polled process. start() takes the device lock and sends "dtune
 * start", then a clock timer calls queryProcessStatus() every queryStep ms; that method reads the
 * status text, maps it to a phase and emits progress or an end signal. finishRun() is the one
 * place that stops the timer, drops the removal connection and releases the lock, and stop(),
 * deviceGone() and the status handling all end through it. The private part holds the run state
 * and the tuned values, which only a well-formed "done" answer fills.
 */
#include "vtnautotuneprocess.h"

#include "vtnclock.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicehidprocessprotocol_p.h"

#include <QLoggingCategory>
#include <QPointer>

#include <memory>

Q_LOGGING_CATEGORY(lcAutoTune, "vtn.autotune")

class VTNAutoTuneProcessPrivate : public VTNDeviceHIDProcessProtocolPrivate
{
public:
    // The process has no data buffer of its own, so the protocol's transfer hooks do nothing and
    // report failure.
    std::size_t dataSize() const override { return 0; }
    void copyTo(std::uint8_t*) const override {}
    void copyFrom(const std::uint8_t*) override {}
    bool pushToDevice(VTNDeviceHIDPrivate*) override { return false; }
    bool pullFromDevice(VTNDeviceHIDPrivate*) override { return false; }

    // This is null once the device object is destroyed or deviceGone() has cleared it.
    VTNDeviceHIDPrivate* hid() const { return device ? VTNDeviceHIDRWProtocol::hidPrivate(device) : nullptr; }

    QPointer<VTNDeviceHID> device;
    bool valid = false;
    int queryStep = VTNAutoTuneProcess::kDefaultQueryStep;
    int procState = VTNAutoTuneProcess::Initial;
    // -1 means nothing has been reported yet, so the first parsed value, even 0, is emitted.
    int lastNoiseProgress = -1;
    int lastTouchState = 0;
    int gain = 0;
    int bmode = 0;
    int threshold = 0;
    int tdelayn = 0;
    int tidlee = 0;
    int tstrong = 0;
    bool running = false;
    bool locked = false;
    // Counts consecutive unreadable polls; each successful read resets it.
    int failedReads = 0;
    // The monotonic time in ms after which the next poll fails the run.
    qint64 deadline = 0;
    std::unique_ptr<VTNTimer> timer;
    // The clock the timer was made from; a different clock at the next start gets a new timer.
    VTNClock* timerClock = nullptr;
    // The deviceRemoved connection of the current run, dropped by finishRun().
    QMetaObject::Connection removed;
};

VTNAutoTuneProcess::VTNAutoTuneProcess(VTNDeviceHID* device, QObject* parent)
    : VTNDeviceHIDProcessProtocol(new VTNAutoTuneProcessPrivate, device, parent)
{
    d()->device = device;
    // The device is asked here, once; isValid() does not follow later changes on the device.
    d()->valid = deviceHasFeature(device);
}

VTNAutoTuneProcess::~VTNAutoTuneProcess()
{
    // The controller does not keep tuning for nobody, and the lock goes.
    if (d()->running)
        stop();
}

VTNAutoTuneProcessPrivate* VTNAutoTuneProcess::d()
{
    return static_cast<VTNAutoTuneProcessPrivate*>(d_func());
}

const VTNAutoTuneProcessPrivate* VTNAutoTuneProcess::d() const
{
    return static_cast<const VTNAutoTuneProcessPrivate*>(d_func());
}

bool VTNAutoTuneProcess::isTuneAnswer(const QString& answer)
{
    // Any non-empty answer that does not contain "error", in any case, counts; an empty answer is
    // refused.
    return !answer.isEmpty() && !answer.contains(QLatin1String("error"), Qt::CaseInsensitive);
}

bool VTNAutoTuneProcess::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    if (!hid)
        return false;
    const int product = device->productID();
    const QString serial = device->serialNumber();
    if (product != 2 && product != 4)
        return false;
    // The third serial character must be a digit above 1: "AB2…" passes, while "AB1…" and "AB"
    // fail. These checks come before any request is sent.
    if (serial.size() < 3 || !serial.at(2).isDigit() || serial.at(2).digitValue() <= 1)
        return false;
    return isTuneAnswer(hid->request(QStringLiteral("dtune")));
}

bool VTNAutoTuneProcess::isValid() const { return d()->valid; }
int VTNAutoTuneProcess::gain() const { return d()->gain; }
int VTNAutoTuneProcess::bmode() const { return d()->bmode; }
int VTNAutoTuneProcess::threshold() const { return d()->threshold; }
int VTNAutoTuneProcess::tdelayn() const { return d()->tdelayn; }
int VTNAutoTuneProcess::tidlee() const { return d()->tidlee; }
int VTNAutoTuneProcess::tstrong() const { return d()->tstrong; }
int VTNAutoTuneProcess::procState() const { return d()->procState; }
int VTNAutoTuneProcess::queryStep() const { return d()->queryStep; }
bool VTNAutoTuneProcess::isRunning() const { return d()->running; }

void VTNAutoTuneProcess::setQueryStep(int ms)
{
    // Values below 1 are raised to 1; the new step takes effect at the next timer start.
    d()->queryStep = qMax(1, ms);
}

bool VTNAutoTuneProcess::readDataFromDevice(VTNDeviceHID*) { return false; }
bool VTNAutoTuneProcess::writeDataToDevice(VTNDeviceHID*) { return false; }
void VTNAutoTuneProcess::clearDataOnDevice(VTNDeviceHID*) {}

bool VTNAutoTuneProcess::terminated()
{
    // Only a run that ended with parsed values counts as terminated; Failed and Stopped do not.
    return d()->procState == Done;
}

void VTNAutoTuneProcess::start(VTNDeviceHID* device)
{
    if (device && device != d()->device)
        d()->valid = false; // a process belongs to the device it was made for
    start();
}

void VTNAutoTuneProcess::start()
{
    VTNAutoTuneProcessPrivate* p = d();
    // A run still going is stopped first, which also releases the lock it held.
    if (p->running)
        stop();
    VTNDeviceHIDPrivate* hid = p->hid();
    if (!p->valid || !hid) {
        emit processFailed();
        return;
    }
    // Another long-running process (a sensor test) has the controller.
    p->device->lock(this);
    // lock() returns nothing, so the owner read back shows whether this process got the lock or
    // another holder kept it.
    if (!hid->lockOwner || hid->lockOwner != this) {
        qCWarning(lcAutoTune) << "device busy; tuning not started";
        emit processFailed();
        return;
    }
    p->locked = true;
    QString reply;
    // The start is sent as lock owner; if it fails, the lock is released again so a refused start
    // does not keep the device.
    if (!hid->exchange(QStringLiteral("dtune"), QStringLiteral("start"), false, this, &reply)) {
        p->device->unlock(this);
        p->locked = false;
        emit processFailed();
        return;
    }
    // The run state is reset only after the controller accepted the start, so a refused start
    // keeps the last results and state.
    p->procState = NoisePhase;
    p->lastNoiseProgress = -1;
    p->lastTouchState = 0;
    p->failedReads = 0;
    p->running = true;
    VTNClock* clock = hid->clock();
    // The deadline is set once per run from the device's clock, and each poll compares against it.
    p->deadline = clock->monotonicMsecs() + kMaxRunMs;
    // One timer per clock, its callback set once: a start from inside a
    // signal of the last run must not replace the callback that runs.
    if (!p->timer || p->timerClock != clock) {
        p->timer = clock->createTimer();
        p->timerClock = clock;
        p->timer->setCallback([this] { queryProcessStatus(); });
    }
    // The connection is made at each start and dropped by finishRun(), so at most one removal
    // connection is live.
    p->removed = connect(p->device, &VTNDevice::deviceRemoved, this, [this] { deviceGone(); });
    p->timer->start(p->queryStep);
    emit started();
}

void VTNAutoTuneProcess::stop()
{
    VTNAutoTuneProcessPrivate* p = d();
    if (VTNDeviceHIDPrivate* hid = p->hid()) {
        QString reply;
        // The message carries the owner only while the lock is held. The reply is not checked, so
        // the run ends locally even if the controller does not answer.
        hid->exchange(QStringLiteral("dtune"), QStringLiteral("stop"), false, p->locked ? this : nullptr, &reply);
    }
    finishRun();
}

void VTNAutoTuneProcess::finishRun()
{
    VTNAutoTuneProcessPrivate* p = d();
    // The timer is stopped, never deleted here: this may run inside its
    // own callback.
    if (p->timer)
        p->timer->stop();
    disconnect(p->removed);
    // The lock is released only while the device still exists; deviceGone() clears locked first so
    // a vanished device is not touched.
    if (p->locked && p->device)
        p->device->unlock(this);
    p->locked = false;
    p->running = false;
}

void VTNAutoTuneProcess::deviceGone()
{
    // Nothing is sent to a controller that is gone.
    VTNAutoTuneProcessPrivate* p = d();
    p->locked = false;
    p->device = nullptr;
    const bool wasRunning = p->running;
    finishRun();
    // A removal after the run has ended emits nothing, so each run still ends with one signal.
    if (wasRunning) {
        p->procState = Failed;
        emit processFailed();
    }
}

int VTNAutoTuneProcess::noiseProgress(const QString& status)
{
    // "gain_noise ... [G,S]": the last four characters, bracket dropped.
    const QStringList fields = status.right(4).chopped(1).split(QLatin1Char(','));
    // Only the last four characters are read, so G and S each have to be one character: "...
    // [6,3]" yields "6" and "3".
    if (fields.size() != 2)
        return -1;
    bool gainOk = false;
    bool stepOk = false;
    const float g = fields.at(0).toFloat(&gainOk);
    const int s = fields.at(1).toInt(&stepOk);
    if (!gainOk || !stepOk)
        return -1;
    // Each gain step is worth 12.5 and step 3 adds half a step, then the result is rounded:
    // "[6,3]" gives 75 + 6.25 + 0.5 → 81, and "[8,1]" gives 100.
    return int(g * 12.5f + (s == 3 ? 6.25f : 0.0f) + 0.5f);
}

int VTNAutoTuneProcess::touchState(const QString& status)
{
    // The first matching word wins, so a status holding both "down" and "up" gives 1, and "fail"
    // counts only together with "computing".
    if (status.contains(QLatin1String("down")))
        return 1;
    if (status.contains(QLatin1String("up")))
        return 3;
    if (status.contains(QLatin1String("active")))
        return 2;
    if (status.contains(QLatin1String("computing")))
        return status.contains(QLatin1String("fail")) ? 6 : 4;
    if (status.contains(QLatin1String("next")))
        return 5;
    return 0;
}

void VTNAutoTuneProcess::queryProcessStatus()
{
    VTNAutoTuneProcessPrivate* p = d();
    // A timer tick that arrives after the run has ended does nothing.
    if (!p->running)
        return;
    if (!p->valid) {
        p->procState = Stopped;
        return;
    }
    VTNDeviceHIDPrivate* hid = p->hid();
    // Guards against a slot of a signal emitted below deleting the process.
    QPointer<VTNAutoTuneProcess> alive(this);
    // A missing device or a passed deadline ends the run through stop(), which still sends "dtune
    // stop" when the device is there.
    if (!hid || hid->clock()->monotonicMsecs() > p->deadline) {
        qCWarning(lcAutoTune) << "tuning did not end in time";
        stop();
        p->procState = Failed;
        emit processFailed();
        return;
    }
    QString answer;
    if (!hid->exchange(QStringLiteral("dtune"), QString(), true, this, &answer)) {
        // Each failed read retries after queryStep; the 20th failure in a row ends the run without
        // asking the controller to stop.
        if (++p->failedReads >= kMaxFailedReads) {
            qCWarning(lcAutoTune) << "tuning status unreadable";
            finishRun();
            p->procState = Failed;
            emit processFailed();
            return;
        }
        // Every path that continues restarts the single-shot timer itself, so a path that returns
        // without doing so ends polling.
        p->timer->start(p->queryStep);
        return;
    }
    p->failedReads = 0;

    if (answer.contains(QLatin1String("stopped"))) {
        // processStopped is emitted only on the change into Stopped, so a repeated answer does not
        // repeat it.
        const bool announce = p->procState != Stopped;
        p->procState = Stopped;
        finishRun();
        if (announce)
            emit processStopped();
        return;
    }
    if (answer.contains(QLatin1String("gain_noise"))) {
        p->procState = NoisePhase;
        const int progress = noiseProgress(answer);
        // An unparseable noise status stops the controller's run and fails it.
        if (progress < 0) {
            p->lastNoiseProgress = -1;
            p->procState = Stopped;
            stop();
            emit processFailed();
            return;
        }
        // Polling is rearmed before the signal, so a slot that calls stop() still ends it.
        p->timer->start(p->queryStep);
        if (progress != p->lastNoiseProgress) {
            p->lastNoiseProgress = progress;
            emit processGainNoise(progress);
        }
        return;
    }
    if (answer.contains(QLatin1String("gain_touch"))) {
        // Entering the touch phase first reports the noise phase as complete at 100.
        if (p->procState == NoisePhase) {
            p->lastNoiseProgress = -1;
            emit processGainNoise(100);
            // The slot of the 100% signal may have deleted or stopped the process; nothing more is
            // touched then.
            if (!alive || !p->running)
                return;
        }
        p->procState = TouchPhase;
        const int state = touchState(answer);
        p->timer->start(p->queryStep);
        if (state != p->lastTouchState) {
            p->lastTouchState = state;
            emit processGainTouch(state);
        }
        return;
    }
    if (answer.contains(QLatin1String("done"))) {
        // A repeated "done" after the results were taken only ends the run, with no second signal.
        if (p->procState == Done) {
            finishRun();
            return;
        }
        // "done [gain,bmode,threshold,tdelayn,tidlee,tstrong]"
        const QString last = answer.split(QLatin1Char(' ')).last();
        // The last space-separated word is the bracketed list, and mid(1, size - 2) drops the
        // brackets: "[5,1,30,2,4,9]" gives six fields.
        const QStringList fields = last.mid(1, last.size() - 2).split(QLatin1Char(','));
        QList<int> values;
        for (const QString& field : fields) {
            bool ok = false;
            const int v = field.trimmed().toInt(&ok);
            // Parsing stops at the first non-number, so fewer than six leading numbers fail the
            // run; values beyond six are ignored.
            if (!ok)
                break;
            values << v;
        }
        // The run ends before either signal, so the slots find the lock released.
        finishRun();
        if (values.size() >= 6 && last.size() >= 2) {
            p->gain = values.at(0);
            p->bmode = values.at(1);
            p->threshold = values.at(2);
            p->tdelayn = values.at(3);
            p->tidlee = values.at(4);
            p->tstrong = values.at(5);
            p->procState = Done;
            emit processDone();
        } else {
            p->procState = Failed;
            emit processFailed();
        }
        return;
    }
    // This is tested after "done" and the phase words, so only an answer without them fails here.
    // Like Stopped, Failed is announced once.
    if (answer.contains(QLatin1String("fail"))) {
        const bool announce = p->procState != Failed;
        p->procState = Failed;
        finishRun();
        if (announce)
            emit processFailed();
        return;
    }
    // Anything else: the controller is still at it.
    p->timer->start(p->queryStep);
}
