/*
 * Sets the OS tag, reads the stand-by switch and, once a device manager is assigned, parks each
 * inserted controller in touch stand-by and starts enumeration on a later event-loop turn.
 * closing() gives the parked controllers their touches back. For a Qt Quick window it checks the
 * OpenGL context and restarts in software rendering when the version is too low. Snapshots go
 * through printWindow(). A request made before the first frame is stored in m_pendingPrint and
 * carried out by windowDrawn(), or dropped by m_printTimeout, so these three share that state.
 */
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

// Compares the scene graph backend's name. With the software backend no OpenGL context is used, so
// the version check below is skipped.
bool isSoftwareRendering()
{
    return QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}

} // namespace

VTNDcController::VTNDcController(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_WIN
    // Only Windows sets a tag here. On other platforms m_os keeps its initial value.
    m_os = QSysInfo::productVersion() == QLatin1String("7") ? QStringLiteral("WV_WINDOWS7") : QStringLiteral("WINDOWS");
#endif
    emit osChanged();
    // Unset in QSettings counts as true, so stand-by applies until the user turns it off.
    setStandby();
}

VTNDcController::~VTNDcController() = default;

VTNDeviceManager* VTNDcController::manager() const
{
    return m_manager;
}

void VTNDcController::setManager(VTNDeviceManager* manager)
{
    // Drops every connection from the previous manager, so its deviceInserted no longer parks
    // devices.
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
    // Only the two signals connected below are removed from the old window; other connections
    // stay.
    if (auto* old = qobject_cast<QQuickWindow*>(m_window.data())) {
        disconnect(old, &QQuickWindow::openglContextCreated, this, &VTNDcController::checkOpenglContext);
        disconnect(old, &QQuickWindow::frameSwapped, this, &VTNDcController::windowDrawn);
    }
    m_window = window;
    // The new window has not reported a frame yet, so windowReady() must learn this again from
    // frameSwapped.
    m_drawn = false;
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
        connect(quick, &QQuickWindow::openglContextCreated, this, &VTNDcController::checkOpenglContext);
        // Emitted on the render thread.
        connect(quick, &QQuickWindow::frameSwapped, this, &VTNDcController::windowDrawn, Qt::QueuedConnection);
    }
    emit windowChanged();
}

bool VTNDcController::windowReady() const
{
    auto* quick = qobject_cast<QQuickWindow*>(m_window.data());
    // A plain QWindow has no scene graph, so being exposed is enough.
    if (!quick)
        return m_window && m_window->isExposed();
    // Grabbing a window whose scene graph has not drawn yet crashes.
    return quick->isExposed() && (m_drawn || quick->isSceneGraphInitialized());
}

void VTNDcController::windowDrawn()
{
    m_drawn = true;
    if (!m_pendingPrint || !windowReady())
        return;
    // The request is taken out before printing. If the window turns unready again, printWindow can
    // store a fresh request without losing this one. The device is held through a QPointer, so a
    // device deleted meanwhile arrives as null and its placeholders expand to nothing.
    const std::unique_ptr<PendingPrint> pending = std::move(m_pendingPrint);
    if (m_printTimeout)
        m_printTimeout->stop();
    printWindow(pending->path, pending->fileName, pending->device);
}

