/*
 * Serves "csize", "cmatrix" and "cclear" from zone records kept as hex text in the property store,
 * one key per zone index. execute() routes each command by name and ends an open write sequence on
 * anything but a "bs" cmatrix; write() appends a zone at zoneCount(), and read() copies a stored
 * record into a zeroed block. The zone count is the length of the unbroken run of keys from
 * "cmatrix 0", so records stay contiguous because writes only append and clear() removes them all.
 */
#include "vtnsimcalibration.h"

#include "vtnsimpropertystore.h"

namespace {

constexpr int kMatrixOffset = 3;
// The matrix is 9 floats of 4 bytes, 36 bytes at offsets 3..38; the corners are 8 16-bit values,
// 16 bytes at 44..59; a record is 52 bytes.
constexpr int kMatrixSize = 9 * 4;
constexpr int kIndexOffset = 42;
constexpr int kTouchedOffset = 44;
constexpr int kTouchedSize = 8 * 2;
constexpr int kRecordSize = kMatrixSize + kTouchedSize;

const QByteArray kOk = QByteArrayLiteral("ok");
const QByteArray kRead = QByteArrayLiteral("bg ");
const QByteArray kWrite = QByteArrayLiteral("bs ");

QByteArray keyOf(int index)
{
    return "cmatrix " + QByteArray::number(index);
}

QByteArray block(const QByteArray& payload)
{
    // Pads or cuts the payload to 64 bytes so the fixed offsets can always be read; a 10-byte
    // payload gets 54 zero bytes.
    QByteArray b = payload.left(VTNSimCalibration::kBlockSize);
    b.append(QByteArray(VTNSimCalibration::kBlockSize - b.size(), '\0'));
    return b;
}

} // namespace

VTNSimCalibration::VTNSimCalibration(VTNSimPropertyStore& store)
    : m_store(store)
{
}

std::optional<QByteArray> VTNSimCalibration::execute(const QByteArray& name, const QByteArray& payload)
{
    // This is worked out before any branch, so csize, cclear, reads and unknown commands all close
    // a write sequence.
    const bool writing = name == "cmatrix" && payload.startsWith(kWrite);
    if (!writing)
        m_writing = false;

    if (name == "csize")
        return QByteArray::number(zoneCount());
    if (name == "cclear") {
        clear();
        return kOk;
    }
    if (name != "cmatrix")
        return std::nullopt;
    if (writing)
        return write(payload);
    if (payload.startsWith(kRead))
        return read(payload);
    return VTNSimPropertyStore::kErrorInvalid;
}

int VTNSimCalibration::zoneCount() const
{
    int count = 0;
    while (count < kMaxZones && !m_store.value(keyOf(count)).isNull())
        ++count;
    return count;
}

QByteArray VTNSimCalibration::zone(int index) const
{
    if (index < 0 || index >= kMaxZones)
        return QByteArray();
    const QByteArray hex = m_store.value(keyOf(index));
    return hex.isNull() ? QByteArray() : QByteArray::fromHex(hex);
}

QByteArray VTNSimCalibration::read(const QByteArray& payload) const
{
    const QByteArray request = block(payload);
    // The index is little-endian: bytes 0x01 and 0x00 give 1. An index outside 0..24 makes zone()
    // return empty, and the answer then carries zeros.
    const int index = quint8(request.at(kIndexOffset)) | (quint8(request.at(kIndexOffset + 1)) << 8);
    QByteArray answer(kBlockSize, '\0');
    answer.replace(0, kRead.size(), kRead);
    answer[kIndexOffset] = request.at(kIndexOffset);
    answer[kIndexOffset + 1] = request.at(kIndexOffset + 1);
    const QByteArray record = zone(index);
    // A stored value whose hex does not decode to 52 bytes is also answered with zeros.
    if (record.size() == kRecordSize) {
        answer.replace(kMatrixOffset, kMatrixSize, record.left(kMatrixSize));
        answer.replace(kTouchedOffset, kTouchedSize, record.mid(kMatrixSize));
    }
    return answer;
}

QByteArray VTNSimCalibration::write(const QByteArray& payload)
{
    if (!m_writing) {
        clear();
        m_writing = true;
    }
    const int index = zoneCount();
    // With a zone limit of 3, the fourth write sees index 3 and gets the range error, and the
    // sequence stays open.
    if (index >= m_zoneLimit)
        return VTNSimPropertyStore::kErrorRange;
    const QByteArray request = block(payload);
    const QByteArray record = request.mid(kMatrixOffset, kMatrixSize) + request.mid(kTouchedOffset, kTouchedSize);
    m_store.setValue(keyOf(index), record.toHex());
    return kOk;
}

void VTNSimCalibration::clear()
{
    for (int i = 0; i < kMaxZones; ++i)
        m_store.removeValue(keyOf(i));
}
