// Touch capture of a HID device: the shared poll, report 13 and the hand-off
// from the reader thread to the tracker.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnclock.h"
#include "vtnlogging.h"
#include "vtntouchreport.h"
#include "touch/vtntouchentity.h"
#include "touch/vtntouchtracker.h"

#include <QMutexLocker>

namespace {

// Touch capture polls every 30 ms and report capture every 15 ms. startTouchPoll ignores a second
// start while a timer exists, so whichever capture starts first sets the interval: touches and
// then report keeps 30 ms.
constexpr int kTouchPollMs = 30;
constexpr int kReportPollMs = 15;
// After this many failed reads in a row the controller is asked less often
// until it answers again.
constexpr int kFailuresBeforeSlowing = 5;
// This is a floor, not a fixed value. currentPollInterval takes the larger of it and the normal
// interval, so a slowed poll is never faster than the unslowed one.
constexpr int kSlowPollMs = 500;

// The read closure and the hand-off closure share this result through a shared_ptr. It stays alive
// until both closures are gone.
struct TouchRead
{
    bool ok = false;
    VTNTouchContacts contacts;
};

// Registers the entity pointer and list types with Qt's meta-type system, so signals carrying them
// can be queued between threads. Q_CONSTRUCTOR_FUNCTION runs it during static initialisation.
void registerTouchTypes()
{
    qRegisterMetaType<VTNTouchEntity*>("VTNTouchEntity*");
    qRegisterMetaType<QList<VTNTouchEntity*>>("QList<VTNTouchEntity*>");
}
Q_CONSTRUCTOR_FUNCTION(registerTouchTypes)

} // namespace

void VTNDeviceHIDPrivate::closeHandle()
{
    // The same mutex guards the transfer in readTouchReport, so closing waits for a transfer
    // already in progress.
    QMutexLocker locker(&mutex);
    m_propertyExchangeOpen = false; // closing releases the interface's lock
    VTNDeviceRFramePrivate::closeHandle();
}

// Swaps in the interface of the same controller, found at a new path. Everything happens under the
// transfer mutex, so no touch read sees a half-replaced handle. The cached gain and settings
// version are cleared because the controller has restarted.
void VTNDeviceHIDPrivate::takeOverInterface(std::unique_ptr<VTNHidConnection> newHandle, const QString& newPath,
                                            const QString& newVersion)
{
    QMutexLocker locker(&mutex);
    m_propertyExchangeOpen = false;
    VTNDeviceRFramePrivate::closeHandle();
    handle = std::move(newHandle);
    path = newPath;
    version = newVersion;
    gainCache = -1;
    settingsVersionCache = -1.0f;
}

void VTNDeviceHIDPrivate::startTouchPoll(int interval)
{
    if (pollTimer)
        return;
    // A timer retired by stopTouchPoll during a tick is freed here, but only outside a tick.
    // Freeing it inside one would destroy the timer whose callback is still running.
    if (!inPollTick)
        retiredPollTimers.clear();
    pollTimer = m_clock->createTimer();
    pollTimer->setCallback([this] { touchPollTick(); });
    pollInterval = interval;
    // A new poll always starts at full speed, with the failure count back at zero.
    touchReadFailures = 0;
    touchPollSlowed = false;
    pollTimer->start(interval);
}

void VTNDeviceHIDPrivate::stopTouchPoll()
{
    // A read still on its way is dropped.
    reader.cancel();
    if (!pollTimer)
        return;
    pollTimer->stop();
    // A stop reached from inside the timer's own callback, for example from a signal receiver,
    // parks the timer instead of destroying it under the running callback.
    if (inPollTick)
        retiredPollTimers.push_back(std::move(pollTimer));
    else
        pollTimer.reset();
}

// With pollInterval 15: not slowed gives 15, slowed gives max(500, 15) = 500.
int VTNDeviceHIDPrivate::currentPollInterval() const
{
    return touchPollSlowed ? std::max(kSlowPollMs, pollInterval) : pollInterval;
}

void VTNDeviceHIDPrivate::touchPollTick()
{
    inPollTick = true;
    // The timer is rearmed at the start of each tick with the current interval, so a change to
    // touchPollSlowed takes effect from the next tick.
    pollTimer->start(currentPollInterval());
    pollTouches();
    inPollTick = false;
}

