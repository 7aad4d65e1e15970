#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

// The recording of a session with controllers: every enumeration, open,
// transfer and hot-plug notice that crossed the hardware seams, in the order
// it happened. A text file, one event a line (README, "Recording and
// replaying controller traffic"):
//
//   vortane-lintra-traffic 1
//   # comment lines
//   MSECS KIND FIELD...
//   MSECS end COUNT
//
// MSECS counts from the start of the recording. Fields are decimal
// integers, texts (percent-encoded, "-" for an empty one) or bytes (hex,
// "-" for none), as the kind prescribes. The end line counts the events
// before it: a file without it was cut short.
struct VTNTrafficEvent
{
    qint64 msecs = 0;
    QByteArray kind;
    // Integers as qlonglong, texts as QString, bytes as QByteArray.
    QVariantList fields;

    qlonglong integer(int i) const { return fields.value(i).toLongLong(); }
    QString text(int i) const { return fields.value(i).toString(); }
    QByteArray bytes(int i) const { return fields.value(i).toByteArray(); }
    // "hid.get 3 13 161" for messages: the kind and its leading numbers.
    QString summary() const;
};

class VTNTrafficLog
{
public:
    static constexpr int kVersion = 1;
    static const char kMagic[]; // "vortane-lintra-traffic"

    // The fields of each kind: 'i' integer, 's' text, 'b' bytes. Empty for
    // an unknown kind.
    static QByteArray fieldTypes(const QByteArray& kind);

    struct Loaded
    {
        QList<VTNTrafficEvent> events; // without the end line
        QString error;                 // empty when the whole file was read
        bool isValid() const { return error.isEmpty(); }
    };
    // Reads and checks a whole recording; a file that is cut short, has a
    // line it cannot read or was written by a newer program gives an error
    // naming the line, and no events.
    static Loaded load(const QString& path);

    // One line (without its newline) for an event; empty when the event does
    // not fit its kind.
    static QByteArray encode(const VTNTrafficEvent& event);
    // Reads one line; false with `error` when it is not an event.
    static bool decode(const QByteArray& line, VTNTrafficEvent* event, QString* error);
};

// Writes a recording as the session goes, one line at a time and flushed,
// so that a program that dies still leaves the events before it. Thread
// safe: the touch reader and the firmware download write from their own
// threads.
class VTNTrafficWriter
{
public:
    VTNTrafficWriter();
    // Writes the end line and closes the file.
    ~VTNTrafficWriter();

    // Creates (or replaces) `path` and writes the header; false with
    // errorString() when it cannot be written.
    bool open(const QString& path);
    bool isOpen() const;
    QString errorString() const;
    QString path() const;

    void write(const QByteArray& kind, const QVariantList& fields);
    // Several events that must stay together (an enumeration and its
    // interfaces).
    void writeGroup(const QList<QPair<QByteArray, QVariantList>>& events);
    // Writes the end line; later events are dropped.
    void finish();
    int eventCount() const;

private:
    void writeLocked(const QByteArray& kind, const QVariantList& fields);

    mutable QMutex m_mutex;
    QFile m_file;
    QElapsedTimer m_elapsed;
    QString m_error;
    int m_events = 0;
    bool m_finished = false;
};
