#pragma once

#include "vtnrangecontroller.h"

class VTNSmoothControllerPrivate;

// Touch smoothing as a level from 1 (fast) to 7 (smooth), kept on the
// device as the tracking factor "ttsmooth". Level 0: a factor the levels do
// not cover.
class VTNSmoothController : public VTNRangeController
{
    Q_OBJECT

public:
    explicit VTNSmoothController(QObject* parent = nullptr);
    ~VTNSmoothController() override;

    // Level 1-7 to the factor written; any other level gives 100.
    static int levelToFactor(int level);
    // A factor read back to its level; 600 and more give 0.
    static int factorToLevel(int factor);

public slots:
    void setValue(int value) override;
    // Both stay within [minimum, maximum]: other levels are no smoothing
    // level at all.
    void increase() override;
    void decrease() override;

protected:
    VTNSmoothController(VTNSmoothControllerPrivate& dd, QObject* parent);

    bool load(VTNDeviceClient& client) override;
    void reset() override;

    // Reads "ttsmooth" and shows its level.
    bool loadFactor(VTNDeviceClient& client);

private:
    VTNSmoothControllerPrivate* d();
    const VTNSmoothControllerPrivate* d() const;
};
