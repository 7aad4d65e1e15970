#pragma once

#include "vtnrangecontroller.h"

class VTNNumberTouchesControllerPrivate;

// How many touches the controller reports at most ("tmax"), up to what the
// firmware can report ("tmaxrep").
class VTNNumberTouchesController : public VTNRangeController
{
    Q_OBJECT

public:
    explicit VTNNumberTouchesController(QObject* parent = nullptr);
    ~VTNNumberTouchesController() override;

public slots:
    void setValue(int value) override;
    // Both stay within [minimum, maximum]: the firmware refuses other counts.
    void increase() override;
    void decrease() override;

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNNumberTouchesControllerPrivate* d();
    const VTNNumberTouchesControllerPrivate* d() const;
};
