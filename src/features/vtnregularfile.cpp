/*
 * Lets settings files be read or replaced only when they are regular files. checkSaveTarget
 * rejects an existing path that is not a regular file. openForReading checks the name before
 * opening, and on Unix also checks the opened descriptor before handing it to a QFile.
 */
#include "vtnregularfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString notRegular(const QFileInfo& info)
{
    return info.isDir() ? QStringLiteral("Is a directory, not a settings file")
                        : QStringLiteral("Not a regular file (a device, a pipe or a socket), not a settings file");
}

} // namespace

QString VTNRegularFile::checkSaveTarget(const QString& path)
{
    const QFileInfo info(path);
    // A missing path passes, and QFileInfo::isFile follows symbolic links, so a link to a regular
    // file passes too.
    if (info.exists() && !info.isFile())
        return notRegular(info);
    return QString();
}

bool VTNRegularFile::openForReading(QFile& file, QString* error)
{
    // Sets error when one was given and always yields false, so each failure is a single return.
    const auto failWith = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QFileInfo info(file.fileName());
    // Looked at before opening: opening a device node may already do something.
    if (info.exists() && !info.isFile())
        return failWith(notRegular(info));
#ifdef Q_OS_UNIX
    // Non-blocking, and checked again on what was opened, in case the name
    // changed hands in between.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failWith(QString::fromLocal8Bit(std::strerror(errno)));
    // fstat examines the descriptor actually opened. Only a regular file gets blocking reads back
    // and goes to QFile, which closes the descriptor itself because of AutoCloseHandle.
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return failWith(notRegular(info));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failWith(file.errorString());
    }
    return true;
#else
    if (!file.open(QIODevice::ReadOnly))
        return failWith(file.errorString());
    return true;
#endif
}
