#pragma once

#include "vtndevice.h"

class VTNDeviceDFUPrivate;

// A controller that has restarted into its firmware loader. It keeps no open
// interface: the firmware download reaches it over USB.
class VTNDeviceDFU : public VTNDevice
{
    Q_OBJECT

public:
    ~VTNDeviceDFU() override;

    VTNDeviceDFUPrivate* d_func();
    const VTNDeviceDFUPrivate* d_func() const;

protected:
    VTNDeviceDFU(VTNDeviceDFUPrivate& dd, QObject* parent = nullptr);

private:
    friend class VTNDeviceOpener;
};
