#pragma once

#include "vtndevicehidrwprotocol.h"

#include <QList>
#include <QLoggingCategory>

class VTNDevice;
class VTNDeviceHID;
class VTNTouchParamPrivate;

Q_DECLARE_LOGGING_CATEGORY(lcTouchParam)

// The controller's touch-detection settings as one typed block: threshold,
// touch enabling, strong touch, blob (palm) rejection, the touch delay and
// idle counters, blur mode, normalised threshold and tracking smoothness,
// plus the "shield" presets that set several of them at once.
//
// One class per generation of the settings protocol, each extending the one
// before; all share VTNTouchParamPrivate, whose 80-byte serialised form is
// stored byte for byte in settings files. Setters only change the block;
// nothing reaches the controller before writeDataToDevice().
//
// Constructed with a device, the object reads the device at once; without
// one it keeps the defaults (the feature factory probes such throw-away
// objects with deviceHasFeature()).
class VTNTouchParam : public VTNDeviceHIDRWProtocol
{
    Q_OBJECT

public:
    // The values of "tcenable".
    enum EnableMode { Disabled = 0, Enabled = 1, SoftDisabled = 2, SoftEnabled = 3 };
    Q_ENUM(EnableMode)

    explicit VTNTouchParam(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);
    ~VTNTouchParam() override;

    // Read and write return false without any traffic when the device is
    // missing, not in HID mode or not served by this variant, and false after
    // the exchanges when one of them was refused or got no answer (the values
    // of such answers read as 0).
    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    // Puts the controller's touch settings back to their defaults; the block
    // is not changed.
    void clearDataOnDevice(VTNDeviceHID* device) override;
    // Settings protocol 2.0 and later.
    bool deviceHasFeature(VTNDeviceHID* device) override;

    // "th", clamped to the controller's bounds ("thbound") when set.
    virtual int threshold() const;
    virtual void setThreshold(int value);
    virtual int thresholdMax() const;
    virtual int thresholdMin() const;

    EnableMode enable() const;
    void setEnable(EnableMode mode);
    bool strongTouch() const;
    void setStrongTouch(bool on);
    // 0 none, 1 horizontal, 2 vertical, 3 vertical then horizontal, 4
    // horizontal then vertical.
    int blurMode() const;
    void setBlurMode(int mode);
    // The product ID of the device last read.
    int productID() const;

    // Shield presets: a level 1..6 (0 off, -1 custom) sets touchMature,
    // touchHolder, blur mode and strong touch by product and firmware. With
    // level -1 the first four entries of `custom` that are >= 0 replace them.
    // Only for a device in HID mode.
    void setXtrShieldII(int level, VTNDeviceHID* device, const QList<int>& custom = QList<int>());
    // The level whose preset matches the current values, -1 when none does,
    // 0 where the product or firmware has no presets.
    int xtrShieldII(VTNDeviceHID* device);
    // The level last given to setXtrShieldII (or restored from a file).
    int storedXtrShieldII() const;

    // Whether the controller drives a small foil: the controller says so
    // ("fphysc"), or the diagonal of "fphys" is below 30" (ORVA LUMO) or 42"
    // (the others). Asks the controller unless the answer is known.
    static bool isSmallSensor(VTNDeviceHID* device);
    // ORVA LUMO hardware revisions, told by the serial's third character.
    static bool isLumoRev2(const VTNDevice* device);
    static bool isLumoRev1(const VTNDevice* device);

    VTNTouchParamPrivate* d_func();
    const VTNTouchParamPrivate* d_func() const;

protected:
    // For the variants: builds the object without reading the device.
    VTNTouchParam(VTNTouchParamPrivate* dd, VTNDeviceHID* device, QObject* parent);

    // A HID-mode device that this object's (most derived) variant serves.
    bool accepts(VTNDeviceHID* device);
};

// Settings protocol 2.001: blob rejection and the touch delay and idle
// counters.
class VTNTouchParam2 : public VTNTouchParam
{
    Q_OBJECT

public:
    explicit VTNTouchParam2(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);

    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    void clearDataOnDevice(VTNDeviceHID* device) override;
    // Settings protocol 2.001 and later.
    bool deviceHasFeature(VTNDeviceHID* device) override;

    bool blobRejection() const;
    // Switching blob rejection off re-applies the stored shield level;
    // switching it on raises touchMature to the product's minimum.
    void setBlobRejection(bool on, VTNDeviceHID* device);
    // Level 1..10, converted to and from the controller's "tblobdis" pair.
    int blobRejectionSize() const;
    void setBlobRejectionSize(int level);
    // "tblobth", 0..111.
    int touchs2BlobThreshold() const;
    void setTouchs2BlobThreshold(int value);
    // "tidlee", 0..100.
    int touchHolder() const;
    void setTouchHolder(int value);
    // "tdelayn", 0..100.
    int touchMature() const;
    void setTouchMature(int value);
    // "tidled" and "tdelayde", unclamped.
    int idleDisable() const;
    void setIdleDisable(int value);
    int delayDisable() const;
    void setDelayDisable(int value);

protected:
    VTNTouchParam2(VTNTouchParamPrivate* dd, VTNDeviceHID* device, QObject* parent);
};

// Settings protocol 2.002 with firmware above 1.004: the normalised
// threshold ("thn", 0..50) and tracking smoothness.
class VTNTouchParam22 : public VTNTouchParam2
{
    Q_OBJECT

public:
    explicit VTNTouchParam22(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);

    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    void clearDataOnDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;

    int threshold() const override;
    void setThreshold(int value) override;
    int thresholdMax() const override;
    int thresholdMin() const override;

    // Every product but ORVA TWINTAP.
    virtual bool hasBlobRejection(VTNDeviceHID* device);
    // Smoothing levels 1..7 (0: none or off) over the "ttsmooth" factor.
    virtual bool hasSmooth(VTNDeviceHID* device);
    virtual int smooth(VTNDeviceHID* device);
    virtual void setSmooth(int value, VTNDeviceHID* device);
    // The raw "ttsmooth" factor.
    int smoothingFactor() const;

protected:
    VTNTouchParam22(VTNTouchParamPrivate* dd, VTNDeviceHID* device, QObject* parent);
};

// Palvo 55 (product 32): "thn" 0..200 and the smoothing factor itself,
// 50..1000.
class VTNTouchParamPalvo : public VTNTouchParam22
{
    Q_OBJECT

public:
    explicit VTNTouchParamPalvo(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);

    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    void clearDataOnDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;

    int threshold() const override;
    void setThreshold(int value) override;
    int thresholdMax() const override;
    int thresholdMin() const override;

    bool hasBlobRejection(VTNDeviceHID* device) override;
    bool hasSmooth(VTNDeviceHID* device) override;
    int smooth(VTNDeviceHID* device) override;
    void setSmooth(int value, VTNDeviceHID* device) override;
};
