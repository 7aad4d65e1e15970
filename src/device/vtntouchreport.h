#pragma once

#include "vtnhtouch.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>

// One 8-byte contact record of touch report 13 (little-endian on the wire).
struct VTNRawContact
{
    static constexpr quint8 kNoContact = 255;

    quint8 id = kNoContact; // 255: the record carries no usable contact
    quint8 status = 0;      // 1: contact present
    quint16 x = 0;
    quint16 y = 0;
    quint16 pressure = 0;

    bool hasValidId() const { return id < kNoContact; }
    VTNHTouch toTouch() const
    {
        VTNHTouch touch(id);
        touch.setPositionPressure(QPoint(x, y), pressure);
        return touch;
    }
};

// The contacts of one touch report: a fixed array, so that a report crosses
// from the reading thread to the tracker without allocating.
class VTNTouchContacts
{
public:
    static constexpr int kMaxContacts = 20;

    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const VTNRawContact& at(int i) const { return m_records[std::size_t(i)]; }
    const VTNRawContact* begin() const { return m_records.data(); }
    const VTNRawContact* end() const { return m_records.data() + m_count; }
    void clear() { m_count = 0; }
    // Ignored once full.
    void append(const VTNRawContact& contact)
    {
        if (m_count < kMaxContacts)
            m_records[std::size_t(m_count++)] = contact;
    }

private:
    std::array<VTNRawContact, kMaxContacts> m_records{};
    int m_count = 0;
};

// Feature report 13: the report ID and twenty contact records. The contacts
// of a report are the records up to, not including, the first whose status is
// not 1.
namespace VTNTouchReport {

constexpr std::uint8_t kReportId = 13;
constexpr std::size_t kRecordSize = 8;
constexpr std::size_t kSize = 1 + kRecordSize * VTNTouchContacts::kMaxContacts; // 161
using Buffer = std::array<std::uint8_t, kSize>;

// Fills `contacts` from a report of `length` bytes (byte 0 the report ID);
// a short report yields the records it holds completely.
void decode(const std::uint8_t* data, std::size_t length, VTNTouchContacts& contacts);

// The record bytes of `contact` at `record` (for simulators and tests).
void encode(const VTNRawContact& contact, std::uint8_t* record);

} // namespace VTNTouchReport
