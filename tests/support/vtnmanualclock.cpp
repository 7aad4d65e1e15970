/*
 * Simulates time for tests: m_now moves only through sleep and advance. Timers register with the
 * clock when constructed and unregister when destroyed. advance fires due timers one at a time in
 * deadline order, so a timer restarted from its own callback can fire again within the same
 * advance if its new deadline falls inside it.
 */
#include "vtnmanualclock.h"

#include <algorithm>

class VTNManualClock::Timer final : public VTNTimer
{
public:
    explicit Timer(VTNManualClock* clock)
        : m_clock(clock)
    {
        m_clock->m_timers.append(this);
    }
    ~Timer() override { m_clock->m_timers.removeAll(this); }

    void start(int msec) override
    {
        m_interval = msec;
        // The deadline is relative to the simulated time when the timer is started.
        m_deadline = m_clock->m_now + msec;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    int interval() const override { return m_interval; }

    void expire()
    {
        // Marked inactive before firing, so a start() called in the callback arms the timer again.
        m_active = false;
        fire();
    }

    qint64 m_deadline = 0;
    bool m_active = false;

private:
    VTNManualClock* m_clock;
    int m_interval = 0;
};

VTNManualClock::VTNManualClock(qint64 startMsecs)
    : m_now(startMsecs)
{
}

VTNManualClock::~VTNManualClock() = default;

void VTNManualClock::sleep(int msec)
{
    m_sleeps.append(msec);
    if (msec > 0)
        m_now += msec;
}

std::unique_ptr<VTNTimer> VTNManualClock::createTimer()
{
    return std::make_unique<Timer>(this);
}

void VTNManualClock::advance(qint64 msec)
{
    const qint64 end = m_now + msec;
    for (;;) {
        Timer* next = nullptr;
        for (Timer* t : m_timers) {
            // The strict < means that among equal deadlines the earliest-registered timer fires
            // first.
            if (t->m_active && t->m_deadline <= end && (!next || t->m_deadline < next->m_deadline))
                next = t;
        }
        if (!next)
            break;
        m_now = std::max(m_now, next->m_deadline);
        next->expire();
    }
    // A timer that slept (a blocking download) may have moved time past
    // the end: time never goes back.
    m_now = std::max(m_now, end);
}
