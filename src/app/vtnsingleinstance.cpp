#include "vtnsingleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString defaultKey()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString organization = QCoreApplication::organizationName();
    return organization.isEmpty() ? name : organization + QLatin1Char('-') + name;
}

// Keeps the key usable as a file name.
QString fileNameFor(const QString& key)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = key;
    name.replace(unsafe, QStringLiteral("_"));
    return name + QStringLiteral(".lock");
}

#ifdef Q_OS_UNIX

// A directory of this user that nobody else may enter. The runtime
// directory comes from the user's own environment: a link to it is fine.
bool isPrivateDirectory(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// Creates `path` for this user alone, or takes it over when it is already
// this user's; a directory of anybody else, or a link, is never used.
bool makePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

bool ownedByThisUser(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_uid == ::geteuid();
}

// Where the lock lives: a directory that no other local user can create,
// fill or replace first. The runtime directory when there is a sound one;
// else a directory of this user's own in the temporary directory; else one
// in the user's cache. Empty when there is none.
QString lockDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute() && isPrivateDirectory(runtime))
        return runtime;
    const QString temporary = QDir(QDir::tempPath()).filePath(QStringLiteral("vortane-lintra-%1").arg(::geteuid()));
    if (makePrivateDirectory(temporary))
        return temporary;
    qWarning() << "Not using" << temporary << "for the instance lock: it is not this user's own directory";
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return QString();
    const QString inCache = QDir(cache).filePath(QStringLiteral("vortane-lintra-lock"));
    return makePrivateDirectory(inCache) ? inCache : QString();
}

#else

bool ownedByThisUser(const QString&)
{
    return true;
}

QString lockDirectory()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
}

#endif

} // namespace

VTNSingleInstance::VTNSingleInstance(const QString& key)
{
    const QString directory = lockDirectory();
    if (directory.isEmpty()) {
        qWarning() << "No private directory for the instance lock - not checking for another instance";
        return;
    }
    m_path = QDir(directory).filePath(fileNameFor(key.isEmpty() ? defaultKey() : key));
    m_lock = std::make_unique<QLockFile>(m_path);
    // A running instance holds its lock for as long as it runs; only a dead
    // owner (checked by process ID) makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
}

VTNSingleInstance::~VTNSingleInstance() = default;

bool VTNSingleInstance::isAnotherInstanceRunning()
{
    if (!m_lock || m_lock->isLocked())
        return false;
    if (m_lock->tryLock(0))
        return false;
    if (m_lock->error() == QLockFile::LockFailedError) {
        if (ownedByThisUser(m_path))
            return true;
        // Only this user's instances lock here: a lock of another user is
        // not one of them. It goes, and this instance takes its place.
        qWarning() << "The instance lock" << m_path << "belongs to another user - replacing it";
        QFile::remove(m_path);
        if (m_lock->tryLock(0))
            return false;
        // One of this user's came in between.
        if (m_lock->error() == QLockFile::LockFailedError && ownedByThisUser(m_path))
            return true;
    }
    qWarning() << "Cannot create the instance lock" << m_path << "- not checking for another instance";
    return false;
}

bool VTNSingleInstance::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

QString VTNSingleInstance::lockFilePath() const
{
    return m_path;
}
