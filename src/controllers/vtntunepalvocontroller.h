#pragma once

#include "vtndevicecontroller.h"

class VTNTunePalvoControllerPrivate;

// The Tune switch of the Palvo family: whether the controller keeps tuning
// every cell by itself ("tune enableall", 0 or 1).
class VTNTunePalvoController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit VTNTunePalvoController(QObject* parent = nullptr);
    ~VTNTunePalvoController() override;

    int value() const;

public slots:
    // Writes "tune enableall <value>" and shows what the controller answers.
    void setValue(int value);

signals:
    void valueChanged(bool value);

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;
    void updateValue(int value);

private:
    VTNTunePalvoControllerPrivate* d();
    const VTNTunePalvoControllerPrivate* d() const;
    // The value in the controller's answer (its last word); false when
    // the answer holds no number.
    bool readValue(VTNDeviceClient& client);
};
