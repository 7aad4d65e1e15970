#include "vtnsingleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtDebug>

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

QString lockDirectory(QString* userSuffix)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    // The temporary directory is shared by every user: one lock per user.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    if (!user.isEmpty())
        *userSuffix = QLatin1Char('-') + user;
    return QDir::tempPath();
}

} // namespace

VTNSingleInstance::VTNSingleInstance(const QString& key)
{
    QString userSuffix;
    const QString directory = lockDirectory(&userSuffix);
    m_path = QDir(directory).filePath(fileNameFor((key.isEmpty() ? defaultKey() : key) + userSuffix));
    m_lock = std::make_unique<QLockFile>(m_path);
    // A running instance holds its lock for as long as it runs; only a dead
    // owner (checked by process ID) makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
}

VTNSingleInstance::~VTNSingleInstance() = default;

bool VTNSingleInstance::isAnotherInstanceRunning()
{
    if (m_lock->isLocked())
        return false;
    if (m_lock->tryLock(0))
        return false;
    if (m_lock->error() == QLockFile::LockFailedError)
        return true;
    qWarning() << "Cannot create the instance lock" << m_path << "- not checking for another instance";
    return false;
}

bool VTNSingleInstance::holdsLock() const
{
    return m_lock->isLocked();
}

QString VTNSingleInstance::lockFilePath() const
{
    return m_path;
}
