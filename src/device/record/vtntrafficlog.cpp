/*
 * Reads and writes recordings of controller traffic as text: a header line with a magic word and
 * format version, then one event per line (time in milliseconds, kind, fields), then an end line
 * that counts the events. encode and decode turn one event into one line and back, both typing the
 * fields from the same kinds table: 'i' is a number, 's' is percent-encoded text, anything else is
 * hex bytes, and "-" stands for an empty field. load checks the header, each line, that times
 * never go back, the end count, and that every enumeration member follows its list. The writer
 * stamps each event with the time since open, serializes writes under one mutex, and finish()
 * appends the end line once and closes.
 */
#include "vtntrafficlog.h"

#include <QDateTime>
#include <QHash>
#include <QMutexLocker>
#include <QUrl>

// load requires the header to be exactly this word, one space and a version number.
const char VTNTrafficLog::kMagic[] = "vortane-lintra-traffic";

namespace {

// The longest line: a control transfer of 64 KiB in hex and its fields.
constexpr qint64 kMaxLineBytes = 160 * 1024;
// A recording larger than this is not one of ours.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// Maps each event kind to its signature, one character per field in order. Built once on first
// use; value() on an unknown kind gives an empty signature, which every caller treats as a
// rejection.
const QHash<QByteArray, QByteArray>& kinds()
{
    static const QHash<QByteArray, QByteArray> table{
        // HID: an enumeration (count of interfaces that follow), one interface
        // (path, vendor, product, release, serial, usage page, usage).
        {"hid.list", "i"},
        {"hid.iface", "siiisii"},
        // path, connection (0: none), VTNHidOpenError, message
        {"hid.open", "siis"},
        // connection, success, the report sent
        {"hid.set", "iib"},
        // connection, report ID asked for, length, success, the report read
        {"hid.get", "iiiib"},
        {"hid.close", "i"},
        // USB: an enumeration, one device (path, vendor, product, release,
        // serial index, max packet size 0, interface count) and its
        // interfaces (number, alternate, class, subclass, protocol, name
        // index, extra descriptors).
        {"usb.list", "i"},
        {"usb.device", "siiiiii"},
        {"usb.iface", "iiiiiib"},
        {"usb.open", "siis"},
        // connection, index, success (0: no descriptor), text
        {"usb.string", "iiis"},
        // connection, interface, result
        {"usb.claim", "iii"},
        {"usb.release", "iii"},
        // connection, interface, alternate setting, result
        {"usb.alt", "iiii"},
        // connection, request type, request, value, index, length, timeout,
        // result, data (sent for host-to-device, received otherwise)
        {"usb.control", "iiiiiiiib"},
        // connection, result
        {"usb.reset", "ii"},
        {"usb.close", "i"},
        // hot-plug: the monitor started (1) or not (0); arrivals and removals
        {"hotplug.start", "i"},
        {"hotplug.arrived", "s"},
        {"hotplug.removed", "s"},
        // the number of events before it
        {"end", "i"},
    };
    return table;
}

// Text must come out as one token with no spaces. Percent-encoding escapes spaces and anything
// outside the unreserved set and the listed characters, so "a b" becomes "a%20b".
QByteArray encodeText(const QString& text)
{
    if (text.isEmpty())
        return QByteArrayLiteral("-");
    // Paths stay readable; a lone dash would read as the empty text.
    const QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral("/:@+,"));
    // '-' is an unreserved character and passes through unencoded, so a text that is just "-" is
    // escaped by hand; decode percent-decodes "%2D" back to "-".
    return encoded == "-" ? QByteArrayLiteral("%2D") : encoded;
}

// Each byte becomes two lowercase hex digits, e.g. {0x01, 0xab} gives "01ab"; empty bytes give
// "-".
QByteArray encodeBytes(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArrayLiteral("-") : bytes.toHex();
}

