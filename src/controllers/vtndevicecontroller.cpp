/*
 * Base of the device controllers, holding per-controller state in a private object. Binding
 * registers the controller in the device's controller set, which VTNDeviceClient walks to reload
 * the others after a write, and watches the device's destruction. Every binding or mode change
 * reloads through a read-only client. The device is validated first, then the virtual load() runs,
 * and the active flag follows the outcome.
 */
#include "vtndevicecontroller.h"
#include "vtndevicecontroller_p.h"

#include "vtndevice_p.h"
#include "vtndeviceclient.h"

VTNDeviceControllerPrivate::~VTNDeviceControllerPrivate() = default;

VTNDeviceController::VTNDeviceController(QObject* parent)
    : VTNDeviceController(*new VTNDeviceControllerPrivate, parent)
{
}

VTNDeviceController::VTNDeviceController(VTNDeviceControllerPrivate& dd, QObject* parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    // The back pointer lets derived private data reach its controller.
    d_ptr->q_ptr = this;
}

VTNDeviceController::~VTNDeviceController()
{
    // Unbind without reloading: derived parts are already gone.
    if (VTNDevice* device = d_ptr->device) {
        // The controller leaves the device's set, so a later write's reload cannot reach this
        // half-destroyed object.
        device->d_func()->controllers.remove(this);
        disconnect(device, &QObject::destroyed, this, &VTNDeviceController::deviceDestroyed);
        d_ptr->device = nullptr;
    }
}

VTNDevice* VTNDeviceController::device() const
{
    return d_ptr->device;
}

void VTNDeviceController::setDevice(VTNDevice* device)
{
    if (device == d_ptr->device)
        return;
    bind(device, true);
}

void VTNDeviceController::deviceDestroyed()
{
    // The device's private data, with its set of controllers, is gone already.
    bind(nullptr, false);
}

void VTNDeviceController::bind(VTNDevice* device, bool touchOldDevice)
{
    if (VTNDevice* old = d_ptr->device) {
        if (touchOldDevice) {
            old->d_func()->controllers.remove(this);
            disconnect(old, &QObject::destroyed, this, &VTNDeviceController::deviceDestroyed);
        }
    }
    d_ptr->device = device;
    if (device) {
        connect(device, &QObject::destroyed, this, &VTNDeviceController::deviceDestroyed);
        device->d_func()->controllers.insert(this);
    }
    // The signal is emitted before the reload, so listeners such as a pending restart's cancel run
    // first.
    emit deviceChanged(device);
    reload();
}

VTNDevice::Mode VTNDeviceController::mode() const
{
    return d_ptr->mode;
}

void VTNDeviceController::setMode(VTNDevice::Mode mode)
{
    // Only a change from None is accepted. Example: None to Hid reloads; a later Hid to another
    // mode is ignored.
    if (mode == d_ptr->mode || d_ptr->mode != VTNDevice::None)
        return;
    d_ptr->mode = mode;
    emit modeChanged(mode);
    reload();
}

bool VTNDeviceController::isActive() const
{
    return d_ptr->active;
}

void VTNDeviceController::setActive(bool active)
{
    // Resets on every false, even when the controller is already inactive.
    if (!active)
        reset();
    if (active == d_ptr->active)
        return;
    d_ptr->active = active;
    emit activeChanged(active);
}

bool VTNDeviceController::isAvailable() const
{
    return d_ptr->available;
}

void VTNDeviceController::setAvailable(bool available)
{
    if (available == d_ptr->available)
        return;
    d_ptr->available = available;
    emit availableChanged(available);
}

bool VTNDeviceController::validate() const
{
    return d_ptr->available && d_ptr->device && d_ptr->mode != VTNDevice::None
           && d_ptr->device->mode() == d_ptr->mode;
}

bool VTNDeviceController::load(VTNDeviceClient&)
{
    return true;
}

void VTNDeviceController::reset()
{
}

void VTNDeviceController::synchronize()
{
    // Dropping remembered answers forces the reload to query the device again.
    if (d_ptr->device)
        d_ptr->device->d_func()->forgetAnswers();
    reload();
}

void VTNDeviceController::reload()
{
    // The client is read-only, so it writes nothing and never triggers the other controllers'
    // reload.
    VTNDeviceClient client(this, 0, true);
    synchronize(client);
}

void VTNDeviceController::synchronize(VTNDeviceClient& client)
{
    if (!validate()) {
        reset();
        if (d_ptr->active) {
            d_ptr->active = false;
            emit activeChanged(false);
        }
        return;
    }
    // A load that returns false leaves the active flag untouched here; a failed client deactivates
    // the controller when it ends.
    if (load(client) && !d_ptr->active) {
        d_ptr->active = true;
        emit activeChanged(true);
    }
}
