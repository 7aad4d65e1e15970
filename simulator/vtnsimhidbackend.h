#pragma once

#include "hid/vtnhidtransport.h"
#include "vtnsimattachments.h"
#include "vtnsimcontroller.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>


// The HID seam over simulated controllers, shaped as Linux shows them: each
// plugged controller is one hidraw node ("/dev/hidrawN", the lowest number
// free when it arrived, so numbers come back after an unplug) that lists
// two top-level collections, as a real one does: the touch screen the
// operating system reads, and the configuration collection the tool looks
// for. Feature reports of the node reach the controller whichever
// collection led to it.
class VTNSimHidBackend : public VTNHidBackend
{
public:
    static constexpr quint16 kUsagePage = 0x0D;          // digitizers
    static constexpr quint16 kTouchScreenUsage = 0x04;
    static constexpr quint16 kConfigurationUsage = 0x00;

    VTNSimHidBackend();
    explicit VTNSimHidBackend(const QList<VTNSimControllerConfig>& configs);
    ~VTNSimHidBackend() override;

    // Attaches a controller; refused (null / false) when one with the same
    // serial is already attached.
    std::shared_ptr<VTNSimController> addController(const VTNSimControllerConfig& config);
    bool addController(const std::shared_ptr<VTNSimController>& controller);
    // Detaches it: it leaves the enumeration, its open connections fail and
    // its node number is free again.
    bool removeController(const std::shared_ptr<VTNSimController>& controller);
    QList<std::shared_ptr<VTNSimController>> controllers() const;
    std::shared_ptr<VTNSimController> controller(const QString& serialNumber) const;

    // "/dev/hidrawN" of an attached controller; empty otherwise.
    QString interfacePath(const QString& serialNumber) const;
    // The node's path in a list, as hot-plug announces it; empty when not
    // attached.
    QStringList interfacePaths(const QString& serialNumber) const;
    static QString nodePath(int node);

    QList<VTNHidInterfaceInfo> enumerate() override;
    VTNHidOpenResult open(const QString& path) override;

private:
    VTNSimAttachments m_attached;
};
