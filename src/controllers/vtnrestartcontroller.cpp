/*
 * Saves the bound device's settings with "ssave" and, only when the device accepts, schedules a
 * "dreset" after a delay. The pending restart is kept in the private data. A device change cancels
 * it, so the restart never reaches a device other than the one that saved.
 */
#include "vtnrestartcontroller.h"

#include "vtncommands.h"
#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRestart, "vtn.controllers.restart")

class VTNRestartControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    VTNRestartDelay restart{VTNRestartController::kRestartDelay};
};

VTNRestartController::VTNRestartController(QObject* parent)
    : VTNDeviceController(*new VTNRestartControllerPrivate, parent)
{
    // The restart belongs to the device that saved.
    connect(this, &VTNDeviceController::deviceChanged, this, [this] { d()->restart.cancel(); });
    setMode(VTNDevice::Hid);
}

VTNRestartController::~VTNRestartController() = default;

VTNRestartControllerPrivate* VTNRestartController::d()
{
    return static_cast<VTNRestartControllerPrivate*>(d_ptr.get());
}

const VTNRestartControllerPrivate* VTNRestartController::d() const
{
    return static_cast<const VTNRestartControllerPrivate*>(d_ptr.get());
}

void VTNRestartController::setClock(VTNClock* clock)
{
    d()->restart.setClock(clock);
}

void VTNRestartController::setRestartDelay(int msec)
{
    d()->restart.setDelay(msec);
}

int VTNRestartController::restartDelay() const
{
    return d()->restart.delay();
}

bool VTNRestartController::isRestartPending() const
{
    return d()->restart.isPending();
}

void VTNRestartController::restart()
{
    VTNDeviceClient client(this, 1, false);
    if (!VTNCommands::send(client, QStringLiteral("ssave"))) {
        qCWarning(lcRestart) << "ssave refused:" << client.answer();
        // The refusal is logged and the client failed, and the method returns before any restart
        // is scheduled.
        client.fail();
        return;
    }
    // The restart is started for the current device; its callback sends the reset once the delay
    // runs out.
    d()->restart.start(device(), [this] { dreset(); });
}

void VTNRestartController::dreset()
{
    VTNDeviceClient client(this, 1, false);
    // The reset is sent with an empty value.
    client.set(QStringLiteral("dreset"), QString());
}
