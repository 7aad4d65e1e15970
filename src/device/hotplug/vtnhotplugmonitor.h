#pragma once

#include <QObject>
#include <QString>

// Tells when device interfaces come and go. The paths are those the HID and
// USB back-ends enumerate (device nodes on Linux).
class VTNHotplugMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~VTNHotplugMonitor() override;

    // Starts listening on the GUI thread's event loop; false when the
    // system offers no notifications (enumeration still works).
    virtual bool start() = 0;
    virtual void stop() = 0;

signals:
    void interfaceArrived(const QString& path);
    void interfaceRemoved(const QString& path);
};
