#include "vtnsimhidbackend.h"

#include "vtnproducts.h"

#include <QAtomicInt>
#include <QMutexLocker>

// A controller as attached to one backend. Connections keep it alive and see
// when the controller is detached.
struct VTNSimHidAttachment
{
    explicit VTNSimHidAttachment(std::shared_ptr<VTNSimController> c)
        : controller(std::move(c))
    {
    }

    const std::shared_ptr<VTNSimController> controller;
    QAtomicInt attached{1};
};

namespace {

// Fails every transfer once closed, detached or cut off by an unplug that
// happened after opening. The touch-screen collection opens but carries no
// feature reports of the tool.
class VTNSimHidConnection : public VTNHidConnection
{
public:
    VTNSimHidConnection(std::shared_ptr<VTNSimHidAttachment> attachment, bool configuration)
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

    const std::shared_ptr<VTNSimHidAttachment> m_attachment;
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

VTNSimHidBackend::~VTNSimHidBackend()
{
    QMutexLocker lock(&m_mutex);
    for (const auto& attachment : qAsConst(m_attached))
        attachment->attached.storeRelease(0);
}

std::shared_ptr<VTNSimController> VTNSimHidBackend::addController(const VTNSimControllerConfig& config)
{
    auto controller = std::make_shared<VTNSimController>(config);
    return addController(controller) ? controller : nullptr;
}

bool VTNSimHidBackend::addController(const std::shared_ptr<VTNSimController>& controller)
{
    QMutexLocker lock(&m_mutex);
    if (!controller)
        return false;
    // The serial makes the interface paths; two alike would be one device.
    for (const auto& attachment : qAsConst(m_attached)) {
        if (attachment->controller->serialNumber().compare(controller->serialNumber(), Qt::CaseInsensitive) == 0)
            return false;
    }
    m_attached.append(std::make_shared<VTNSimHidAttachment>(controller));
    return true;
}

bool VTNSimHidBackend::removeController(const std::shared_ptr<VTNSimController>& controller)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_attached.size(); ++i) {
        if (m_attached.at(i)->controller == controller) {
            m_attached.takeAt(i)->attached.storeRelease(0);
            return true;
        }
    }
    return false;
}

QList<std::shared_ptr<VTNSimController>> VTNSimHidBackend::controllers() const
{
    QMutexLocker lock(&m_mutex);
    QList<std::shared_ptr<VTNSimController>> list;
    for (const auto& attachment : m_attached)
        list.append(attachment->controller);
    return list;
}

std::shared_ptr<VTNSimController> VTNSimHidBackend::controller(const QString& serialNumber) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& attachment : m_attached) {
        if (attachment->controller->serialNumber().compare(serialNumber, Qt::CaseInsensitive) == 0)
            return attachment->controller;
    }
    return nullptr;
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
    QMutexLocker lock(&m_mutex);
    QList<VTNHidInterfaceInfo> list;
    for (const auto& attachment : qAsConst(m_attached)) {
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
    QMutexLocker lock(&m_mutex);
    VTNHidOpenResult result;
    for (const auto& attachment : qAsConst(m_attached)) {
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
