#include "vtndevicereader.h"

#include <QObject>
#include <QThread>

#include <atomic>

namespace {
std::atomic<bool> threadedByDefault{true};
}

VTNDeviceReader::VTNDeviceReader()
    : m_threaded(threadedByDefault)
    , m_owner(std::make_unique<QObject>())
{
}

void VTNDeviceReader::setThreadedByDefault(bool threaded)
{
    threadedByDefault = threaded;
}

bool VTNDeviceReader::isThreadedByDefault()
{
    return threadedByDefault;
}

VTNDeviceReader::~VTNDeviceReader()
{
    stopThread();
}

void VTNDeviceReader::setThreaded(bool threaded)
{
    if (threaded == m_threaded)
        return;
    cancel();
    if (!threaded)
        stopThread();
    m_threaded = threaded;
}

void VTNDeviceReader::run(std::function<void()> job, std::function<void()> done)
{
    m_busy = true;
    if (!m_threaded) {
        job();
        m_busy = false;
        done();
        return;
    }
    if (!m_thread) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("device reader"));
        m_worker = new QObject;
        m_worker->moveToThread(m_thread.get());
        QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start();
    }
    QObject* owner = m_owner.get();
    const unsigned generation = m_generation;
    QMetaObject::invokeMethod(
        m_worker,
        [this, owner, generation, job = std::move(job), done = std::move(done)]() mutable {
            job();
            // `owner` outlives every job: the reader's destructor waits for
            // the thread before it lets the owner object go.
            QMetaObject::invokeMethod(
                owner,
                [this, generation, done = std::move(done)] {
                    if (generation != m_generation)
                        return;
                    m_busy = false;
                    done();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void VTNDeviceReader::cancel()
{
    ++m_generation;
    m_busy = false;
}

void VTNDeviceReader::stopThread()
{
    cancel();
    if (!m_thread)
        return;
    m_thread->quit();
    // Bounded by the transfer in progress: HID transfers time out by themselves.
    m_thread->wait();
    m_thread.reset();
    m_worker = nullptr;
    // Results still queued for the owner object go with it.
    m_owner = std::make_unique<QObject>();
}
