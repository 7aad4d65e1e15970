#pragma once

#include "vtndevicecontroller.h"

class VTNNumberTouchesControllerPrivate;

// How many touches the controller reports at most ("tmax"), up to what the
// firmware can report ("tmaxrep").
class VTNNumberTouchesController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum NOTIFY maximumChanged)

public:
    explicit VTNNumberTouchesController(QObject* parent = nullptr);
    ~VTNNumberTouchesController() override;

    int value() const;
    int minimum() const;
    int maximum() const;

public slots:
    void setValue(int value);
    // Both stay within [minimum, maximum]: the firmware refuses other counts.
    void increase();
    void decrease();

signals:
    void valueChanged(int value);
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNNumberTouchesControllerPrivate* d();
    const VTNNumberTouchesControllerPrivate* d() const;
    void updateValue(int value);
    void updateMaximum(int maximum);
};
