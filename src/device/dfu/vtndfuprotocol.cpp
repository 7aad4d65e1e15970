/*
 * Translates the DFU wire formats into values and text: it decodes and encodes the six-byte
 * GETSTATUS reply, turns state and status numbers into readable names, locates and reads the DFU
 * functional descriptor among an interface's extra descriptor bytes, and parses a DfuSe interface
 * name into a list of memory segments. A parsed layout is then queried by address through
 * segmentAt, which returns the first segment holding it.
 */
#include "vtndfuprotocol.h"

Q_LOGGING_CATEGORY(lcDfu, "vtn.dfu", QtWarningMsg)

namespace VTNDfu {

// The caller must supply at least six bytes. bwPollTimeout is a 24-bit little-endian value, so the
// bytes 0x64, 0x00, 0x00 in positions 1 to 3 give 100.
StatusReply StatusReply::fromBytes(const std::uint8_t* data)
{
    StatusReply r;
    r.status = data[0];
    r.pollTimeout = quint32(data[1]) | quint32(data[2]) << 8 | quint32(data[3]) << 16;
    r.state = data[4];
    r.stringIndex = data[5];
    return r;
}

// The exact inverse of fromBytes; only the low 24 bits of pollTimeout are written, so any higher
// bits are lost.
void StatusReply::toBytes(std::uint8_t* data) const
{
    data[0] = status;
    data[1] = std::uint8_t(pollTimeout & 0xFF);
    data[2] = std::uint8_t((pollTimeout >> 8) & 0xFF);
    data[3] = std::uint8_t((pollTimeout >> 16) & 0xFF);
    data[4] = state;
    data[5] = stringIndex;
}

QString stateName(int state)
{
    static const char* const names[] = {
        "appIDLE", "appDETACH", "dfuIDLE", "dfuDNLOAD-SYNC", "dfuDNBUSY", "dfuDNLOAD-IDLE",
        "dfuMANIFEST-SYNC", "dfuMANIFEST", "dfuMANIFEST-WAIT-RESET", "dfuUPLOAD-IDLE", "dfuERROR",
    };
    // The names follow the state numbers in order, from appIDLE = 0 up to DfuError, so state 2
    // reads "dfuIDLE". Negative or larger values get a fixed fallback instead of indexing past the
    // array.
    if (state >= 0 && state <= DfuError)
        return QString::fromLatin1(names[state]);
    return QStringLiteral("unknown state");
}

QString statusText(int status)
{
    static const char* const texts[] = {
        "No error condition is present",
        "File is not targeted for use by this device",
        "File is for this device but fails some vendor-specific test",
        "Device is unable to write memory",
        "Memory erase function failed",
        "Memory erase check failed",
        "Program memory function failed",
        "Programmed memory failed verification",
        "Cannot program memory due to received address that is out of range",
        "Received DFU_DNLOAD with wLength = 0, but device does not think that it has all data yet",
        "Device's firmware is corrupt. It cannot return to run-time (non-DFU) operations",
        "iString indicates a vendor specific error",
        "Device detected unexpected USB reset signalling",
        "Device detected unexpected power on reset",
        "Something went wrong, but the device does not know what it was",
        "Device stalled an unexpected request",
    };
    if (status >= 0 && status <= ErrStalledPacket)
        return QString::fromLatin1(texts[status]);
    return QStringLiteral("INVALID");
}

// For example, a reply in state 2 with status 0 reads "state(2) = dfuIDLE, status(0) = No error
// condition is present".
QString statusLine(const StatusReply& reply)
{
    return QStringLiteral("state(%1) = %2, status(%3) = %4")
        .arg(reply.state)
        .arg(stateName(reply.state))
        .arg(reply.status)
        .arg(statusText(reply.status));
}

FunctionalDescriptor FunctionalDescriptor::parse(const QByteArray& d)
{
    FunctionalDescriptor f;
    // Returns a descriptor with found left false when the data is too short or has the wrong type
    // byte.
    if (d.size() < 2 || quint8(d[1]) != kFunctionalDescriptorType)
        return f;
    // bLength is clamped to the bytes actually present, so a descriptor claiming more than it
    // holds is never read past its end.
    const int length = qMin(int(quint8(d[0])), d.size());
    f.found = true;
    auto byte = [&](int i) { return quint16(quint8(d[i])); };
    if (length >= 7) {
        f.attributes = quint8(byte(2));
        f.detachTimeout = quint16(byte(3) | byte(4) << 8);
        f.transferSize = quint16(byte(5) | byte(6) << 8);
    }
    // The DFU 1.0 descriptor has no version field.
    f.dfuVersion = length >= 9 ? quint16(byte(7) | byte(8) << 8) : kVersion10;
    return f;
}

// Walks the extra descriptors one at a time, jumping by each bLength, and returns the first one of
// the DFU functional type.
FunctionalDescriptor FunctionalDescriptor::find(const QByteArray& extra)
{
    int i = 0;
    while (i + 1 < extra.size()) {
        const int length = quint8(extra[i]);
        // A zero bLength would never advance the index, so the walk stops there.
        if (length == 0)
            break;
        if (quint8(extra[i + 1]) == kFunctionalDescriptorType)
            return parse(extra.mid(i, length));
        i += length;
    }
    return {};
}

namespace {

bool isTypeLetter(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('g');
}

} // namespace

bool MemoryLayout::parse(const QString& text, MemoryLayout* layout, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    layout->segments.clear();
    layout->name.clear();
    // Loader names stay short; a long one is no layout.
    if (text.size() > 255 || !text.startsWith(QLatin1Char('@')))
        return fail(QStringLiteral("The loader's interface name holds no memory layout"));
    // The name is whatever lies between '@' and the first '/', trimmed.
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return fail(QStringLiteral("The loader's memory layout has no address"));
    layout->name = text.mid(1, slash - 1).trimmed();
    const bool featureDevice = layout->name == QLatin1String("Device Feature");

    // "/0xADDR/segments" groups.
    const QStringList parts = text.mid(slash + 1).split(QLatin1Char('/'));
    // After the name, the text must come in pairs of an address and a comma-separated segment
    // list, so the count of parts has to be even and nonzero.
    if (parts.size() < 2 || parts.size() % 2 != 0)
        return fail(QStringLiteral("Failed to parse memory layout"));
    for (int g = 0; g < parts.size(); g += 2) {
        const QString addressText = parts[g].trimmed();
        if (!addressText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            return fail(QStringLiteral("Failed to parse memory layout"));
        bool ok = false;
        quint64 address = addressText.mid(2).toULongLong(&ok, 16);
        if (!ok || address > 0xFFFFFFFFull)
            return fail(QStringLiteral("Failed to parse memory layout"));
        const QStringList segments = parts[g + 1].split(QLatin1Char(','));
        for (int s = 0; s < segments.size(); ++s) {
            // count "*" size multiplier type, e.g. "04*016Kg"
            const QString seg = segments[s].trimmed();
            const int star = seg.indexOf(QLatin1Char('*'));
            if (star <= 0)
                return fail(QStringLiteral("Failed to parse memory layout"));
            const quint64 count = seg.left(star).toULongLong(&ok);
            if (!ok || count == 0)
                return fail(QStringLiteral("Failed to parse memory layout"));
            int i = star + 1;
            while (i < seg.size() && seg[i].isDigit())
                ++i;
            const quint64 size = seg.mid(star + 1, i - star - 1).toULongLong(&ok);
            // At least one character must follow the size digits, either a multiplier or a type
            // letter.
            if (!ok || size == 0 || i >= seg.size())
                return fail(QStringLiteral("Failed to parse memory layout"));
            quint64 multiplier = 1;
            QString type = seg.mid(i + 1);
            const QChar m = seg[i];
            if (m == QLatin1Char('K'))
                multiplier = 1024;
            else if (m == QLatin1Char('M'))
                multiplier = 1024 * 1024;
            else if (m == QLatin1Char('B'))
                multiplier = 1;
            else if (isTypeLetter(m) && type.isEmpty())
                type = QString(m);
            else
                type = seg.mid(i); // no multiplier: bytes
            if (type.size() != 1 && !featureDevice)
                return fail(QStringLiteral("Parsing type identifier '%1' failed for segment %2").arg(type).arg(s));
            // The type letter keeps only its low three bits, so 'a' gives 1 and 'g' gives 7. A
            // "Device Feature" layout uses the value from 'e', which is 5, whatever letter it
            // names.
            const int flags = featureDevice ? ('e' & 7) : (type.size() == 1 && isTypeLetter(type[0]) ? type[0].toLatin1() & 7 : -1);
            if (flags < 0)
                return fail(QStringLiteral("No valid type for segment %1").arg(s));
            if (count > 0xFFFFFFFFull || size > 0xFFFFFFFFull)
                return fail(QStringLiteral("Memory segment %1 does not fit in the address space").arg(s));
            const quint64 pageSize = size * multiplier;
            const quint64 bytes = count * pageSize;
            // Because bytes is at least 1 and the segment must end at or below 2^32, start + bytes
            // − 1 always fits in 32 bits.
            if (pageSize > 0xFFFFFFFFull || bytes > 0x100000000ull || address + bytes > 0x100000000ull)
                return fail(QStringLiteral("Memory segment %1 does not fit in the address space").arg(s));
            MemorySegment segment;
            segment.start = quint32(address);
            segment.end = quint32(address + bytes - 1);
            segment.pageSize = quint32(pageSize);
            segment.flags = flags;
            layout->segments.append(segment);
            address += bytes;
        }
    }
    return !layout->segments.isEmpty() || fail(QStringLiteral("Failed to parse memory layout"));
}

// The returned pointer points into segments, so it is only good while that list stays unchanged.
const MemorySegment* MemoryLayout::segmentAt(quint32 address) const
{
    for (const MemorySegment& s : segments) {
        if (s.contains(address))
            return &s;
    }
    return nullptr;
}

} // namespace VTNDfu
