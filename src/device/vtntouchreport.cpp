/*
 * Converts between touch report bytes and contact records. decode() walks the records after the
 * report ID until one is incomplete or not marked present, and encode() writes one record in the
 * same little-endian layout.
 */
#include "vtntouchreport.h"

namespace {

quint16 readU16(const std::uint8_t* p)
{
    // The low byte comes first: bytes 0x34 0x12 read as 0x1234.
    return quint16(p[0] | (p[1] << 8));
}

void writeU16(std::uint8_t* p, quint16 value)
{
    p[0] = std::uint8_t(value & 0xFF);
    p[1] = std::uint8_t(value >> 8);
}

} // namespace

void VTNTouchReport::decode(const std::uint8_t* data, std::size_t length, VTNTouchContacts& contacts)
{
    // The list is cleared first, so a report with no present record leaves it empty.
    contacts.clear();
    for (int k = 0; k < VTNTouchContacts::kMaxContacts; ++k) {
        // Record k follows the ID byte: record 0 starts at 1 and record 1 at 9. A 20-byte report
        // holds only records 0 and 1 completely.
        const std::size_t offset = 1 + kRecordSize * std::size_t(k);
        if (offset + kRecordSize > length)
            break;
        const std::uint8_t* record = data + offset;
        if (record[1] != 1)
            break;
        VTNRawContact contact;
        contact.id = record[0];
        contact.status = record[1];
        contact.x = readU16(record + 2);
        contact.y = readU16(record + 4);
        contact.pressure = readU16(record + 6);
        contacts.append(contact);
    }
}

void VTNTouchReport::encode(const VTNRawContact& contact, std::uint8_t* record)
{
    record[0] = contact.id;
    record[1] = contact.status;
    writeU16(record + 2, contact.x);
    writeU16(record + 4, contact.y);
    writeU16(record + 6, contact.pressure);
}
