#pragma once

#include "vtndevicecontroller.h"

class VTNThresholdControllerPrivate;

// The touch threshold of the Kesto family: "th" within the bounds the
// firmware gives ("thbound"), and the normalised inverted view the slider
// shows ("thni").
class VTNThresholdController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum NOTIFY maximumChanged)
    Q_PROPERTY(int valueNormalized READ valueNormalized NOTIFY valueNormalizedChanged)

public:
    explicit VTNThresholdController(QObject* parent = nullptr);
    ~VTNThresholdController() override;

    int value() const;
    int minimum() const;
    int maximum() const;
    int valueNormalized() const;

public slots:
    // Written as given: the firmware holds the nearest threshold it accepts.
    void setValue(int value);
    void increase();
    void decrease();

signals:
    void valueChanged(int value);
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);
    void valueNormalizedChanged(int value);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNThresholdControllerPrivate* d();
    const VTNThresholdControllerPrivate* d() const;
    void updateMinimum(int minimum);
    void updateMaximum(int maximum);
    // Shows a device value clamped to the bounds.
    void updateValue(int value);
    void updateValueNormalized(int value);
};
