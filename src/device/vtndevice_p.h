#pragma once

#include "vtndevice.h"
#include "hid/vtnhidtransport.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>

class VTNDeviceController;
class VTNDeviceClient;

class VTNDevicePrivate
{
public:
    VTNDevicePrivate() = default;
    virtual ~VTNDevicePrivate();

    // Decides whether a freshly opened controller is usable; the base accepts
    // every device.
    virtual bool validate();
    virtual bool writeProperty(const QString& name, const QString& value);
    virtual bool readProperty(const QString& name, QString& value);

    // Closes the open interface, if any (errors from closing are ignored).
    virtual void closeHandle();

    VTNDevice* q_ptr = nullptr;
    QString path;
    QString serialNumber = QStringLiteral("0");
    QString version = QStringLiteral("0.0");
    QString product;
    int productID = 0;
    int mode = VTNDevice::None;
    bool valid = false;
    // Why the last validate() refused the device, for the user; empty when valid.
    QString validationFailure;
    // The open HID interface; DFU-mode devices keep none.
    std::unique_ptr<VTNHidConnection> handle;

    // Owned by the controller framework: the controllers bound to this device
    // and the one client that currently holds it.
    QSet<VTNDeviceController*> controllers;
    VTNDeviceClient* client = nullptr;
    // Held while a client holds the device: its exchanges are a write and a
    // read that no command from another thread (the frame request of the
    // reader thread) may come between.
    QMutex clientSession;

private:
    Q_DISABLE_COPY(VTNDevicePrivate)
};