// An empty token counts as hex; decode checks the even length itself.
bool isHex(const QByteArray& token)
{
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

// Joins the kind and its number and text fields with spaces, stopping at the first byte field so
// report data stays out. For example, "hid.set 3 1 <report>" becomes "hid.set 3 1".
QString VTNTrafficEvent::summary() const
{
    QStringList parts{QString::fromLatin1(kind)};
    const QByteArray types = VTNTrafficLog::fieldTypes(kind);
    // Bounded by both sizes, so an event with fewer fields than its signature is never read past
    // its end.
    for (int i = 0; i < fields.size() && i < types.size(); ++i) {
        if (types.at(i) == 'i')
            parts << QString::number(integer(i));
        else if (types.at(i) == 's')
            parts << text(i);
        else
            break;
    }
    return parts.join(QLatin1Char(' '));
}

QByteArray VTNTrafficLog::fieldTypes(const QByteArray& kind)
{
    return kinds().value(kind);
}

// Returns an empty line for an unknown kind or a field count that differs from the signature;
// writeLocked relies on that.
QByteArray VTNTrafficLog::encode(const VTNTrafficEvent& event)
{
    const QByteArray types = fieldTypes(event.kind);
    if (types.isEmpty() || types.size() != event.fields.size())
        return QByteArray();
    // For example, msecs 12, kind "usb.reset" and fields {3, 0} give "12 usb.reset 3 0".
    QByteArray line = QByteArray::number(event.msecs) + ' ' + event.kind;
    for (int i = 0; i < types.size(); ++i) {
        line += ' ';
        switch (types.at(i)) {
        case 'i':
            line += QByteArray::number(event.fields.at(i).toLongLong());
            break;
        case 's':
            line += encodeText(event.fields.at(i).toString());
            break;
        // Any signature character other than 'i' or 's' (the table uses 'b') is written as bytes.
        default:
            line += encodeBytes(event.fields.at(i).toByteArray());
            break;
        }
    }
    return line;
}

// Splits on single spaces, which works because the encoders never put a space inside a token. A
// doubled space gives an empty token, which then fails the count or a field check. On failure
// *event may hold partial values.
bool VTNTrafficLog::decode(const QByteArray& line, VTNTrafficEvent* event, QString* error)
{
    const QList<QByteArray> tokens = line.split(' ');
    bool ok = false;
    // value(0) gives an empty token on an empty line, so toLongLong fails and the line is
    // rejected.
    event->msecs = tokens.value(0).toLongLong(&ok);
    if (!ok || event->msecs < 0) {
        *error = QStringLiteral("it does not start with a time in milliseconds");
        return false;
    }
    event->kind = tokens.value(1);
    const QByteArray types = fieldTypes(event->kind);
    if (types.isEmpty()) {
        *error = QStringLiteral("unknown event \"%1\"").arg(QString::fromLatin1(event->kind.left(40)));
        return false;
    }
    // Two leading tokens plus one per field; hid.get, with five fields, needs exactly seven
    // tokens.
    if (tokens.size() != types.size() + 2) {
        *error = QStringLiteral("%1 needs %2 fields, the line has %3")
                     .arg(QString::fromLatin1(event->kind))
                     .arg(types.size())
                     .arg(tokens.size() - 2);
        return false;
    }
    // Cleared because the caller may pass an event that already holds fields.
    event->fields.clear();
    for (int i = 0; i < types.size(); ++i) {
        const QByteArray& token = tokens.at(i + 2);
        switch (types.at(i)) {
        case 'i': {
            const qlonglong value = token.toLongLong(&ok);
            if (!ok) {
                *error = QStringLiteral("field %1 of %2 is not a number")
                             .arg(i + 1)
                             .arg(QString::fromLatin1(event->kind));
                return false;
            }
            event->fields << value;
            break;
        }
        case 's':
            // "-" is the empty text; anything else is percent-decoded and read as UTF-8.
            event->fields << (token == "-" ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(token)));
            break;
        default:
            // Bytes need an even number of hex digits; "-" alone is the empty array.
            if (token != "-" && (token.size() % 2 != 0 || !isHex(token))) {
                *error = QStringLiteral("field %1 of %2 is not hexadecimal bytes")
                             .arg(i + 1)
                             .arg(QString::fromLatin1(event->kind));
                return false;
            }
            event->fields << (token == "-" ? QByteArray() : QByteArray::fromHex(token));
            break;
        }
    }
    return true;
}

