/*
 * Maps one controller's settings to a percent-encoded "key=value" file in a state directory. The
 * constructor fixes the path, load parses the file into a map, and save rewrites the whole map
 * after canSave has checked that nothing but a regular file sits at the path. An empty path, from
 * a missing directory or serial, makes every call return false.
 */
#include "vtnsimflashfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Settings files stay tiny; anything larger is not ours.
constexpr qint64 kMaxFileSize = 1024 * 1024;
} // namespace

VTNSimFlashFile::VTNSimFlashFile(const QString& directory, const QString& serialNumber)
{
    // The serial is upper-cased, so "ab12" and "AB12" share one file.
    if (!directory.isEmpty() && !serialNumber.isEmpty())
        m_path = QDir(directory).filePath(serialNumber.toUpper() + QStringLiteral(".flash"));
}

bool VTNSimFlashFile::load(QMap<QByteArray, QByteArray>* contents) const
{
    if (m_path.isEmpty())
        return false;
    const QFileInfo info(m_path);
    if (!info.exists())
        return false;
    QFile file(m_path);
    // Not a regular file (a FIFO would block the read for ever): not a flash copy.
    if (!info.isFile() || file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "simulated flash" << m_path << "is not readable";
        return false;
    }
    QMap<QByteArray, QByteArray> read;
    const QByteArrayList lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const int equals = line.indexOf('=');
        // An equals sign at position 0 means an empty key, so such lines are skipped along with
        // lines that have none.
        if (equals <= 0)
            continue;
        // Only the first '=' splits, since save percent-encodes any '=' in keys and values; a
        // later duplicate key replaces the earlier one.
        read.insert(QByteArray::fromPercentEncoding(line.left(equals)),
                    QByteArray::fromPercentEncoding(line.mid(equals + 1)));
    }
    *contents = read;
    return true;
}

bool VTNSimFlashFile::canSave() const
{
    if (m_path.isEmpty())
        return false;
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile()) {
        qWarning() << "simulated flash" << m_path << "is not a regular file";
        return false;
    }
    return true;
}

bool VTNSimFlashFile::save(const QMap<QByteArray, QByteArray>& contents) const
{
    if (!canSave())
        return false;
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "simulated flash" << m_path << "is not writable:" << file.errorString();
        return false;
    }
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        file.write(it.key().toPercentEncoding() + '=' + it.value().toPercentEncoding() + '\n');
    // QSaveFile writes to a temporary file and commit puts it in place, so a failed write leaves
    // the old copy as it was.
    return file.commit();
}
