/*
 * Reads a whole DFU firmware file from memory and decides whether it may be sent. parse() checks
 * the suffix at the end of the file, keeps its IDs and the payload before it, and for a DfuSe file
 * lets parseDfuSe() walk the targets and their elements. Every failure goes through fail(), which
 * records the message and drops any targets, so a file is valid exactly when a message is empty.
 * checkFor() then matches vendor, product and the bytes the file writes through one alternate
 * setting.
 */
#include "vtnfirmwarefile.h"

#include "vtnproducts.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace {

// DfuSe prefix sizes: the image prefix carries the "DfuSe" signature, a format byte at 5 and the
// target count at 10; the target prefix carries "Target", the alternate setting, a named flag, a
// 255-byte name, then size and element count at 266 and 270; an element header is an address and a
// size.
constexpr int kImagePrefixSize = 11;
constexpr int kTargetPrefixSize = 274;
constexpr int kElementHeaderSize = 8;

// Built once, on first use, as a function-local static; each entry is its byte value run through
// eight reflected shift steps.
const std::array<quint32, 256>& crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(p));
}

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(p));
}

} // namespace

// `crc` lets a caller carry the value across chunks; no final inversion is applied, so the result
// compares directly with the value stored in the suffix.
quint32 VTNFirmwareFile::crc(const char* data, qint64 length, quint32 crc)
{
    const auto& table = crcTable();
    for (qint64 i = 0; i < length; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool VTNFirmwareFile::fail(const QString& message)
{
    m_error = message;
    m_targets.clear();
    return false;
}

VTNFirmwareFile VTNFirmwareFile::parse(const QByteArray& image)
{
    VTNFirmwareFile f;
    if (image.isEmpty()) {
        f.fail(QStringLiteral("The firmware file is empty"));
        return f;
    }
    if (image.size() < kSuffixSize) {
        f.fail(QStringLiteral("File too short for DFU suffix"));
        return f;
    }
    // Suffix fields are read backward from the end: release at -16, product -14, vendor -12, DFU
    // version -10, the "UFD" signature at -8 to -6, the suffix length at -5 and the CRC in the
    // last four bytes.
    const char* end = image.constData() + image.size();
    if (end[-8] != 'U' || end[-7] != 'F' || end[-6] != 'D') {
        f.fail(QStringLiteral("Invalid DFU suffix signature"));
        return f;
    }
    const int suffixLength = quint8(end[-5]);
    if (suffixLength < kSuffixSize) {
        f.fail(QStringLiteral("Unsupported DFU suffix length %1").arg(suffixLength));
        return f;
    }
    if (suffixLength > image.size()) {
        f.fail(QStringLiteral("Invalid DFU suffix length %1").arg(suffixLength));
        return f;
    }
    // The CRC covers every byte except its own four, suffix fields included.
    if (crc(image.constData(), image.size() - 4) != le32(end - 4)) {
        f.fail(QStringLiteral("DFU suffix CRC does not match"));
        return f;
    }
    f.m_release = le16(end - 16);
    f.m_productId = le16(end - 14);
    f.m_vendorId = le16(end - 12);
    f.m_dfuVersion = le16(end - 10);
    // The declared suffix length is cut off, not a fixed 16: a 1000-byte file with length 16 keeps
    // 984 bytes; a length equal to the file size leaves an empty payload, which a plain file is
    // refused for.
    f.m_payload = image.left(image.size() - suffixLength);
    if (f.isDfuSe())
        f.parseDfuSe();
    else if (f.m_payload.isEmpty())
        f.fail(QStringLiteral("The firmware file holds no firmware"));
    return f;
}

bool VTNFirmwareFile::parseDfuSe()
{
    const QByteArray& p = m_payload;
    const int size = p.size();
    // Needs room for one image prefix, one target prefix and one element header, 293 bytes, before
    // any field is read.
    if (size <= kImagePrefixSize + kTargetPrefixSize + kElementHeaderSize - 1)
        return fail(QStringLiteral("File too small for a DfuSe file"));
    if (!p.startsWith("DfuSe"))
        return fail(QStringLiteral("No valid DfuSe signature"));
    if (quint8(p[5]) != 1)
        return fail(QStringLiteral("DFU format revision %1 not supported").arg(quint8(p[5])));
    const int targetCount = quint8(p[10]);
    int pos = kImagePrefixSize;
    for (int t = 0; t < targetCount; ++t) {
        if (size - pos < kTargetPrefixSize)
            return fail(QStringLiteral("Corrupt DfuSe file: Cannot read %1 bytes from %2 bytes")
                            .arg(kTargetPrefixSize)
                            .arg(size - pos));
        const char* prefix = p.constData() + pos;
        if (std::memcmp(prefix, "Target", 6) != 0)
            return fail(QStringLiteral("No valid target signature"));
        VTNDfuSeTarget target;
        target.alternateSetting = quint8(prefix[6]);
        // The name is read only when the 32-bit named flag is non-zero; qstrnlen caps it at the
        // 255-byte field, so an unterminated name cannot run into the size fields.
        if (le32(prefix + 7) != 0)
            target.name = QString::fromLatin1(prefix + 11, int(qstrnlen(prefix + 11, 255)));
        const quint32 targetSize = le32(prefix + 266);
        const quint32 elementCount = le32(prefix + 270);
        pos += kTargetPrefixSize;
        // Declared sizes are compared, unsigned, against what is left, so a huge size fails here
        // instead of overflowing pos.
        if (targetSize > quint32(size - pos))
            return fail(QStringLiteral("Target %1 declares %2 bytes, but only %3 follow")
                            .arg(t)
                            .arg(targetSize)
                            .arg(size - pos));
        const int targetEnd = pos + int(targetSize);
        for (quint32 e = 0; e < elementCount; ++e) {
            if (size - pos < kElementHeaderSize)
                return fail(QStringLiteral("Corrupt DfuSe file: Cannot read %1 bytes from %2 bytes")
                                .arg(kElementHeaderSize)
                                .arg(size - pos));
            VTNDfuSeElement element;
            element.address = le32(p.constData() + pos);
            const quint32 elementSize = le32(p.constData() + pos + 4);
            pos += kElementHeaderSize;
            if (elementSize > quint32(size - pos))
                return fail(QStringLiteral("File too small for element size"));
            if (elementSize == 0)
                return fail(QStringLiteral("Element %1 of image %2 is empty").arg(e).arg(t));
            // Summed in 64 bits: an element at 0xFFFFFF00 of 0x200 bytes would end at 0x100000100
            // and is refused.
            if (quint64(element.address) + elementSize > 0x100000000ull)
                return fail(QStringLiteral("Element %1 of image %2 runs past the end of the address space")
                                .arg(e)
                                .arg(t));
            element.data = p.mid(pos, int(elementSize));
            pos += int(elementSize);
            target.elements.append(element);
        }
        // The elements must fill the declared target size exactly; the message recomputes their
        // total as pos minus the target's start.
        if (pos != targetEnd)
            return fail(QStringLiteral("Target %1 declares %2 bytes, but its elements hold %3")
                            .arg(t)
                            .arg(targetSize)
                            .arg(pos - (targetEnd - int(targetSize))));
        m_targets.append(target);
    }
    m_leftover = size - pos;
    return true;
}

qint64 VTNFirmwareFile::bytesFor(int alternateSetting) const
{
    // A plain DFU file is one image whose whole payload counts for every alternate setting.
    if (!isValid())
        return 0;
    if (!isDfuSe())
        return m_payload.size();
    qint64 total = 0;
    for (const VTNDfuSeTarget& target : m_targets) {
        if (target.alternateSetting != alternateSetting)
            continue;
        for (const VTNDfuSeElement& element : target.elements)
            total += element.data.size();
    }
    return total;
}

VTNFirmwareResult VTNFirmwareFile::checkFor(quint16 vendorId, int dfuProductId, int alternateSetting) const
{
    if (!isValid())
        return VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed, m_error);
    if (m_vendorId != kAnyId && m_vendorId != vendorId)
        return VTNFirmwareResult::failure(
            VTNDeviceDFU::VendorMismatch,
            QStringLiteral("The firmware file is for vendor %1, not this controller's maker")
                .arg(m_vendorId, 4, 16, QLatin1Char('0')));
    // 0xFFFF (kAnyId) matches anything; otherwise the loader's product ID must be the file's plus
    // one: a file for 0x1234 passes only for a loader reporting 0x1235.
    if (m_productId != kAnyId && int(m_productId) + 1 != dfuProductId)
        return VTNFirmwareResult::failure(
            VTNDeviceDFU::ProductMismatch,
            QStringLiteral("The firmware file is for product %1, not for this controller (%2)")
                .arg(m_productId)
                .arg(dfuProductId - 1));
    if (bytesFor(alternateSetting) == 0)
        return VTNFirmwareResult::failure(
            VTNDeviceDFU::DownloadFailed,
            QStringLiteral("The firmware file holds nothing for the loader's memory (alternate setting %1)")
                .arg(alternateSetting));
    return VTNFirmwareResult::success();
}

VTNFirmwareResult VTNFirmwareFile::check(const QByteArray& image, int hidProductId)
{
    return parse(image).checkFor(VTNProducts::vendorId(), hidProductId + 1);
}