void VTNDeviceHIDPrivate::pollTouches()
{
    if (!valid || !(captureTouches || captureReport))
        return;
    // The last read is still running (a slow controller): skip this tick.
    if (reader.isBusy())
        return;
    // The first closure fills the shared result. The second passes it to touchReportRead.
    auto read = std::make_shared<TouchRead>();
    reader.run([this, read] { read->ok = readTouchReport(read->contacts); },
               [this, read] { touchReportRead(read->ok, read->contacts); });
}

bool VTNDeviceHIDPrivate::readTouchReport(VTNTouchContacts& contacts)
{
    VTNTouchReport::Buffer buffer{};
    // getFeature takes the report ID in the buffer's first byte. The rest is filled by the
    // controller.
    buffer[0] = VTNTouchReport::kReportId;
    {
        // One transfer at a time on the interface, whoever makes it.
        QMutexLocker locker(&mutex);
        // Fails when there is no handle or the transfer fails. Decoding happens after the lock is
        // released, so the mutex is held only for the transfer.
        if (!handle || !handle->getFeature(buffer.data(), buffer.size()))
            return false;
    }
    VTNTouchReport::decode(buffer.data(), buffer.size(), contacts);
    return true;
}

void VTNDeviceHIDPrivate::touchReportRead(bool ok, const VTNTouchContacts& contacts)
{
    // Checked again because capture may have stopped, or the device may have become invalid, while
    // the read was running.
    if (!valid || !(captureTouches || captureReport))
        return;
    if (!ok) {
        // A failed read says nothing about the fingers: the entities stay as
        // they are, without ageing, and nothing is emitted.
        if (++touchReadFailures == kFailuresBeforeSlowing) {
            qCWarning(lcDevice) << "controller" << serialNumber << "does not answer touch reports; asking every"
                                << kSlowPollMs << "ms";
            touchPollSlowed = true;
            // The timer is rearmed at once so the next read already waits the slow interval.
            if (pollTimer)
                pollTimer->start(currentPollInterval());
        }
        return;
    }
    touchReadFailures = 0;
    if (touchPollSlowed) {
        qCInfo(lcDevice) << "controller" << serialNumber << "answers touch reports again";
        touchPollSlowed = false;
        if (pollTimer)
            pollTimer->start(currentPollInterval());
    }
    // The tracker is updated only by successful reads. Both signals receive the same entity list.
    tracker->update(contacts);

    auto* q = static_cast<VTNDeviceHID*>(q_ptr);
    const QList<VTNTouchEntity*> entities = tracker->entities();
    if (captureTouches)
        emit q->touchesReceived(entities);
    if (captureReport)
        emit q->touchesReportReceived(entities);
}

void VTNDeviceHID::startCaptureTouches()
{
    VTNDeviceHIDPrivate* d = d_func();
    // There is no early return here: a repeated start is harmless because startTouchPoll does
    // nothing while a timer exists.
    d->startTouchPoll(kTouchPollMs);
    d->captureTouches = true;
}

void VTNDeviceHID::startCaptureTouchsReport()
{
    VTNDeviceHIDPrivate* d = d_func();
    if (d->captureReport)
        return;
    d->captureReport = true;
    d->startTouchPoll(kReportPollMs);
}

void VTNDeviceHID::stopCaptureTouches()
{
    VTNDeviceHIDPrivate* d = d_func();
    d->captureTouches = false;
    // The poll stops only when neither capture is left.
    if (!d->captureReport)
        d->stopTouchPoll();
}

void VTNDeviceHID::stopCaptureTouchsReport()
{
    VTNDeviceHIDPrivate* d = d_func();
    if (!d->captureReport)
        return;
    d->captureReport = false;
    if (!d->captureTouches)
        d->stopTouchPoll();
}

bool VTNDeviceHID::isCapturingTouches() const
{
    const VTNDeviceHIDPrivate* d = d_func();
    return d->captureTouches || d->captureReport;
}

void VTNDeviceHID::update()
{
    // A manual poll with the same guards: it does nothing when capture is off or while a read is
    // still running.
    d_func()->pollTouches();
}
