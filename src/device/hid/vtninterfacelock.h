#pragma once

#include <QByteArray>

// An advisory lock on a device node, shared by every program that takes it
// there (flock): the window, the command-line tool and the TUIO bridge may
// all talk to one controller, and a request of one must not fall between
// another's request and the reading of its reply, which would then be the
// answer to the wrong question.
class VTNInterfaceLock
{
public:
    explicit VTNInterfaceLock(const QByteArray& path);
    ~VTNInterfaceLock();
    VTNInterfaceLock(const VTNInterfaceLock&) = delete;
    VTNInterfaceLock& operator=(const VTNInterfaceLock&) = delete;

    // Waits at most `timeoutMs` for the lock; false when it is not had (held
    // elsewhere all that time, or the node cannot be opened).
    bool lock(int timeoutMs);
    void unlock();
    bool isHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};
