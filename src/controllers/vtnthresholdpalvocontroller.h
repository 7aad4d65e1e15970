#pragma once

#include "vtndevicecontroller.h"

class VTNThresholdPalvoControllerPrivate;

// The touch threshold of the Palvo family: the normalised inverted
// threshold "thni" as a fraction from 0 to 1.
class VTNThresholdPalvoController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(float minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(float maximum READ maximum NOTIFY maximumChanged)

public:
    // The step of increase() and decrease().
    static constexpr float kStep = 0.025f;

    explicit VTNThresholdPalvoController(QObject* parent = nullptr);
    ~VTNThresholdPalvoController() override;

    float value() const;
    float minimum() const;
    float maximum() const;

    // The shortest text that reads back as `value`.
    static QString format(float value);

public slots:
    // Clamped to [0, 1] before it is written.
    void setValue(float value);
    void increase();
    void decrease();

signals:
    void valueChanged(float value);
    void minimumChanged(float minimum);
    void maximumChanged(float maximum);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNThresholdPalvoControllerPrivate* d();
    const VTNThresholdPalvoControllerPrivate* d() const;
    void updateValue(float value);
};
