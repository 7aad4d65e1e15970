/*
 * Wraps flock() on a descriptor of its own for the device node: lock() polls a non-blocking
 * exclusive lock until it succeeds or the timeout passes, and the destructor unlocks and closes.
 */
#include "vtninterfacelock.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr int kRetryMs = 1;
}

VTNInterfaceLock::VTNInterfaceLock(const QByteArray& path)
    : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
{
}

VTNInterfaceLock::~VTNInterfaceLock()
{
    unlock();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool VTNInterfaceLock::lock(int timeoutMs)
{
    if (m_held)
        return true;
    if (m_fd < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return true;
        }
        // EINTR and EWOULDBLOCK are retried every kRetryMs, any other error gives up at once; with
        // timeoutMs 0 only one attempt is made.
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kRetryMs);
    }
}

void VTNInterfaceLock::unlock()
{
    if (!m_held)
        return;
    ::flock(m_fd, LOCK_UN);
    m_held = false;
}
