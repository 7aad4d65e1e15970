#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The flash copy of one simulated controller's settings as a small file in
// a state directory, so that saved settings outlive the program: one line
// per setting, "key=value", both percent-encoded. The file is named after
// the serial number.
class VTNSimFlashFile
{
public:
    VTNSimFlashFile() = default;
    VTNSimFlashFile(const QString& directory, const QString& serialNumber);

    bool isEnabled() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // False when there is no file (or no directory); `contents` is then
    // left alone. Malformed lines are skipped.
    bool load(QMap<QByteArray, QByteArray>* contents) const;
    // Replaces the file as a whole; the directory is created when missing.
    // False (with a warning) when the copy's path holds something that is not
    // a regular file: a save would fail.
    bool canSave() const;
    bool save(const QMap<QByteArray, QByteArray>& contents) const;

private:
    QString m_path;
};
