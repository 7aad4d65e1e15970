/*
 * Simulates a hot-plug monitor for the simulated bus: start() always succeeds and sets the active
 * flag, stop() clears it, and each announce call turns a path into a signal only while the flag is
 * set.
 */
#include "vtnsimhotplugmonitor.h"

VTNSimHotplugMonitor::~VTNSimHotplugMonitor() = default;

bool VTNSimHotplugMonitor::start()
{
    m_active = true;
    return true;
}

void VTNSimHotplugMonitor::stop()
{
    m_active = false;
}

void VTNSimHotplugMonitor::announceArrival(const QString& path)
{
    if (m_active)
        emit interfaceArrived(path);
}

void VTNSimHotplugMonitor::announceRemoval(const QString& path)
{
    if (m_active)
        emit interfaceRemoved(path);
}
