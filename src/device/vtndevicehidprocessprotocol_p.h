/*
 * The private block of process protocols, adding nothing to the read/write one.
 */
#pragma once

#include "vtndevicehidrwprotocol_p.h"

class VTNDeviceHIDProcessProtocolPrivate : public VTNDeviceHIDRWProtocolPrivate
{
};
