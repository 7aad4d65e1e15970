#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Tells whether another instance of the program is running, through a lock
// file in a directory of the user's alone: the runtime directory when it is
// private, otherwise "vortane-lintra-UID" in the temporary directory (created
// 0700; one of another user, or a link, is never used), otherwise one in the
// user's cache. The lock is taken by the first isAnotherInstanceRunning()
// that finds it free and kept until the object is destroyed. A lock left
// behind by an instance that crashed is recognised by its process ID and
// taken over; a lock file of another user is no instance of this one.
class VTNSingleInstance
{
public:
    // `key` names the lock; empty: the application's organisation and name.
    explicit VTNSingleInstance(const QString& key = QString());
    ~VTNSingleInstance();

    VTNSingleInstance(const VTNSingleInstance&) = delete;
    VTNSingleInstance& operator=(const VTNSingleInstance&) = delete;

    // True when a live process (this one included, through another object)
    // holds the lock. Otherwise takes the lock, if it does not have it yet,
    // and returns false. When the lock file cannot be written at all (or no
    // private directory exists), nobody can be detected and the answer is
    // false as well.
    bool isAnotherInstanceRunning();

    bool holdsLock() const;
    // Empty when there is no private directory for the lock.
    QString lockFilePath() const;

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
