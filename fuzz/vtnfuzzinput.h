#pragma once

// Shared pieces of the fuzz targets: a cursor over the fuzzer's bytes and a
// HID controller that answers every read with the next of them.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

class VTNClock;
class VTNDeviceHID;

// Takes the fuzzer's bytes front to back; once they are used up every take
// gives nothing.
class VTNFuzzInput
{
public:
    VTNFuzzInput(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool atEnd() const { return m_pos >= m_size; }
    std::size_t remaining() const { return m_size - m_pos; }
    std::uint8_t byte(std::uint8_t fallback = 0)
    {
        return atEnd() ? fallback : m_data[m_pos++];
    }
    QByteArray bytes(std::size_t count)
    {
        const std::size_t n = count < remaining() ? count : remaining();
        const QByteArray taken(reinterpret_cast<const char*>(m_data + m_pos), int(n));
        m_pos += n;
        return taken;
    }
    QByteArray rest() { return bytes(remaining()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A controller whose every get-feature answer comes from `input`: a control
// byte, then the bytes it announces. For the text report (21) the answer
// goes into the value field after the request's own name (bit 7 of the
// control byte set: over the name too); other reports get the bytes from
// byte 1. A control byte of 0xFF, or the end of the input, is a failed
// transfer. `input` must outlive the device.
std::unique_ptr<VTNDeviceHID> makeFuzzedDevice(VTNFuzzInput& input, int productId, quint16 release,
                                               VTNClock* clock);

// The product IDs of the HID controllers, for a selector byte.
int fuzzProductId(std::uint8_t selector);

// Once per process: no debug output (it would swamp the fuzzer), the
// feature factory filled, device readers on the calling thread.
void fuzzInitOnce();
