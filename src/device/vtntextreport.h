#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// Feature report 21, the controller's text channel. The same 73-byte layout
// travels in both directions:
//   byte 0      report ID 21
//   bytes 1-8   command name, at most 8 characters, zero-padded
//   bytes 9-72  argument (request) or answer (reply), at most 64 bytes, zero-padded
// There is no sequence number or status byte: the reply is whatever the
// controller left in its feature report.
namespace VTNTextReport {

constexpr std::uint8_t kReportId = 21;
constexpr std::size_t kNameOffset = 1;
constexpr std::size_t kNameSize = 8;
constexpr std::size_t kValueOffset = kNameOffset + kNameSize;
constexpr std::size_t kValueSize = 64;
constexpr std::size_t kSize = kValueOffset + kValueSize;
static_assert(kSize == 73, "the text report is 73 bytes");

using Buffer = std::array<std::uint8_t, kSize>;

// Feature report 22: the build string of firmware before settings version 2.
constexpr std::uint8_t kBuildReportId = 22;
constexpr std::size_t kBuildReportSize = 41;
// Feature report 7: {7, 0} restarts old firmware into its DFU loader.
constexpr std::uint8_t kRestartReportId = 7;
constexpr std::size_t kRestartReportSize = 2;

// Whether `name` fits the 8-byte name field. The channel refuses longer
// names: cut, "sdefaultX" would reach the controller as "sdefault".
bool fitsName(const QString& name);

// Clears the buffer and writes the report ID, the name (cut to 8 bytes) and
// the payload (cut to 64 bytes).
void fill(Buffer& report, const QByteArray& name, const QByteArray& payload);
void fill(Buffer& report, const QString& name, const QString& value);

// The zero-terminated text from byte 9, at most 64 bytes.
QByteArray replyBytes(const Buffer& report);
QString replyText(const Buffer& report);

// Reads the zero-terminated command name of bytes 1-8.
QByteArray nameBytes(const std::uint8_t* report);

} // namespace VTNTextReport
