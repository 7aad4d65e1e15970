#pragma once

#include "vtndevicecontroller.h"

class VTNSmoothControllerPrivate;

// Touch smoothing as a level from 1 (fast) to 7 (smooth), kept on the
// device as the tracking factor "ttsmooth". Level 0: a factor the levels do
// not cover.
class VTNSmoothController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum NOTIFY maximumChanged)

public:
    explicit VTNSmoothController(QObject* parent = nullptr);
    ~VTNSmoothController() override;

    int value() const;
    int minimum() const;
    int maximum() const;

    // Level 1-7 to the factor written; any other level gives 100.
    static int levelToFactor(int level);
    // A factor read back to its level; 600 and more give 0.
    static int factorToLevel(int factor);

public slots:
    void setValue(int value);
    // Both stay within [minimum, maximum]: other levels are no smoothing
    // level at all.
    void increase();
    void decrease();

signals:
    void valueChanged(int value);
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);

protected:
    VTNSmoothController(VTNDeviceControllerPrivate& dd, QObject* parent);

    bool load(VTNDeviceClient& client) override;
    void reset() override;

    // Reads "ttsmooth" and shows its level.
    bool loadFactor(VTNDeviceClient& client);
    void updateValue(int value);

private:
    VTNSmoothControllerPrivate* d();
    const VTNSmoothControllerPrivate* d() const;
};
