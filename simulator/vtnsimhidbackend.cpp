#include "vtnsimhidbackend.h"

#include "vtnproducts.h"

#include <QAtomicInt>

namespace {

// Fails every transfer once closed, detached or cut off by an unplug that
// happened after opening. The touch-screen collection opens but carries no
// feature reports of the tool.
class VTNSimHidConnection : public VTNHidConnection
{
public:
    VTNSimHidConnection(std::shared_ptr<VTNSimAttachment> attachment, bool configuration)
        : m_attachment(std::move(attachment))
        , m_link(m_attachment->controller->linkGeneration())
        , m_configuration(configuration)
    {
    }

    bool setFeature(const std::uint8_t* data, std::size_t length) override
    {
        return usable() && m_attachment->controller->setFeature(data, length);
    }

    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        return usable() && m_attachment->controller->getFeature(data, length);
    }

    void close() override { m_closed.storeRelease(1); }

private:
    bool usable() const
    {
        return m_configuration && !m_closed.loadAcquire() && m_attachment->attached.loadAcquire()
            && m_attachment->controller->linkGeneration() == m_link;
    }

    const std::shared_ptr<VTNSimAttachment> m_attachment;
    const quint32 m_link;
    const bool m_configuration;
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

QString VTNSimHidBackend::interfacePath(const QString& serialNumber, Collection collection)
{
    return QStringLiteral("sim:hidraw/%1/%2").arg(serialNumber.toLower()).arg(int(collection));
}

QStringList VTNSimHidBackend::interfacePaths(const QString& serialNumber)
{
    return {interfacePath(serialNumber, TouchScreen), interfacePath(serialNumber, Configuration)};
}

QList<VTNHidInterfaceInfo> VTNSimHidBackend::enumerate()
{
    QList<VTNHidInterfaceInfo> list;
    for (const auto& attachment : m_attached.attachments()) {
        const VTNSimController& c = *attachment->controller;
        if (!c.isPlugged())
            continue;
        VTNHidInterfaceInfo info;
        info.vendorId = VTNProducts::vendorId();
        info.productId = quint16(c.productId());
        info.releaseNumber = c.firmwareRelease();
        info.serialNumber = c.serialNumber();
        info.usagePage = kUsagePage;
        for (const Collection collection : {TouchScreen, Configuration}) {
            info.path = interfacePath(c.serialNumber(), collection);
            info.usage = collection == TouchScreen ? kTouchScreenUsage : kConfigurationUsage;
            list.append(info);
        }
    }
    return list;
}

VTNHidOpenResult VTNSimHidBackend::open(const QString& path)
{
    VTNHidOpenResult result;
    for (const auto& attachment : m_attached.attachments()) {
        const VTNSimController& c = *attachment->controller;
        const QString serial = c.serialNumber();
        const bool configuration = path.compare(interfacePath(serial, Configuration), Qt::CaseInsensitive) == 0;
        if (!configuration && path.compare(interfacePath(serial, TouchScreen), Qt::CaseInsensitive) != 0)
            continue;
        if (!c.isPlugged())
            break;
        if (c.isOpenDenied()) {
            result.error = VTNHidOpenError::PermissionDenied;
            result.message = QStringLiteral("Permission denied");
            return result;
        }
        result.connection = std::make_unique<VTNSimHidConnection>(attachment, configuration);
        return result;
    }
    result.error = VTNHidOpenError::NotFound;
    result.message = QStringLiteral("No such device");
    return result;
}
