#include "vtndccontroller.h"

#include "vtndevice.h"
#include "vtndevicemanager.h"
#include "vtnlogging.h"
#include "vtntouchmodecontroller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace {

bool isSoftwareRendering()
{
    return QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}

} // namespace

VTNDcController::VTNDcController(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_WIN
    m_os = QSysInfo::productVersion() == QLatin1String("7") ? QStringLiteral("WV_WINDOWS7") : QStringLiteral("WINDOWS");
#endif
    emit osChanged();
    setStandby();
}

VTNDcController::~VTNDcController() = default;

VTNDeviceManager* VTNDcController::manager() const
{
    return m_manager;
}

void VTNDcController::setManager(VTNDeviceManager* manager)
{
    if (m_manager)
        disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    if (manager) {
        connect(manager, &VTNDeviceManager::deviceInserted, this, &VTNDcController::setDeviceStandby);
        // Enumeration validates every controller: let the window appear first.
        QTimer::singleShot(0, manager, &VTNDeviceManager::start);
    }
    emit managerChanged();
}

QString VTNDcController::os() const
{
    return m_os;
}

QWindow* VTNDcController::window() const
{
    return m_window;
}

void VTNDcController::setWindow(QWindow* window)
{
    if (auto* old = qobject_cast<QQuickWindow*>(m_window.data()))
        disconnect(old, &QQuickWindow::openglContextCreated, this, &VTNDcController::checkOpenglContext);
    m_window = window;
    if (auto* quick = qobject_cast<QQuickWindow*>(window))
        connect(quick, &QQuickWindow::openglContextCreated, this, &VTNDcController::checkOpenglContext);
    emit windowChanged();
}

bool VTNDcController::isWindows7() const
{
    return m_os == QLatin1String("WV_WINDOWS7");
}

void VTNDcController::setStandby()
{
    QSettings settings;
    m_standby = settings.value(QStringLiteral("window/standby"), true).toBool();
}

bool VTNDcController::standbyApplies() const
{
    return m_standby && m_os != QLatin1String("ANDROID");
}

void VTNDcController::setDeviceStandby(VTNDevice* device)
{
    if (!standbyApplies())
        return;
    VTNTouchModeController touchMode;
    touchMode.setDevice(device);
    if (touchMode.isActive() && touchMode.value() == VTNTouchModeController::Enabled)
        touchMode.setValue(VTNTouchModeController::SoftDisabled);
}

void VTNDcController::closing()
{
    if (!standbyApplies() || !m_manager)
        return;
    for (VTNDevice* device : m_manager->devices(VTNDevice::Hid)) {
        VTNTouchModeController touchMode;
        touchMode.setDevice(device);
        if (touchMode.isActive() && touchMode.value() == VTNTouchModeController::SoftDisabled)
            touchMode.setValue(VTNTouchModeController::Enabled);
    }
}

bool VTNDcController::hasDevicesTouchOff()
{
    if (!m_manager)
        return false;
    for (VTNDevice* device : m_manager->devices(VTNDevice::Hid)) {
        VTNTouchModeController touchMode;
        touchMode.setDevice(device);
        // A controller that did not answer is not known to be off.
        if (touchMode.isActive() && touchMode.value() == VTNTouchModeController::Disabled)
            return true;
    }
    return false;
}

void VTNDcController::checkOpenglContext(QOpenGLContext* context)
{
    if (isSoftwareRendering() || m_os == QLatin1String("ANDROID"))
        return;
    const QSurfaceFormat format = context ? context->format() : QSurfaceFormat();
    const bool sufficient = context && context->isValid()
                            && (format.majorVersion() > 2 || (format.majorVersion() == 2 && format.minorVersion() > 0));
    if (sufficient)
        return;
    qCDebug(lcDevice) << "OpenGL detected on your system does not meet the minimum requirements";
    if (m_softwareRestart) {
        m_softwareRestart();
        return;
    }
    // The new instance passes the single-instance check with -software.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("-software")});
    QCoreApplication::exit(0);
}

void VTNDcController::setSoftwareRestart(SoftwareRestart restart)
{
    m_softwareRestart = std::move(restart);
}

QString VTNDcController::expandFileName(const QString& fileName, const VTNDevice* device)
{
    QString name = fileName.isEmpty() ? QStringLiteral("%DATE%") : fileName;
    name.replace(QLatin1String("%DATE%"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh_mm_ss")));
    name.replace(QLatin1String("%SERIAL%"), device ? device->serialNumber() : QString());
    name.replace(QLatin1String("%PRODUCT%"), device ? device->productSTR() : QString());
    return name;
}

void VTNDcController::printWindow(const QString& path, const QString& fileName, VTNDevice* device)
{
    if (!m_window)
        return;
    const QDir directory(path.isEmpty() ? QDir::homePath() : path);
    if (!directory.exists())
        return;
    QImage image;
    if (auto* quick = qobject_cast<QQuickWindow*>(m_window.data()))
        image = quick->grabWindow();
    else if (QScreen* screen = m_window->screen())
        image = screen->grabWindow(m_window->winId()).toImage();
    const QString file = directory.absoluteFilePath(expandFileName(fileName, device) + QStringLiteral(".png"));
    if (image.isNull() || !image.save(file, "PNG")) {
        qCWarning(lcDevice) << "could not save the window picture" << file;
        return;
    }
    emit print(file);
}

void VTNDcController::printWindow(const QString& path, const QString& fileName)
{
    printWindow(path, fileName, nullptr);
}

void VTNDcController::printWindow(const QString& path)
{
    printWindow(path, QString(), nullptr);
}

void VTNDcController::printWindow()
{
    printWindow(QString(), QString(), nullptr);
}
