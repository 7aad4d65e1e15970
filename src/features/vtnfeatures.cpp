#include "vtnfeatures.h"

#include "vtndevicehidrwprotocol.h"

void VTNFeatures::registerAll()
{
}