// On any failure the result holds an error and no events.
VTNTrafficLog::Loaded VTNTrafficLog::load(const QString& path)
{
    Loaded result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    // Checked before any reading, so an oversized file is never read line by line.
    if (file.size() > kMaxFileBytes) {
        result.error = QStringLiteral("%1 is too large for a recording (%2 bytes)").arg(path).arg(file.size());
        return result;
    }
    // Clears events collected so far and prefixes the path, plus the line number when it is
    // positive; returns a copy of result.
    const auto fail = [&result, &path](int line, const QString& why) {
        result.events.clear();
        result.error = line > 0 ? QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(why)
                                : QStringLiteral("%1: %2").arg(path, why);
        return result;
    };

    // A header at the length limit comes back without its newline and is caught by the check
    // below.
    const QByteArray header = file.readLine(kMaxLineBytes);
    const QList<QByteArray> magic = header.trimmed().split(' ');
    // trimmed() removes the newline, so the header must be exactly two words.
    if (magic.size() != 2 || magic.at(0) != kMagic)
        return fail(1, QStringLiteral("not a recording of controller traffic (it must start with \"%1 %2\")")
                           .arg(QLatin1String(kMagic))
                           .arg(kVersion));
    bool ok = false;
    const int version = magic.at(1).toInt(&ok);
    // Zero and negative versions are rejected with the not-a-number message too.
    if (!ok || version < 1)
        return fail(1, QStringLiteral("the format version \"%1\" is not a number")
                           .arg(QString::fromLatin1(magic.at(1))));
    // Newer versions are rejected; older ones are read with the current parser.
    if (version > kVersion)
        return fail(1, QStringLiteral("the recording has format version %1; this program reads version %2 and older")
                           .arg(version)
                           .arg(kVersion));
    // A header with no newline means the file ends after it.
    if (!header.endsWith('\n'))
        return fail(1, QStringLiteral("the recording is cut short (it holds only its header)"));

    int lineNumber = 1;
    bool ended = false;
    qint64 lastMsecs = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QByteArray raw = file.readLine(kMaxLineBytes);
        // Every line, the last one included, must end in a newline; a line that hits the read
        // limit is told apart from a file cut mid-line.
        if (!raw.endsWith('\n')) {
            if (raw.size() >= kMaxLineBytes - 1)
                return fail(lineNumber, QStringLiteral("the line is longer than any event"));
            return fail(lineNumber, QStringLiteral("the recording is cut short in the middle of a line"));
        }
        const QByteArray line = raw.chopped(1);
        // Blank lines and '#' comment lines are skipped anywhere, even after the end line.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (ended)
            return fail(lineNumber, QStringLiteral("there is more after the end line"));
        VTNTrafficEvent event;
        QString why;
        if (!decode(line, &event, &why))
            return fail(lineNumber, why);
        // Equal times are allowed; only a decrease fails.
        if (event.msecs < lastMsecs)
            return fail(lineNumber, QStringLiteral("the time goes back"));
        lastMsecs = event.msecs;
        if (event.kind == "end") {
            // The count excludes the end line itself, matching the writer, which does not count
            // end.
            if (event.integer(0) != result.events.size())
                return fail(lineNumber, QStringLiteral("the end line counts %1 events, the file holds %2")
                                            .arg(event.integer(0))
                                            .arg(result.events.size()));
            ended = true;
            continue;
        }
        result.events.append(event);
    }
    // lineNumber + 1 points just past the last line read.
    if (!ended)
        return fail(lineNumber + 1, QStringLiteral("the recording is cut short: its end line is missing (the "
                                                   "recording program may have stopped before it finished)"));
    // The lists and their members belong together.
    const auto isMember = [](const QByteArray& kind) {
        return kind == "hid.iface" || kind == "usb.device" || kind == "usb.iface";
    };
    // Each list consumes its members: count hid.iface events, or count usb.device events each
    // followed by as many usb.iface events as its field 6 says. For example, "usb.list 1" and a
    // device with 2 interfaces consume four events. Any member left outside such a run fails at
    // the check below, which is also how extra members beyond the count are caught.
    for (int i = 0; i < result.events.size();) {
        const VTNTrafficEvent& event = result.events.at(i);
        if (isMember(event.kind))
            return fail(0, QStringLiteral("event %1 (%2) stands outside an enumeration")
                               .arg(i + 1)
                               .arg(QString::fromLatin1(event.kind)));
        ++i;
        if (event.kind != "hid.list" && event.kind != "usb.list")
            continue;
        const bool hid = event.kind == "hid.list";
        const qlonglong count = event.integer(0);
        qlonglong found = 0;
        // Stops early at the first non-member, which then fails the count check.
        while (found < count && i < result.events.size()
               && result.events.at(i).kind == (hid ? "hid.iface" : "usb.device")) {
            ++found;
            const qlonglong interfaces = hid ? 0 : result.events.at(i).integer(6);
            ++i;
            for (qlonglong k = 0; k < interfaces; ++k, ++i) {
                if (i >= result.events.size() || result.events.at(i).kind != "usb.iface")
                    return fail(0, QStringLiteral("a USB device of the enumeration at event %1 misses its interfaces")
                                       .arg(i));
            }
        }
        if (found != count)
            return fail(0, QStringLiteral("the enumeration at event %1 lists %2 entries but %3 follow it")
                               .arg(i - found)
                               .arg(count)
                               .arg(found));
    }
    return result;
}

