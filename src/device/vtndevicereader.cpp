/*
 * Implements the reader's job queue: each post() marks its lane busy and either runs job and
 * result at once or sends the job to a lazily started worker thread, whose result comes back
 * queued to an owner object on the creating thread. Lanes carry a generation counter that cancel()
 * bumps, so results posted earlier are dropped on arrival.
 */
#include "vtndevicereader.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {
// Read only when a reader is built, so changing it leaves existing readers as they are.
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
    // Results already posted must not arrive after the switch; switching on starts no thread, the
    // next post does.
    cancel();
    if (!threaded)
        stopThread();
    m_threaded = threaded;
}

void VTNDeviceReader::run(std::function<void()> job, std::function<void()> done)
{
    post(m_lane, std::move(job), std::move(done));
}

void VTNDeviceReader::post(const std::shared_ptr<Lane>& lane, std::function<void()> job, std::function<void()> done)
{
    lane->busy = true;
    if (!m_threaded) {
        job();
        // Cleared before `done` so that `done` may post the next job at once.
        lane->busy = false;
        done();
        return;
    }
    if (!m_thread) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("device reader"));
        m_worker = new QObject;
        m_worker->moveToThread(m_thread.get());
        // The worker is deleted on the thread once its event loop has ended.
        QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start();
    }
    QObject* owner = m_owner.get();
    // Captured now: a cancel() after this makes the result's comparison fail, though the job
    // itself still runs.
    const unsigned generation = lane->generation;
    QMetaObject::invokeMethod(
        m_worker,
        [owner, lane, generation, job = std::move(job), done = std::move(done)]() mutable {
            job();
            // `owner` outlives every job: the reader's destructor waits for
            // the thread before it lets the owner object go.
            QMetaObject::invokeMethod(
                owner,
                [lane, generation, done = std::move(done)] {
                    if (generation != lane->generation)
                        return;
                    lane->busy = false;
                    done();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void VTNDeviceReader::cancel()
{
    // Only the reader's own lane; channels are cancelled on their own or by stopThread().
    ++m_lane->generation;
    m_lane->busy = false;
}

void VTNDeviceReader::stopThread()
{
    cancel();
    // Results of every channel go with the owner object below.
    for (const std::weak_ptr<Lane>& weak : m_channels) {
        if (const std::shared_ptr<Lane> lane = weak.lock()) {
            ++lane->generation;
            lane->busy = false;
        }
    }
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

VTNDeviceReader::Channel::Channel(VTNDeviceReader& reader)
    : m_reader(&reader)
    , m_lane(std::make_shared<Lane>())
{
    auto& channels = reader.m_channels;
    // Expired entries are pruned here so the list does not grow as channels come and go.
    channels.erase(std::remove_if(channels.begin(), channels.end(),
                                  [](const std::weak_ptr<Lane>& lane) { return lane.expired(); }),
                   channels.end());
    channels.push_back(m_lane);
}

VTNDeviceReader::Channel::~Channel()
{
    // A result still on its way finds its generation gone.
    cancel();
}

void VTNDeviceReader::Channel::run(std::function<void()> job, std::function<void()> done)
{
    m_reader->post(m_lane, std::move(job), std::move(done));
}

bool VTNDeviceReader::Channel::isBusy() const
{
    return m_lane->busy;
}

void VTNDeviceReader::Channel::cancel()
{
    ++m_lane->generation;
    m_lane->busy = false;
}
