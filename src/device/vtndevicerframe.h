#pragma once

#include "vtndevice.h"

#include <QSize>

class VTNDeviceRFramePrivate;

// A controller that delivers sensor frames and touch reports: carries the
// frame geometry of its product.
class VTNDeviceRFrame : public VTNDevice
{
    Q_OBJECT

public:
    ~VTNDeviceRFrame() override;

    // The product's sensor in cells (columns x rows) and the coordinate range
    // of its touch reports; empty for products outside the table.
    QSize frameSize() const;
    QSize HIDReportFrameSize() const;

    VTNDeviceRFramePrivate* d_func();
    const VTNDeviceRFramePrivate* d_func() const;

protected:
    VTNDeviceRFrame(VTNDeviceRFramePrivate& dd, QObject* parent = nullptr);

private slots:
    // The live-data poll; subclasses that capture touches override it.
    virtual void update();
};
