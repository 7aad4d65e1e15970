#pragma once

#include "vtnsimusbipdevice.h"

#include <memory>

class VTNSimController;
class VTNSimDfuLoader;

// A controller in normal operation as a USB device: one HID interface
// (the controller's report descriptor, an interrupt IN endpoint) whose
// feature reports GET_REPORT and SET_REPORT reach the controller.
class VTNSimHidUsbFunction : public VTNSimUsbFunction
{
public:
    explicit VTNSimHidUsbFunction(std::shared_ptr<VTNSimController> controller);
    QByteArray deviceDescriptor() const override;
    QByteArray configurationDescriptor() const override;
    QString string(quint8 index) const override;
    int control(const Setup& setup, std::uint8_t* data) override;

private:
    std::shared_ptr<VTNSimController> m_controller;
};

// The same controller in its firmware loader: one DFU-mode interface with
// its functional descriptor; the DFU class requests go to the loader, and a
// bus reset lets it start newly installed firmware.
class VTNSimDfuUsbFunction : public VTNSimUsbFunction
{
public:
    VTNSimDfuUsbFunction(std::shared_ptr<VTNSimController> controller, std::shared_ptr<VTNSimDfuLoader> loader);
    QByteArray deviceDescriptor() const override;
    QByteArray configurationDescriptor() const override;
    QString string(quint8 index) const override;
    int control(const Setup& setup, std::uint8_t* data) override;
    void busReset() override;

private:
    std::shared_ptr<VTNSimController> m_controller;
    std::shared_ptr<VTNSimDfuLoader> m_loader;
};
