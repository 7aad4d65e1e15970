#pragma once

#include "vtnsmoothcontroller.h"

class VTNSmoothPalvoControllerPrivate;

// Smoothing on Palvo 55 (32). Newer firmware of the product no longer has
// the palm-rejection switch, and there the view is disabled (enabled false).
class VTNSmoothPalvoController : public VTNSmoothController
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    explicit VTNSmoothPalvoController(QObject* parent = nullptr);
    ~VTNSmoothPalvoController() override;

    bool isEnabled() const;

signals:
    void enabledChanged(bool enabled);

protected:
    bool load(VTNDeviceClient& client) override;

private:
    VTNSmoothPalvoControllerPrivate* dp();
    const VTNSmoothPalvoControllerPrivate* dp() const;
};
