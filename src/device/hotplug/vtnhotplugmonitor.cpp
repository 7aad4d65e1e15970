/*
 * Out-of-line destructor for the abstract hot-plug monitor.
 */
#include "vtnhotplugmonitor.h"

VTNHotplugMonitor::~VTNHotplugMonitor() = default;
