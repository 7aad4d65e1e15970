#pragma once

#include "vtnrangecontroller.h"

class VTNBlobRejectionControllerPrivate;

// Palm (blob) rejection of the Kesto family: 0 off, or a size level from 1
// to 10. The level is kept on the device as a blob distance pair
// ("tblobdis a b") with its threshold ("tblobth") and the touch delay
// ("tdelayn"), which the shield level uses as well: switching rejection off
// writes the shield level again.
class VTNBlobRejectionController : public VTNRangeController
{
    Q_OBJECT

public:
    // What a level is written as.
    struct Distance
    {
        int a = 0;
        int b = 0;
        int tblobth = 5;
        int tdelayn = 0;
    };

    explicit VTNBlobRejectionController(QObject* parent = nullptr);
    ~VTNBlobRejectionController() override;

    // For the bound device, starting from its current touch delay.
    Distance level2Dist(int level, int tdelayn) const;
    int dist2Level(int a, int b) const;
    // By the last "fphysc" answer.
    bool isFoilSmallSize() const;

public slots:
    void setValue(int value) override;
    // Between 0 (off) and the maximum.
    void increase() override;
    void decrease() override;

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNBlobRejectionControllerPrivate* d();
    const VTNBlobRejectionControllerPrivate* d() const;
    // Reads "tblobdis" and takes its first two numbers; fails the client
    // when there are fewer.
    static bool readDistance(VTNDeviceClient& client, int* a, int* b);
};
