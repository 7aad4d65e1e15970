#pragma once

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QThread;

// Runs one device's blocking transfers (touch reports, later frames) on a
// thread of its own, one job at a time, and hands each result back to the
// thread that created the reader through its event loop. A slow or failing
// controller then never holds up the window. The thread starts with the
// first job and ends with the reader, which waits for the running transfer.
//
// Not threaded (tests, single-threaded tools), a job and its result run at
// once on the calling thread.
class VTNDeviceReader
{
    struct Lane
    {
        unsigned generation = 0;
        bool busy = false;
    };

public:
    // A stream of jobs of one consumer (the frames beside the touches) on
    // the same thread: serialised with every other job of the reader, but
    // busy and cancelled on its own. It may go before or after the reader.
    class Channel
    {
    public:
        explicit Channel(VTNDeviceReader& reader);
        ~Channel();
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        void run(std::function<void()> job, std::function<void()> done);
        bool isBusy() const;
        void cancel();
        VTNDeviceReader& reader() const { return *m_reader; }

    private:
        VTNDeviceReader* m_reader;
        std::shared_ptr<Lane> m_lane;
    };

    VTNDeviceReader();
    ~VTNDeviceReader();

    void setThreaded(bool threaded);
    bool isThreaded() const { return m_threaded; }
    // Whether readers made from now on are threaded (default true): a
    // simulated controller that is not safe to call from another thread
    // can keep every read on the window's thread.
    static void setThreadedByDefault(bool threaded);
    static bool isThreadedByDefault();

    // Runs `job` on the reader's thread, then `done` on the owner's thread,
    // unless cancel() came in between or the reader is gone.
    void run(std::function<void()> job, std::function<void()> done);
    // True from run() until its `done` ran or was cancelled.
    bool isBusy() const { return m_lane->busy; }
    // Drops the results of jobs posted so far (a running transfer finishes).
    void cancel();

private:
    void post(const std::shared_ptr<Lane>& lane, std::function<void()> job, std::function<void()> done);
    void stopThread();

    bool m_threaded;
    std::shared_ptr<Lane> m_lane = std::make_shared<Lane>(); // run(), isBusy(), cancel()
    std::vector<std::weak_ptr<Lane>> m_channels;
    std::unique_ptr<QThread> m_thread;
    QObject* m_worker = nullptr; // lives in m_thread
    std::unique_ptr<QObject> m_owner; // lives in the owner's thread, receives results
};
