/*
 * Provides the real clock behind VTNClock: QDateTime for wall time, a QElapsedTimer for monotonic
 * time, QThread::msleep for pauses, and single-shot QTimers that call the callback set on the
 * VTNTimer.
 */
#include "vtnclock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

VTNTimer::~VTNTimer() = default;
VTNClock::~VTNClock() = default;

namespace {

class SystemTimer final : public VTNTimer
{
public:
    SystemTimer()
    {
        m_timer.setSingleShot(true);
        // Each timeout calls the callback once; a later start() arms the timer again.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }
    void start(int msec) override { m_timer.start(msec); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
};

class SystemClock final : public VTNClock
{
public:
    SystemClock() { m_monotonic.start(); }
    qint64 msecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    // Counts from when the clock was built, which is the first call to system().
    qint64 monotonicMsecs() const override { return m_monotonic.elapsed(); }
    void sleep(int msec) override
    {
        if (msec > 0)
            QThread::msleep(static_cast<unsigned long>(msec));
    }
    std::unique_ptr<VTNTimer> createTimer() override { return std::make_unique<SystemTimer>(); }

private:
    QElapsedTimer m_monotonic;
};

} // namespace

VTNClock* VTNClock::system()
{
    // Built on first use and shared by every caller for the rest of the program.
    static SystemClock clock;
    return &clock;
}
