/*
 * Sends status commands through a device client, and runs a delayed callback on a timer taken from
 * a clock picked per device. VTNRestartDelay keeps one timer and rebuilds it only when the clock
 * has changed and no callback is running. start() replaces the stored callback, so the most recent
 * callback is the one that runs.
 */
#include "vtncommands.h"

#include "vtnclock.h"
#include "vtndeviceclient.h"
#include "vtnproductrules.h"

bool VTNCommands::send(VTNDeviceClient& client, const QString& name, const QString& value)
{
    // True only when the write, the read-back and the answer check all pass; && stops at the first
    // failure, so a failed set() is never followed by a read.
    return client.set(name, value) && client.read(name)
           && !client.answer().contains(QLatin1String("error"), Qt::CaseInsensitive);
}

VTNRestartDelay::VTNRestartDelay(int msec)
    : m_delay(msec)
{
}

VTNRestartDelay::~VTNRestartDelay() = default;

void VTNRestartDelay::setClock(VTNClock* clock)
{
    m_clock = clock;
}

void VTNRestartDelay::setDelay(int msec)
{
    m_delay = qMax(0, msec);
}

bool VTNRestartDelay::isPending() const
{
    return m_timer && m_timer->isActive();
}

void VTNRestartDelay::start(VTNDevice* device, std::function<void()> callback)
{
    VTNClock* clock = VTNProductRules::clock(m_clock, device);
    // A timer is never replaced from inside its own callback.
    if (!m_timer || (m_timerClock != clock && !m_firing)) {
        m_timer = clock->createTimer();
        m_timerClock = clock;
        m_timer->setCallback([this] {
            m_firing = true;
            const std::function<void()> callback = m_callback; // may be replaced meanwhile
            if (callback)
                callback();
            m_firing = false;
        });
    }
    m_callback = std::move(callback);
    m_timer->start(m_delay);
}

void VTNRestartDelay::cancel()
{
    if (m_timer)
        m_timer->stop();
}
