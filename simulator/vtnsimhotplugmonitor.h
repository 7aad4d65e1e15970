#pragma once

#include "hotplug/vtnhotplugmonitor.h"

// Hot-plug notifications of the simulated bus. Like the system's monitor it
// delivers only while started: what happens before start() or after stop()
// goes unnoticed.
class VTNSimHotplugMonitor : public VTNHotplugMonitor
{
    Q_OBJECT

public:
    using VTNHotplugMonitor::VTNHotplugMonitor;
    ~VTNSimHotplugMonitor() override;

    bool start() override;
    void stop() override;
    bool isActive() const { return m_active; }

    // The bus reports its changes here.
    void announceArrival(const QString& path);
    void announceRemoval(const QString& path);

private:
    bool m_active = false;
};
