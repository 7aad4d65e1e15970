#pragma once

#include "vtnhotplugmonitor.h"

#include <memory>

struct udev;
struct udev_monitor;
class QSocketNotifier;

// Hot-plug through udev: hidraw nodes for controllers in normal operation,
// USB devices for controllers in their loader. Listens to udev's own events,
// which arrive after the rules have set the node's permissions.
class VTNUdevMonitor : public VTNHotplugMonitor
{
    Q_OBJECT

public:
    enum class Change { None, Arrived, Removed };

    explicit VTNUdevMonitor(QObject* parent = nullptr);
    ~VTNUdevMonitor() override;

    bool start() override;
    void stop() override;

    // What one udev event means to us: arrivals and removals of hidraw nodes
    // and of whole USB devices (not their interfaces), by device node.
    static Change classify(const QByteArray& action, const QByteArray& subsystem, const QByteArray& devtype,
                           const QByteArray& devnode);

private:
    void receive();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
