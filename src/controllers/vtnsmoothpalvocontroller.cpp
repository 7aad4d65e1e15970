/*
 * Smoothing for a product whose newer firmware has no "tblobrej" switch. load reads that switch
 * first, and an answer with "error" in it marks the controller disabled. An answer without it
 * re-enables the controller and goes on to the factor read of the base class. The enabled flag
 * lives in an extended private class that is reached through dp().
 */
#include "vtnsmoothpalvocontroller.h"
#include "vtnsmoothcontroller_p.h"

#include "vtndeviceclient.h"

namespace {
const QString kBlobRejection = QStringLiteral("tblobrej");
} // namespace

class VTNSmoothPalvoControllerPrivate : public VTNSmoothControllerPrivate
{
public:
    // Starts true, so the first load of an older device emits nothing.
    bool enabled = true;
};

VTNSmoothPalvoController::VTNSmoothPalvoController(QObject* parent)
    : VTNSmoothController(*new VTNSmoothPalvoControllerPrivate, parent)
{
}

VTNSmoothPalvoController::~VTNSmoothPalvoController() = default;

VTNSmoothPalvoControllerPrivate* VTNSmoothPalvoController::dp()
{
    return static_cast<VTNSmoothPalvoControllerPrivate*>(d_ptr.get());
}

const VTNSmoothPalvoControllerPrivate* VTNSmoothPalvoController::dp() const
{
    return static_cast<const VTNSmoothPalvoControllerPrivate*>(d_ptr.get());
}

bool VTNSmoothPalvoController::isEnabled() const
{
    return dp()->enabled;
}

bool VTNSmoothPalvoController::load(VTNDeviceClient& client)
{
    // The palm-rejection switch tells the firmware generation: the newer
    // one answers it with an error.
    if (!client.read(kBlobRejection))
        return false;
    QString word;
    // Only the first word of the answer is taken from the client's stream.
    client.stream() >> word;
    if (word.contains(QLatin1String("error"))) {
        dp()->enabled = false;
        emit enabledChanged(false);
        // A disabled controller still counts as loaded, but its level is not refreshed.
        return true;
    }
    if (!dp()->enabled) {
        // Another device, of the older generation, is bound now.
        dp()->enabled = true;
        emit enabledChanged(true);
    }
    return loadFactor(client);
}
