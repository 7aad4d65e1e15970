#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// A single-shot timer whose wait can be restarted. The device layer uses it
// for deferred work (the settings save) so that tests can run it on a manual
// clock instead of waiting for real seconds.
class VTNTimer
{
public:
    virtual ~VTNTimer();

    // Calls `callback` once, `msec` milliseconds from now; a running wait is
    // restarted.
    virtual void start(int msec) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;

    void setCallback(std::function<void()> callback) { m_callback = std::move(callback); }

protected:
    void fire()
    {
        if (m_callback)
            m_callback();
    }

private:
    std::function<void()> m_callback;
};

// Time source, blocking sleep and timers of the device layer.
class VTNClock
{
public:
    virtual ~VTNClock();

    virtual qint64 msecsSinceEpoch() const = 0;
    // Milliseconds on a clock that never goes back (ages and time-outs); the
    // wall clock unless a clock knows better.
    virtual qint64 monotonicMsecs() const { return msecsSinceEpoch(); }
    // Blocks the calling thread (the controller needs short pauses between
    // some exchanges).
    virtual void sleep(int msec) = 0;
    virtual std::unique_ptr<VTNTimer> createTimer() = 0;

    // The wall clock, QThread::msleep and QTimer; shared by every device.
    static VTNClock* system();
};
