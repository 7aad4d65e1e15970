#pragma once

#include "vtndevicecontroller.h"

class VTNRangeControllerPrivate;

// The common shape of the numeric setting controllers: a value within a
// minimum and a maximum, stepped up and down by the settings views. Each
// controller decides how its value travels to the device.
class VTNRangeController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum NOTIFY maximumChanged)

public:
    ~VTNRangeController() override;

    int value() const;
    int minimum() const;
    int maximum() const;

public slots:
    // Writes the value and keeps what the device answers.
    virtual void setValue(int value) = 0;
    virtual void increase();
    virtual void decrease();

signals:
    void valueChanged(int value);
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);

protected:
    VTNRangeController(VTNRangeControllerPrivate& dd, QObject* parent);

    // Store a value and signal it only when it changes.
    void updateValue(int value);
    void updateMinimum(int minimum);
    void updateMaximum(int maximum);
};
