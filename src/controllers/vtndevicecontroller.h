#pragma once

#include "vtndevice.h"

#include <QObject>

#include <memory>

class VTNDeviceClient;
class VTNDeviceControllerPrivate;

// Base of every QML controller: binds to one device, knows whether its last
// load worked (active) and whether the firmware knows its properties
// (available), and reloads whenever the binding changes.
class VTNDeviceController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(VTNDevice* device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)
    Q_PROPERTY(VTNDevice::Mode mode READ mode WRITE setMode NOTIFY modeChanged)

public:
    explicit VTNDeviceController(QObject* parent = nullptr);
    ~VTNDeviceController() override;

    VTNDevice* device() const;
    void setDevice(VTNDevice* device);
    VTNDevice::Mode mode() const;
    // The mode is set once; later calls are ignored.
    void setMode(VTNDevice::Mode mode);
    bool isActive() const;
    bool isAvailable() const;
    void setAvailable(bool available);

    // Reloads with a client the caller supplies (the reload after a write
    // shares one client among the device's controllers).
    void synchronize(VTNDeviceClient& client);

    VTNDeviceControllerPrivate* d_func() { return d_ptr.get(); }
    const VTNDeviceControllerPrivate* d_func() const { return d_ptr.get(); }

public slots:
    // Reads the device afresh, whatever it answered before.
    void synchronize();

signals:
    void deviceChanged(VTNDevice* device);
    void activeChanged(bool valid);
    void availableChanged(bool available);
    void modeChanged(VTNDevice::Mode mode);

protected:
    VTNDeviceController(VTNDeviceControllerPrivate& dd, QObject* parent);

    // Whether a load can be tried: available, bound, and the device is in
    // the controller's mode.
    virtual bool validate() const;
    // Reads the controller's values through `client`; false on failure.
    virtual bool load(VTNDeviceClient& client);
    // Puts the values back to their defaults.
    virtual void reset();

    // Setting false first resets the values.
    void setActive(bool active);

    std::unique_ptr<VTNDeviceControllerPrivate> d_ptr;

private slots:
    void deviceDestroyed();

private:
    friend class VTNDeviceClient; // a failed client turns its controller inactive
    void bind(VTNDevice* device, bool touchOldDevice);
    // The load of a new binding: answers that other controllers of the
    // device were given in this turn serve it too.
    void reload();
};