void VTNDcController::failPrint(const QString& reason)
{
    qCWarning(lcDevice) << "window picture not saved:" << reason;
    emit printFailed(reason);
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

// The temporary touch-mode controller loads while being bound, so isActive() tells whether the
// device answered. Only Enabled becomes SoftDisabled; a device already Disabled by the user is
// left alone.
void VTNDcController::setDeviceStandby(VTNDevice* device)
{
    if (!standbyApplies())
        return;
    VTNTouchModeController touchMode;
    touchMode.setDevice(device);
    if (touchMode.isActive() && touchMode.value() == VTNTouchModeController::Enabled)
        touchMode.setStandbyValue(VTNTouchModeController::SoftDisabled);
}

void VTNDcController::closing()
{
    if (!standbyApplies() || !m_manager)
        return;
    // Undoes setDeviceStandby for every HID device: only SoftDisabled goes back to Enabled, so a
    // user's Disabled stays.
    for (VTNDevice* device : m_manager->devices(VTNDevice::Hid)) {
        VTNTouchModeController touchMode;
        touchMode.setDevice(device);
        if (touchMode.isActive() && touchMode.value() == VTNTouchModeController::SoftDisabled)
            touchMode.setStandbyValue(VTNTouchModeController::Enabled);
    }
}

bool VTNDcController::hasDevicesTouchOff()
{
    if (!m_manager)
        return false;
    // SoftDisabled is not counted, so controllers parked by stand-by do not report their touches
    // as off.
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
    // A null or invalid context is insufficient. The version must be above 2.0: for example 2.0
    // fails, while 2.1 and 3.0 pass.
    const QSurfaceFormat format = context ? context->format() : QSurfaceFormat();
    const bool sufficient = context && context->isValid()
                            && (format.majorVersion() > 2 || (format.majorVersion() == 2 && format.minorVersion() > 0));
    if (sufficient)
        return;
    qCDebug(lcDevice) << "OpenGL detected on your system does not meet the minimum requirements";
    // When a restart hook is installed, it replaces the detached relaunch and exit below.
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
    // An empty name becomes the date stamp alone. Example: "scan_%SERIAL%" for a device with
    // serial S1 gives "scan_S1". With a null device, %SERIAL% and %PRODUCT% are removed.
    QString name = fileName.isEmpty() ? QStringLiteral("%DATE%") : fileName;
    name.replace(QLatin1String("%DATE%"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh_mm_ss")));
    name.replace(QLatin1String("%SERIAL%"), device ? device->serialNumber() : QString());
    name.replace(QLatin1String("%PRODUCT%"), device ? device->productSTR() : QString());
    return name;
}

void VTNDcController::printWindow(const QString& path, const QString& fileName, VTNDevice* device)
{
    if (!m_window) {
        failPrint(QStringLiteral("There is no window to save."));
        return;
    }
    // The folder is checked before waiting for the window, so a bad folder fails at once. When a
    // stored request is carried out later, the folder is checked again.
    const QDir directory(path.isEmpty() ? QDir::homePath() : path);
    if (!directory.exists()) {
        failPrint(QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(directory.path())));
        return;
    }
    // Grabbing before the scene graph is ready is avoided. The request waits for windowDrawn() or
    // the timeout instead.
    if (!windowReady()) {
        // The latest request wins; it is carried out after the first frame.
        m_pendingPrint.reset(new PendingPrint{path, fileName, device});
        // Asks for a frame, so frameSwapped follows even when nothing else changes.
        if (auto* quick = qobject_cast<QQuickWindow*>(m_window.data()))
            quick->update();
        // The timer is created once and restarted for each waiting request, so the latest request
        // gets the full kPrintWaitMs. The timeout fails only if a request is still stored.
        if (!m_printTimeout) {
            m_printTimeout = new QTimer(this);
            m_printTimeout->setSingleShot(true);
            connect(m_printTimeout, &QTimer::timeout, this, [this] {
                if (m_pendingPrint) {
                    m_pendingPrint.reset();
                    failPrint(QStringLiteral("The window was not shown on the screen."));
                }
            });
        }
        m_printTimeout->start(kPrintWaitMs);
        return;
    }
    QImage image;
    // A Qt Quick window renders its own image. Any other window is copied from its screen by
    // window id.
    if (auto* quick = qobject_cast<QQuickWindow*>(m_window.data()))
        image = quick->grabWindow();
    else if (QScreen* screen = m_window->screen())
        image = screen->grabWindow(m_window->winId()).toImage();
    // ".png" is always appended, whatever extension fileName already has.
    const QString file = directory.absoluteFilePath(expandFileName(fileName, device) + QStringLiteral(".png"));
    if (image.isNull()) {
        failPrint(QStringLiteral("The window could not be captured."));
        return;
    }
    if (!image.save(file, "PNG")) {
        failPrint(QStringLiteral("%1 could not be written.").arg(QDir::toNativeSeparators(file)));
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
    // With no arguments, the snapshot goes to the home directory under the date-stamp name.
    printWindow(QString(), QString(), nullptr);
}
