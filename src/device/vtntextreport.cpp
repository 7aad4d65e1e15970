/*
 * Packs and unpacks the text channel's feature report. fill() writes the ID, the name and the
 * payload into a zeroed buffer, and the readers take zero-terminated text back out of the fixed
 * name and value fields.
 */
#include "vtntextreport.h"

#include <algorithm>
#include <cstring>

namespace {

QByteArray zeroTerminated(const std::uint8_t* data, std::size_t maxLength)
{
    const auto* begin = reinterpret_cast<const char*>(data);
    // The search stops at the first zero or at maxLength, so a field filled to its end with no
    // terminator still yields all of its bytes.
    const auto* end = std::find(begin, begin + maxLength, '\0');
    return QByteArray(begin, static_cast<int>(end - begin));
}

} // namespace

bool VTNTextReport::fitsName(const QString& name)
{
    // The name is measured in local 8-bit bytes, the encoding that fill() sends, so a multi-byte
    // character counts by its encoded size.
    return std::size_t(name.toLocal8Bit().size()) <= kNameSize;
}

void VTNTextReport::fill(Buffer& report, const QByteArray& name, const QByteArray& payload)
{
    // Zeroing first pads both fields, so shorter text arrives terminated.
    report.fill(0);
    report[0] = kReportId;
    std::memcpy(report.data() + kNameOffset, name.constData(), std::min<std::size_t>(name.size(), kNameSize));
    std::memcpy(report.data() + kValueOffset, payload.constData(), std::min<std::size_t>(payload.size(), kValueSize));
}

void VTNTextReport::fill(Buffer& report, const QString& name, const QString& value)
{
    fill(report, name.toLocal8Bit(), value.toLocal8Bit());
}

QByteArray VTNTextReport::replyBytes(const Buffer& report)
{
    return zeroTerminated(report.data() + kValueOffset, kValueSize);
}

QString VTNTextReport::replyText(const Buffer& report)
{
    return QString::fromLocal8Bit(replyBytes(report));
}

QByteArray VTNTextReport::nameBytes(const std::uint8_t* report)
{
    return zeroTerminated(report + kNameOffset, kNameSize);
}
