/*
 * Keeps a cached copy of the controller's "tune enableall" switch. load reads it, setValue writes
 * it through a client that lives only for that call and then reads the answer back, and reset sets
 * the cache back to 0. updateValue is the only place that changes the cache, and it emits
 * valueChanged only on a real change.
 */
#include "vtntunepalvocontroller.h"

#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"

namespace {
const QString kTune = QStringLiteral("tune");
const QString kEnableAll = QStringLiteral("tune enableall");
} // namespace

class VTNTunePalvoControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    int value = 0;
};

VTNTunePalvoController::VTNTunePalvoController(QObject* parent)
    : VTNDeviceController(*new VTNTunePalvoControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNTunePalvoController::~VTNTunePalvoController() = default;

VTNTunePalvoControllerPrivate* VTNTunePalvoController::d()
{
    return static_cast<VTNTunePalvoControllerPrivate*>(d_ptr.get());
}

const VTNTunePalvoControllerPrivate* VTNTunePalvoController::d() const
{
    return static_cast<const VTNTunePalvoControllerPrivate*>(d_ptr.get());
}

int VTNTunePalvoController::value() const
{
    return d()->value;
}

void VTNTunePalvoController::updateValue(int value)
{
    if (value == d()->value)
        return;
    d()->value = value;
    // The signal only says on or off. Going from 1 to 2 changes the cache but still emits true.
    emit valueChanged(value != 0);
}

bool VTNTunePalvoController::readValue(VTNDeviceClient& client)
{
    if (!client.read(kEnableAll))
        return false;
    bool ok = false;
    // simplified() folds repeated spaces and trims the ends, so an answer such as "tune  enableall
    // 1\n" becomes "tune enableall 1", whose last word gives 1.
    const int value = client.answer().simplified().split(QLatin1Char(' ')).last().toInt(&ok);
    if (!ok) {
        // An answer without a number is no state to show.
        client.fail();
        return false;
    }
    updateValue(value);
    return true;
}

bool VTNTunePalvoController::load(VTNDeviceClient& client)
{
    return readValue(client);
}

void VTNTunePalvoController::reset()
{
    updateValue(0);
}

void VTNTunePalvoController::setValue(int value)
{
    VTNDeviceClient client(this, 1, true);
    // readValue runs only when the write succeeded. After a failed write the cached value and the
    // views stay as they were.
    if (client.set(kTune, QStringLiteral("enableall %1").arg(value)))
        readValue(client);
}
