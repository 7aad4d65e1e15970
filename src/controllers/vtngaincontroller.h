#pragma once

#include "vtnrangecontroller.h"

class VTNGainControllerPrivate;

// The sensor gain, 0 to 7. The firmware may follow the gain with more text
// in its answer; the gain is the first word.
class VTNGainController : public VTNRangeController
{
    Q_OBJECT

public:
    explicit VTNGainController(QObject* parent = nullptr);
    ~VTNGainController() override;

public slots:
    void setValue(int value) override;
    // Both stay within [minimum, maximum]: the firmware refuses other gains.
    void increase() override;
    void decrease() override;

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNGainControllerPrivate* d();
    const VTNGainControllerPrivate* d() const;
    // Reads "gain" and takes its first word; fails the client when there is
    // no number.
    bool readGain(VTNDeviceClient& client, int* gain);
};
