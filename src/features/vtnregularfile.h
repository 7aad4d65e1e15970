#pragma once

#include <QString>

class QFile;

// Settings files are regular files. A device node, a FIFO or a socket given
// as a file name is refused: saving through a temporary file would put a
// plain file in place of the node, and reading a FIFO waits for a writer
// that may never come.
namespace VTNRegularFile {

// Empty when a saved file may take the place of `path`: nothing is there
// yet, or a regular file (or a link to one) is. Otherwise why not.
QString checkSaveTarget(const QString& path);

// Opens `file` (its name already set) for reading when it names a regular
// file. Never blocks, never opens anything else; false with `error` set.
bool openForReading(QFile& file, QString* error);

} // namespace VTNRegularFile
