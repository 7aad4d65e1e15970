#pragma once

#include "hid/vtnhidtransport.h"
#include "usb/vtnusbtransport.h"
#include "vtndeviceplatform.h"

#include <QAtomicInt>

#include <memory>

class VTNTrafficWriter;

// An opened HID interface that writes every transfer to a recording before
// handing back what the interface did.
class VTNRecordingHidConnection : public VTNHidConnection
{
public:
    VTNRecordingHidConnection(std::unique_ptr<VTNHidConnection> inner, std::shared_ptr<VTNTrafficWriter> writer,
                              int id);
    ~VTNRecordingHidConnection() override;

    bool setFeature(const std::uint8_t* data, std::size_t length) override;
    bool getFeature(std::uint8_t* data, std::size_t length) override;
    void close() override;
    // Other programs are kept out of the real controller as without recording.
    void beginExchange() override { m_inner->beginExchange(); }
    void endExchange() override { m_inner->endExchange(); }

private:
    const std::unique_ptr<VTNHidConnection> m_inner;
    const std::shared_ptr<VTNTrafficWriter> m_writer;
    const int m_id;
    bool m_closed = false;
};

// The same for a controller in its loader.
class VTNRecordingUsbConnection : public VTNUsbConnection
{
public:
    VTNRecordingUsbConnection(std::unique_ptr<VTNUsbConnection> inner, std::shared_ptr<VTNTrafficWriter> writer,
                              int id);
    ~VTNRecordingUsbConnection() override;

    QString stringDescriptor(quint8 index) override;
    int claimInterface(int number) override;
    int releaseInterface(int number) override;
    int setAlternateSetting(int number, int alternateSetting) override;
    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, std::uint8_t* data,
                        quint16 length, unsigned int timeoutMs) override;
    int resetDevice() override;
    void close() override;

private:
    const std::unique_ptr<VTNUsbConnection> m_inner;
    const std::shared_ptr<VTNTrafficWriter> m_writer;
    const int m_id;
    bool m_closed = false;
};

// A platform that records everything that crosses the seams of another
// (the machine's or the simulator's): enumerations, opens, transfers and
// hot-plug notices. The recording ends (its end line is written) when the
// platform goes, after the device manager that used it.
class VTNRecordingPlatform : public VTNDevicePlatform
{
public:
    VTNRecordingPlatform(std::shared_ptr<VTNDevicePlatform> inner, std::shared_ptr<VTNTrafficWriter> writer);
    ~VTNRecordingPlatform() override;

    VTNHidBackend& hid() override;
    VTNUsbBackend& usb() override;
    VTNHotplugMonitor* hotplug() override;
    VTNClock* clock() override;

    VTNDevicePlatform& inner() { return *m_inner; }
    std::shared_ptr<VTNTrafficWriter> writer() const { return m_writer; }

private:
    class Hid;
    class Usb;
    class Monitor;

    const std::shared_ptr<VTNDevicePlatform> m_inner;
    const std::shared_ptr<VTNTrafficWriter> m_writer;
    QAtomicInt m_nextConnection{1};
    std::unique_ptr<Hid> m_hid;
    std::unique_ptr<Usb> m_usb;
    std::unique_ptr<Monitor> m_monitor;
};
