#pragma once

#include "vtndevicecontroller.h"

class VTNTouchModeControllerPrivate;

// Whether the controller reports touches to the operating system: hard
// disabled or enabled, or the "soft" states the tool uses to park a
// controller while it is not needed (stand-by).
class VTNTouchModeController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString versionHid READ versionHid NOTIFY versionHidChanged)

public:
    enum TouchMode { Disabled = 0, Enabled = 1, SoftDisabled = 2, SoftEnabled = 3, TouchModeNone = 4 };
    Q_ENUM(TouchMode)

    explicit VTNTouchModeController(QObject* parent = nullptr);
    ~VTNTouchModeController() override;

    int value() const;
    QString versionHid() const;
    // Parks touches in stand-by or gives them back: a passing state that
    // the controller's flash is not meant to keep, so the write schedules
    // no settings save.
    void setStandbyValue(int mode);

public slots:
    void setValue(int mode);

signals:
    void valueChanged(int value);
    void versionHidChanged(const QString& version);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNTouchModeControllerPrivate* d();
    const VTNTouchModeControllerPrivate* d() const;
    void updateValue(int value);
    void write(int mode, bool transient);
};
