#pragma once

#include "vtndevicehidrwprotocol.h"

#include <QByteArray>
#include <QList>

class VTNFrameColsFactorPrivate;

// A gain factor per sensor column, in percent, and its on/off switch,
// carried by the "fcolsf" property one column at a time.
class VTNFrameColsFactor : public VTNDeviceHIDRWProtocol
{
    Q_OBJECT

public:
    explicit VTNFrameColsFactor(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);
    ~VTNFrameColsFactor() override;

    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    void clearDataOnDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;

    int columnCount() const;
    QList<qreal> colsFactor() const;
    QByteArray colsFactorPCent() const;
    bool colsFactorEnable() const;
    // Percent values clamped to [0, 199].
    bool setColsFactor(const QList<qreal>& factors);
    bool setColsFactorPCent(const QByteArray& factors);
    void setColsFactorEnable(bool enable);

private:
    VTNFrameColsFactorPrivate* d();
    const VTNFrameColsFactorPrivate* d() const;
};
