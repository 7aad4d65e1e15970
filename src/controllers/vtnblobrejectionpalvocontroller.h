#pragma once

#include "vtndevicecontroller.h"

class VTNBlobRejectionPalvoControllerPrivate;

// Palm (blob) rejection of Palvo 55 (32): 0 off, or a size level from 1 to
// 10. Firmware of the first generation keeps it as a switch ("tblobrej")
// and a distance pair ("tblobdis a b"); the second generation answers the
// switch with an error and keeps the level itself in "tblobdis". The
// controller notices the second generation on the first such answer and
// keeps to it while the device stays bound.
class VTNBlobRejectionPalvoController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum NOTIFY maximumChanged)

public:
    explicit VTNBlobRejectionPalvoController(QObject* parent = nullptr);
    ~VTNBlobRejectionPalvoController() override;

    int value() const;
    int minimum() const;
    int maximum() const;
    // 1 or 2.
    int generation() const;

public slots:
    void setValue(int value);
    // Between 0 (off) and the maximum.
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
    VTNBlobRejectionPalvoControllerPrivate* d();
    const VTNBlobRejectionPalvoControllerPrivate* d() const;
    void updateValue(int value);
    static bool readDistance(VTNDeviceClient& client, int* a, int* b);
};
