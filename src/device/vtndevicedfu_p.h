/*
 * Private state of a loader-mode device: the running download, the USB backend and clock handed to
 * it, and the last failure message.
 */
#pragma once

#include "vtndevice_p.h"
#include "vtndevicedfu.h"

#include <QPointer>

class VTNClock;
class VTNFirmwareUpdateThread;
class VTNUsbBackend;

class VTNDeviceDFUPrivate : public VTNDevicePrivate
{
public:
    VTNDeviceDFUPrivate() { mode = VTNDevice::Dfu; }

    // The running download; null when none.
    VTNFirmwareUpdateThread* download = nullptr;
    VTNUsbBackend* usb = nullptr;
    VTNClock* clock = nullptr;
    QString uploadError;
};
