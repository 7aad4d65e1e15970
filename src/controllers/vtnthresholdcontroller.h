#pragma once

#include "vtnrangecontroller.h"

class VTNThresholdControllerPrivate;

// The touch threshold of the Kesto family: "th" within the bounds the
// firmware gives ("thbound"), and the normalised inverted view the slider
// shows ("thni").
class VTNThresholdController : public VTNRangeController
{
    Q_OBJECT
    Q_PROPERTY(int valueNormalized READ valueNormalized NOTIFY valueNormalizedChanged)

public:
    explicit VTNThresholdController(QObject* parent = nullptr);
    ~VTNThresholdController() override;

    int valueNormalized() const;

public slots:
    // Written as given: the firmware holds the nearest threshold it accepts.
    void setValue(int value) override;
    void increase() override;
    void decrease() override;

signals:
    void valueNormalizedChanged(int value);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNThresholdControllerPrivate* d();
    const VTNThresholdControllerPrivate* d() const;
    // Shows a device value clamped to the bounds.
    void showValue(int value);
    void updateValueNormalized(int value);
};
