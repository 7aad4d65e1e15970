#pragma once

#include "hid/vtnhidtransport.h"
#include "vtnsimattachments.h"
#include "vtnsimcontroller.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>


// The HID seam over simulated controllers. Each plugged controller shows two
// top-level collections, as a real one does: the touch screen the operating
// system reads, and the configuration collection whose feature reports carry
// the text channel. Only the latter is of use to the tool.
class VTNSimHidBackend : public VTNHidBackend
{
public:
    static constexpr quint16 kUsagePage = 0x0D;          // digitizers
    static constexpr quint16 kTouchScreenUsage = 0x04;
    static constexpr quint16 kConfigurationUsage = 0x00;
    enum Collection { TouchScreen = 0, Configuration = 1 };

    VTNSimHidBackend();
    explicit VTNSimHidBackend(const QList<VTNSimControllerConfig>& configs);
    ~VTNSimHidBackend() override;

    // Attaches a controller; refused (null / false) when one with the same
    // serial is already attached.
    std::shared_ptr<VTNSimController> addController(const VTNSimControllerConfig& config);
    bool addController(const std::shared_ptr<VTNSimController>& controller);
    // Detaches it: it leaves the enumeration and its open connections fail.
    bool removeController(const std::shared_ptr<VTNSimController>& controller);
    QList<std::shared_ptr<VTNSimController>> controllers() const;
    std::shared_ptr<VTNSimController> controller(const QString& serialNumber) const;

    // "sim:hidraw/<serial in lower case>/<collection>".
    static QString interfacePath(const QString& serialNumber, Collection collection);
    // Both collections' paths, in enumeration order.
    static QStringList interfacePaths(const QString& serialNumber);

    QList<VTNHidInterfaceInfo> enumerate() override;
    VTNHidOpenResult open(const QString& path) override;

private:
    VTNSimAttachments m_attached;
};
