/*
 * Presents the attached simulated controllers as hidraw nodes. The attachment list holds each
 * controller with its node number and attached flag. enumerate lists each plugged controller
 * twice, once per collection usage. open hands out a VTNSimHidConnection that passes feature
 * reports to the controller. Before every transfer the connection checks its own close flag, the
 * attachment's flag and the controller's link generation against the one it read on opening.
 */
#include "vtnsimhidbackend.h"

#include "vtnproducts.h"

#include <QAtomicInt>

namespace {

// Fails every transfer once closed, detached or cut off by an unplug that
// happened after opening.
class VTNSimHidConnection : public VTNHidConnection
{
public:
    explicit VTNSimHidConnection(std::shared_ptr<VTNSimAttachment> attachment)
        : m_attachment(std::move(attachment))
        , m_link(m_attachment->controller->linkGeneration())
    {
    }

    bool setFeature(const std::uint8_t* data, std::size_t length) override
    {
        // A failed check returns false without reaching the controller, just as a failed transfer
        // would.
        return usable() && m_attachment->controller->setFeature(data, length);
    }

    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        return usable() && m_attachment->controller->getFeature(data, length);
    }

    // Closing only sets the flag; the connection keeps its attachment and controller referenced
    // until it is destroyed.
    void close() override { m_closed.storeRelease(1); }

private:
    bool usable() const
    {
        // The generation must equal the one read at construction. Any change since then makes
        // every later transfer fail, even after the controller is plugged again.
        return !m_closed.loadAcquire() && m_attachment->attached.loadAcquire()
            && m_attachment->controller->linkGeneration() == m_link;
    }

    const std::shared_ptr<VTNSimAttachment> m_attachment;
    const quint32 m_link;
    QAtomicInt m_closed{0};
};

} // namespace

VTNSimHidBackend::VTNSimHidBackend() = default;

VTNSimHidBackend::VTNSimHidBackend(const QList<VTNSimControllerConfig>& configs)
{
    for (const VTNSimControllerConfig& config : configs)
        addController(config);
}

VTNSimHidBackend::~VTNSimHidBackend() = default;

std::shared_ptr<VTNSimController> VTNSimHidBackend::addController(const VTNSimControllerConfig& config)
{
    auto controller = std::make_shared<VTNSimController>(config);
    // The controller is created before the serial check, so a refused add drops it and returns
    // null.
    return addController(controller) ? controller : nullptr;
}

bool VTNSimHidBackend::addController(const std::shared_ptr<VTNSimController>& controller)
{
    return m_attached.add(controller);
}

bool VTNSimHidBackend::removeController(const std::shared_ptr<VTNSimController>& controller)
{
    return m_attached.remove(controller);
}

QList<std::shared_ptr<VTNSimController>> VTNSimHidBackend::controllers() const
{
    return m_attached.controllers();
}

std::shared_ptr<VTNSimController> VTNSimHidBackend::controller(const QString& serialNumber) const
{
    return m_attached.controller(serialNumber);
}

QString VTNSimHidBackend::nodePath(int node)
{
    // Node numbers map directly: node 0 is "/dev/hidraw0".
    return QStringLiteral("/dev/hidraw%1").arg(node);
}

QString VTNSimHidBackend::interfacePath(const QString& serialNumber) const
{
    for (const auto& attachment : m_attached.attachments()) {
        // Serials are compared without case. An attached but unplugged controller still gets a
        // path here, though enumerate skips it.
        if (attachment->controller->serialNumber().compare(serialNumber, Qt::CaseInsensitive) == 0)
            return nodePath(attachment->node);
    }
    return QString();
}

QStringList VTNSimHidBackend::interfacePaths(const QString& serialNumber) const
{
    const QString path = interfacePath(serialNumber);
    return path.isEmpty() ? QStringList() : QStringList{path};
}

QList<VTNHidInterfaceInfo> VTNSimHidBackend::enumerate()
{
    QList<VTNHidInterfaceInfo> list;
    for (const auto& attachment : m_attached.attachments()) {
        const VTNSimController& c = *attachment->controller;
        if (!c.isPlugged())
            continue;
        VTNHidInterfaceInfo info;
        info.path = nodePath(attachment->node);
        info.vendorId = VTNProducts::vendorId();
        info.productId = quint16(c.productId());
        info.releaseNumber = c.firmwareRelease();
        info.serialNumber = c.serialNumber();
        info.usagePage = kUsagePage;
        // Both entries carry the same path and differ only in usage, so a plugged controller
        // appears twice in the list.
        for (const quint16 usage : {kTouchScreenUsage, kConfigurationUsage}) {
            info.usage = usage;
            list.append(info);
        }
    }
    return list;
}

VTNHidOpenResult VTNSimHidBackend::open(const QString& path)
{
    VTNHidOpenResult result;
    for (const auto& attachment : m_attached.attachments()) {
        if (path.compare(nodePath(attachment->node), Qt::CaseInsensitive) != 0)
            continue;
        const VTNSimController& c = *attachment->controller;
        // A matching node whose controller is unplugged ends the search and reports NotFound, just
        // as an unknown path does.
        if (!c.isPlugged())
            break;
        // Permission is checked only after the plug state, so an unplugged controller reports
        // NotFound even when opens are denied.
        if (c.isOpenDenied()) {
            result.error = VTNHidOpenError::PermissionDenied;
            result.message = QStringLiteral("Permission denied");
            return result;
        }
        result.connection = std::make_unique<VTNSimHidConnection>(attachment);
        return result;
    }
    result.error = VTNHidOpenError::NotFound;
    result.message = QStringLiteral("No such device");
    return result;
}
