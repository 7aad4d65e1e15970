/*
 * Gives the process protocol its constructor, which hands the private block and device to the
 * read/write base, and an empty default stop().
 */
#include "vtndevicehidprocessprotocol.h"
#include "vtndevicehidprocessprotocol_p.h"

VTNDeviceHIDProcessProtocol::VTNDeviceHIDProcessProtocol(VTNDeviceHIDProcessProtocolPrivate* dd,
                                                         VTNDeviceHID* device, QObject* parent)
    : VTNDeviceHIDRWProtocol(dd, device, parent)
{
}

VTNDeviceHIDProcessProtocol::~VTNDeviceHIDProcessProtocol() = default;

void VTNDeviceHIDProcessProtocol::stop()
{
}
