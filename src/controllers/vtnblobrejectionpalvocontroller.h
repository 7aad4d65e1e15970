#pragma once

#include "vtnrangecontroller.h"

class VTNBlobRejectionPalvoControllerPrivate;

// Palm (blob) rejection of Palvo 55 (32): 0 off, or a size level from 1 to
// 10. Firmware of the first generation keeps it as a switch ("tblobrej")
// and a distance pair ("tblobdis a b"); the second generation answers the
// switch with an error and keeps the level itself in "tblobdis". The
// controller notices the second generation on the first such answer and
// keeps to it while the device stays bound.
class VTNBlobRejectionPalvoController : public VTNRangeController
{
    Q_OBJECT

public:
    explicit VTNBlobRejectionPalvoController(QObject* parent = nullptr);
    ~VTNBlobRejectionPalvoController() override;

    // 1 or 2.
    int generation() const;

public slots:
    void setValue(int value) override;
    // Between 0 (off) and the maximum.
    void increase() override;
    void decrease() override;

protected:
    bool load(VTNDeviceClient& client) override;
    void reset() override;

private:
    VTNBlobRejectionPalvoControllerPrivate* d();
    const VTNBlobRejectionPalvoControllerPrivate* d() const;
    static bool readDistance(VTNDeviceClient& client, int* a, int* b);
};
