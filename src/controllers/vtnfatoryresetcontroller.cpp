/*
 * Resets a HID device to factory settings. start() uses one writable, non-propagating client to
 * write tcenable 5 and then send sdefault and ssave. After both succeed, a VTNRestartDelay calls
 * dreset() on the device once the delay has passed. Any change of bound device cancels a pending
 * restart.
 */
#include "vtnfatoryresetcontroller.h"

#include "vtncommands.h"
#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFactoryReset, "vtn.controllers.factoryreset")

class VTNFatoryResetControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // The delay starts at kRestartDelay and can be changed with setRestartDelay().
    VTNRestartDelay restart{VTNFatoryResetController::kRestartDelay};
};

VTNFatoryResetController::VTNFatoryResetController(QObject* parent)
    : VTNDeviceController(*new VTNFatoryResetControllerPrivate, parent)
{
    // The restart belongs to the device that was reset.
    connect(this, &VTNDeviceController::deviceChanged, this, [this] { d()->restart.cancel(); });
    // The controller loads only while the device is in HID mode.
    setMode(VTNDevice::Hid);
}

VTNFatoryResetController::~VTNFatoryResetController() = default;

VTNFatoryResetControllerPrivate* VTNFatoryResetController::d()
{
    return static_cast<VTNFatoryResetControllerPrivate*>(d_ptr.get());
}

const VTNFatoryResetControllerPrivate* VTNFatoryResetController::d() const
{
    return static_cast<const VTNFatoryResetControllerPrivate*>(d_ptr.get());
}

void VTNFatoryResetController::setClock(VTNClock* clock)
{
    d()->restart.setClock(clock);
}

void VTNFatoryResetController::setRestartDelay(int msec)
{
    d()->restart.setDelay(msec);
}

int VTNFatoryResetController::restartDelay() const
{
    return d()->restart.delay();
}

bool VTNFatoryResetController::isRestartPending() const
{
    return d()->restart.isPending();
}

void VTNFatoryResetController::start()
{
    // Propagation is off, so the device's other controllers are not reloaded after these writes.
    VTNDeviceClient client(this, 1, false);
    // What 5 means is the firmware's business: it prepares the reset.
    if (!client.set(QStringLiteral("tcenable"), QStringLiteral("5")))
        return;
    for (const QString& step : {QStringLiteral("sdefault"), QStringLiteral("ssave")}) {
        if (!VTNCommands::send(client, step)) {
            qCWarning(lcFactoryReset) << step << "refused:" << client.answer();
            // fail() makes the controller inactive when the client ends. No restart is scheduled.
            client.fail();
            return;
        }
    }
    d()->restart.start(device(), [this] { dreset(); });
}

void VTNFatoryResetController::dreset()
{
    // This is a separate client taken when the delay ends. If another client holds the device
    // then, nothing is written.
    VTNDeviceClient client(this, 1, false);
    client.set(QStringLiteral("dreset"), QString());
}