// --- writer ---------------------------------------------------------------------------

VTNTrafficWriter::VTNTrafficWriter() = default;

// Writes the end line if the writer is still open and not finished.
VTNTrafficWriter::~VTNTrafficWriter()
{
    finish();
}

// Truncates any existing file. The header also carries a comment line with the UTC start time;
// load skips it as a comment.
bool VTNTrafficWriter::open(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = m_file.errorString();
        return false;
    }
    const QByteArray header = QByteArray(VTNTrafficLog::kMagic) + ' ' + QByteArray::number(VTNTrafficLog::kVersion)
                              + "\n# recorded " + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1()
                              + " by Vortane Lintra; times in ms since then\n";
    // Flushed so the header is on disk before any event.
    if (m_file.write(header) != header.size() || !m_file.flush()) {
        m_error = m_file.errorString();
        m_file.close();
        return false;
    }
    // Started after the header, so event times count from here.
    m_elapsed.start();
    return true;
}

bool VTNTrafficWriter::isOpen() const
{
    QMutexLocker locker(&m_mutex);
    return m_file.isOpen();
}

QString VTNTrafficWriter::errorString() const
{
    QMutexLocker locker(&m_mutex);
    return m_error;
}

QString VTNTrafficWriter::path() const
{
    QMutexLocker locker(&m_mutex);
    return m_file.fileName();
}

int VTNTrafficWriter::eventCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_events;
}

void VTNTrafficWriter::write(const QByteArray& kind, const QVariantList& fields)
{
    QMutexLocker locker(&m_mutex);
    writeLocked(kind, fields);
}

// Holds the lock across the whole group, so no other thread's event lands between a list and its
// members; load rejects a separated enumeration.
void VTNTrafficWriter::writeGroup(const QList<QPair<QByteArray, QVariantList>>& events)
{
    QMutexLocker locker(&m_mutex);
    for (const auto& event : events)
        writeLocked(event.first, event.second);
}

// The caller must hold m_mutex. Events are dropped silently before open and after finish.
void VTNTrafficWriter::writeLocked(const QByteArray& kind, const QVariantList& fields)
{
    if (!m_file.isOpen() || m_finished)
        return;
    VTNTrafficEvent event;
    event.msecs = m_elapsed.elapsed();
    event.kind = kind;
    event.fields = fields;
    const QByteArray line = VTNTrafficLog::encode(event);
    // A kind or field count that doesn't match the table stops debug builds; otherwise the event
    // is skipped.
    Q_ASSERT(!line.isEmpty());
    if (line.isEmpty())
        return;
    // The end line is not counted, so its number equals the events before it.
    if (kind != "end")
        ++m_events;
    // Flushed per line so a stopped program leaves only whole lines. A failure is recorded in
    // m_error but later writes are still tried.
    if (m_file.write(line + '\n') != line.size() + 1 || !m_file.flush())
        m_error = m_file.errorString();
}

// Writes the end line at most once; m_finished then makes every later write a no-op.
void VTNTrafficWriter::finish()
{
    QMutexLocker locker(&m_mutex);
    if (!m_file.isOpen() || m_finished)
        return;
    writeLocked(QByteArrayLiteral("end"), {qlonglong(m_events)});
    m_finished = true;
    m_file.close();
}
