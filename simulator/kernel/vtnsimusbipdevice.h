#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

// What a USB device is on the wire: its descriptors and the control
// requests it answers beyond the standard ones.
class VTNSimUsbFunction
{
public:
    struct Setup
    {
        quint8 requestType = 0;
        quint8 request = 0;
        quint16 value = 0;
        quint16 index = 0;
        quint16 length = 0;
    };

    virtual ~VTNSimUsbFunction();
    virtual QByteArray deviceDescriptor() const = 0;
    virtual QByteArray configurationDescriptor() const = 0;
    // The text of string descriptor `index` (1 and up); null: none.
    virtual QString string(quint8 index) const = 0;
    // A request the device does not answer itself: the bytes of the data
    // stage (IN: written into `data`, OUT: taken from it), or a negative
    // number to stall it.
    virtual int control(const Setup& setup, std::uint8_t* data) = 0;
    // The host reset the device on the bus (it then enumerates it again).
    virtual void busReset() {}
};

// A USB device plugged into this machine's kernel through USB/IP: the
// virtual host controller (vhci-hcd) is handed one end of a socket pair and
// sends every transfer for the device over it as USB/IP commands; this class
// answers them from a VTNSimUsbFunction. Interrupt IN transfers wait until
// the host gives them up (nothing is reported on them).
class VTNSimUsbipDevice
{
public:
    VTNSimUsbipDevice();
    ~VTNSimUsbipDevice();
    VTNSimUsbipDevice(const VTNSimUsbipDevice&) = delete;
    VTNSimUsbipDevice& operator=(const VTNSimUsbipDevice&) = delete;

    // Plugs `function` in at a free full-speed port of vhci_hcd.0.
    bool attach(std::unique_ptr<VTNSimUsbFunction> function);
    // Pulls it out again; harmless when nothing is attached.
    void detach();
    bool isAttached() const { return m_socket >= 0; }
    int fd() const { return m_socket; }
    VTNSimUsbFunction* function() const { return m_function.get(); }
    QString error() const { return m_error; }

    // Reads one command from the host and answers it; false when the link
    // broke (the host detached the device, or an unreadable command).
    bool processEvent();

    // "Vortane" and the like as a string descriptor (UTF-16LE).
    static QByteArray stringDescriptor(const QString& text);

private:
    bool readExactly(void* data, std::size_t length);
    bool writeAll(const void* data, std::size_t length);
    bool reply(quint32 seqnum, int status, const QByteArray& data, int actualLength);
    int standardRequest(const VTNSimUsbFunction::Setup& setup, QByteArray& data, bool* handled);

    std::unique_ptr<VTNSimUsbFunction> m_function;
    int m_socket = -1;
    int m_port = -1;
    bool m_configured = false;
    QSet<quint32> m_waiting; // interrupt IN transfers the host still waits for
    QString m_error;
    const bool m_trace; // VTN_USBIP_TRACE: every control request on standard error
};
