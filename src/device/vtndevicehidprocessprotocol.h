#pragma once

#include "vtndevicehidrwprotocol.h"

class VTNDeviceHIDProcessProtocolPrivate;

// A long-running device process (the sensor tests). It locks the device for
// its run and makes its exchanges as the lock's owner.
class VTNDeviceHIDProcessProtocol : public VTNDeviceHIDRWProtocol
{
    Q_OBJECT

public:
    ~VTNDeviceHIDProcessProtocol() override;

    virtual void start(VTNDeviceHID* device) = 0;
    virtual void stop();
    virtual bool terminated() = 0;

signals:
    void hasTerminated();
    void stopped();
    void started();
    void failed();

protected:
    VTNDeviceHIDProcessProtocol(VTNDeviceHIDProcessProtocolPrivate* dd, VTNDeviceHID* device,
                                QObject* parent = nullptr);
};
