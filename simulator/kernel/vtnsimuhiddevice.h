#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class VTNSimController;

// A simulated controller in HID mode as the kernel sees a real one: a HID
// device created through /dev/uhid, with the controller's report descriptor
// (a touch-screen collection and the configuration collection carrying
// feature reports 21, 22, 13, 9 and 7). The kernel gives it a hidraw node,
// announces it to udev, and hands every GET_REPORT / SET_REPORT of that node
// to processEvent(), which answers from the controller.
class VTNSimUhidDevice
{
public:
    explicit VTNSimUhidDevice(std::shared_ptr<VTNSimController> controller);
    ~VTNSimUhidDevice();
    VTNSimUhidDevice(const VTNSimUhidDevice&) = delete;
    VTNSimUhidDevice& operator=(const VTNSimUhidDevice&) = delete;

    // Opens /dev/uhid; false (with the reason in error()) when it cannot.
    bool open(const QString& node = QStringLiteral("/dev/uhid"));
    int fd() const { return m_fd; }
    QString error() const { return m_error; }

    // Plugs the controller in (a new HID device) or pulls it out.
    bool create();
    bool destroy();
    bool isCreated() const { return m_created; }

    // Reads one event from the kernel and answers it; false when reading or
    // answering failed.
    bool processEvent();

private:
    bool write(const void* event, std::size_t length);

    std::shared_ptr<VTNSimController> m_controller;
    int m_fd = -1;
    bool m_created = false;
    QString m_error;
};
