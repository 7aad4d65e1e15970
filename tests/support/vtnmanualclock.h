#pragma once

#include "vtnclock.h"

#include <QList>
#include <QtGlobal>

// A clock that only moves when told to: sleeps advance it at once and timers
// fire from advance(). Lets tests check pacing and deferred work without
// waiting for real time.
class VTNManualClock : public VTNClock
{
public:
    explicit VTNManualClock(qint64 startMsecs = 1'700'000'000'000);
    ~VTNManualClock() override;

    qint64 msecsSinceEpoch() const override { return m_now + m_wallOffset; }
    qint64 monotonicMsecs() const override { return m_now; }
    void sleep(int msec) override;
    std::unique_ptr<VTNTimer> createTimer() override;

    // Moves time forward, firing every timer that falls due on the way, in
    // order of its deadline.
    void advance(qint64 msec);

    // Sets the wall clock (msecsSinceEpoch) forward or back by `msec`, as a
    // user or time service does; monotonic time goes on unchanged.
    void shiftWallClock(qint64 msec) { m_wallOffset += msec; }

    // Every sleep() so far, in order.
    QList<int> sleeps() const { return m_sleeps; }
    void clearSleeps() { m_sleeps.clear(); }

private:
    class Timer;
    friend class Timer;

    qint64 m_now;
    qint64 m_wallOffset = 0;
    QList<int> m_sleeps;
    QList<Timer*> m_timers;
};
