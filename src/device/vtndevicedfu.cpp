#include "vtndevicedfu.h"
#include "vtndevicedfu_p.h"

VTNDeviceDFU::VTNDeviceDFU(VTNDeviceDFUPrivate& dd, QObject* parent)
    : VTNDevice(dd, parent)
{
}

VTNDeviceDFU::~VTNDeviceDFU() = default;

VTNDeviceDFUPrivate* VTNDeviceDFU::d_func()
{
    return static_cast<VTNDeviceDFUPrivate*>(d_ptr.get());
}

const VTNDeviceDFUPrivate* VTNDeviceDFU::d_func() const
{
    return static_cast<const VTNDeviceDFUPrivate*>(d_ptr.get());
}
