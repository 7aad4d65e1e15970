/*
 * Reads and writes the touch mode "tcenable" of a HID device and reads its version "dversion".
 * load needs both reads to succeed before it updates anything. setValue and setStandbyValue share
 * write, which differs only in the client's transient flag, and both show the mode read back from
 * the device.
 */
#include "vtntouchmodecontroller.h"

#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"

class VTNTouchModeControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    int value = 0;
    // Replaced on every successful load and never cleared by reset.
    QString versionHid;
};

VTNTouchModeController::VTNTouchModeController(QObject* parent)
    : VTNDeviceController(*new VTNTouchModeControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNTouchModeController::~VTNTouchModeController() = default;

VTNTouchModeControllerPrivate* VTNTouchModeController::d()
{
    return static_cast<VTNTouchModeControllerPrivate*>(d_ptr.get());
}

const VTNTouchModeControllerPrivate* VTNTouchModeController::d() const
{
    return static_cast<const VTNTouchModeControllerPrivate*>(d_ptr.get());
}

int VTNTouchModeController::value() const
{
    return d()->value;
}

QString VTNTouchModeController::versionHid() const
{
    return d()->versionHid;
}

void VTNTouchModeController::updateValue(int value)
{
    if (value == d()->value)
        return;
    d()->value = value;
    emit valueChanged(value);
}

bool VTNTouchModeController::load(VTNDeviceClient& client)
{
    int mode = 0;
    QString version;
    // If either read fails, neither the mode nor the version changes.
    if (!client.get(QStringLiteral("tcenable"), mode) || !client.get(QStringLiteral("dversion"), version))
        return false;
    updateValue(mode);
    d()->versionHid = version;
    // Emitted on every load, even when the version is unchanged.
    emit versionHidChanged(d()->versionHid);
    return true;
}

void VTNTouchModeController::reset()
{
    updateValue(0);
}

void VTNTouchModeController::setValue(int mode)
{
    write(mode, false);
}

void VTNTouchModeController::setStandbyValue(int mode)
{
    write(mode, true);
}

void VTNTouchModeController::write(int mode, bool transient)
{
    VTNDeviceClient client(this, 1, true);
    // Set before the write so that it covers the set call.
    client.setTransient(transient);
    int answered = 0;
    // Shows the mode the device answers; on failure, the shown mode stays.
    if (client.set(QStringLiteral("tcenable"), mode) && client.get(QStringLiteral("tcenable"), answered))
        updateValue(answered);
}
