#pragma once

#include "vtnrangecontroller.h"

class VTNShieldControllerPrivate;

// The shield level: 0 off, 1 to 6, or -1 when the device's settings match
// no level (set by hand). The level is no device property of its own: each
// product encodes it in the touch delay ("tdelayn"), the idle hold
// ("tidlee"), the blur mode ("bmode") and the strong-touch switch
// ("tcstrong"). Products without a preset table (PALVO 70, Palvo 55) show 0
// and cannot change it.
class VTNShieldController : public VTNRangeController
{
    Q_OBJECT
    // Kept for the views; always false.
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // The preset table a product uses.
    enum class Table { None, Kesto, KestoSmall, KestoLumo, KestoLumo2, KestoLumo3, Palvo42, Palvo55, Twintap };

    explicit VTNShieldController(QObject* parent = nullptr);
    ~VTNShieldController() override;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // The table of the bound device (None without one).
    Table table() const;

public slots:
    // -1 changes nothing; 0 writes the product's "off" settings.
    void setValue(int value) override;
    // increase() stops at the maximum: above it a Kesto would switch off.
    void increase() override;
    void decrease() override;

signals:
    void enabledChanged(bool enabled);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNShieldControllerPrivate* d();
    const VTNShieldControllerPrivate* d() const;
    // The level the stored settings encode.
    int getProductShield() const;
    // Encodes `level` into the stored settings.
    void setProductShield(int level);
    // Stores the answers to "fphysc" and "tblobrej" read whole.
    bool readFoilAndBlob(VTNDeviceClient& client);
};
