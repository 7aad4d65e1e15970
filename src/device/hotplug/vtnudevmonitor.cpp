/*
 * Watches udev for hidraw nodes and whole USB devices. start() checks that the udev daemon runs,
 * builds a filtered netlink monitor and attaches a socket notifier to its descriptor. Each
 * activation makes receive() read one event, pass its fields through classify() and emit an
 * arrival or removal with the device node as path. stop() undoes start() and may follow a partial
 * start.
 */
#include "vtnudevmonitor.h"
#include "vtnlogging.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <libudev.h>

VTNUdevMonitor::VTNUdevMonitor(QObject* parent)
    : VTNHotplugMonitor(parent)
{
}

VTNUdevMonitor::~VTNUdevMonitor()
{
    stop();
}

VTNUdevMonitor::Change VTNUdevMonitor::classify(const QByteArray& action, const QByteArray& subsystem,
                                                const QByteArray& devtype, const QByteArray& devnode)
{
    if (devnode.isEmpty())
        return Change::None;
    // E.g. ("add", "hidraw", "", "/dev/hidraw3") gives Arrived, while a USB interface (devtype
    // usb_interface) or any action other than add and remove, such as change, gives None.
    const bool relevant = subsystem == "hidraw" || (subsystem == "usb" && devtype == "usb_device");
    if (!relevant)
        return Change::None;
    if (action == "add")
        return Change::Arrived;
    if (action == "remove")
        return Change::Removed;
    return Change::None;
}

bool VTNUdevMonitor::start()
{
    // A second start() while running succeeds without building a new monitor.
    if (m_monitor)
        return true;
    // The monitor hears what the udev daemon forwards, never the kernel
    // itself: without the daemon (a container, a minimal system) it would
    // stay silent, so the manager is better off enumerating.
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control"))) {
        qCDebug(lcHidBackend) << "no udev daemon runs";
        return false;
    }
    m_udev = udev_new();
    if (!m_udev)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // Any failed step, a null monitor included, goes through stop(), which frees whatever was
    // already created.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
        || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        // The manager warns once that it falls back to enumerating.
        qCDebug(lcHidBackend) << "udev monitor unavailable";
        stop();
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { receive(); });
    return true;
}

void VTNUdevMonitor::stop()
{
    // The notifier goes before the monitor whose descriptor it watches.
    m_notifier.reset();
    if (m_monitor) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    if (m_udev) {
        udev_unref(m_udev);
        m_udev = nullptr;
    }
}

void VTNUdevMonitor::receive()
{
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    // These strings belong to the udev device, so they are copied into QByteArrays before it is
    // unreferenced.
    const QByteArray action = udev_device_get_action(device);
    const QByteArray subsystem = udev_device_get_subsystem(device);
    const QByteArray devtype = udev_device_get_devtype(device);
    const QByteArray devnode = udev_device_get_devnode(device);
    udev_device_unref(device);

    const QString path = QString::fromLocal8Bit(devnode);
    switch (classify(action, subsystem, devtype, devnode)) {
    case Change::Arrived:
        emit interfaceArrived(path);
        break;
    case Change::Removed:
        emit interfaceRemoved(path);
        break;
    case Change::None:
        break;
    }
}
