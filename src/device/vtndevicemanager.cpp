/*
 * Finds touch controllers on the HID and USB buses, opens and validates them, and publishes them
 * as devices, announced through deviceInserted and deviceRemoved. Changes come from a hot-plug
 * monitor; when no monitor starts, the backend re-enumerates every two seconds, and arrivals not
 * yet listed by an enumeration are retried briefly. A HID controller that fails validation is
 * retried after growing waits, then left alone until its path disappears. A serial that reappears
 * in the other mode replaces the earlier entry, and permission problems are kept per path and
 * announced once per message.
 */
#include "vtndevicemanager.h"
#include "vtndevicemanager_p.h"

#include "hid/vtnhidtransport.h"
#include "hotplug/vtnhotplugmonitor.h"
#include "usb/vtnusbtransport.h"
#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtnclock.h"
#include "vtndeviceplatform.h"
#include "vtnlogging.h"
#include "vtnproducts.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace {

// Set by the first manager constructed and cleared only by that manager's destructor.
VTNDeviceManager* s_instance = nullptr;

// Interface 0 of a controller in its loader: application-specific class,
// DFU subclass, DFU-mode protocol.
constexpr quint8 kDfuClass = 0xFE;
constexpr quint8 kDfuSubClass = 0x01;
constexpr quint8 kDfuModeProtocol = 0x02;

// A controller failing validation is restarted and tried again after these
// waits; the try after the last wait is the last one, without a restart.
constexpr int kValidationRetryDelays[] = {2000, 10000};
// Two delays give three attempts: the first failure waits 2000 ms, the second waits 10000 ms, and
// the third gives up.
constexpr int kValidationAttempts = int(std::size(kValidationRetryDelays)) + 1;

// Without hot-plug notifications the buses are enumerated this often.
constexpr int kPollIntervalMs = 2000;

// An arrival not listed by the enumerations yet is looked for again this
// often, this many times (about a second in all).
constexpr int kUnlistedRetryMs = 50;
constexpr int kUnlistedRetries = 20;

// Only interface 0, alternate setting 0, counts as the loader's DFU interface.
bool isDfuModeInterface(const VTNUsbDeviceInfo& info)
{
    return std::any_of(info.interfaces.begin(), info.interfaces.end(), [](const VTNUsbInterfaceInfo& i) {
        return i.number == 0 && i.alternateSetting == 0 && i.interfaceClass == kDfuClass
               && i.interfaceSubClass == kDfuSubClass && i.interfaceProtocol == kDfuModeProtocol;
    });
}

QString udevRulePath()
{
    // The rule location comes from a build-time directory and is only quoted in permission
    // messages.
    return QStringLiteral(VTN_UDEV_RULES_DIR "/70-vortane-lintra.rules");
}

} // namespace

// --- VTNDeviceManagerPrivate -------------------------------------------------

VTNDeviceManagerPrivate::VTNDeviceManagerPrivate(VTNDeviceManager* q, bool hotPlug)
    : q_ptr(q)
    , hotPlug(hotPlug)
{
}

VTNDeviceManagerPrivate::~VTNDeviceManagerPrivate() = default;

// The base class enumerates nothing: start only marks it started and announces it.
void VTNDeviceManagerPrivate::shutdown()
{
}

void VTNDeviceManagerPrivate::start()
{
    started = true;
    emit q_ptr->started();
}

// --- VTNDeviceManagerBackend -------------------------------------------------

VTNDeviceManagerBackend::VTNDeviceManagerBackend(VTNDeviceManager* q, bool hotPlug,
                                                 std::shared_ptr<VTNDevicePlatform> platform)
    : VTNDeviceManagerPrivate(q, hotPlug)
    , m_platform(platform ? std::move(platform) : VTNDevicePlatform::createSystem())
{
    // A backend is valid from construction. The platform falls back to the system one when none is
    // given.
    valid = true;
}

VTNDeviceManagerBackend::~VTNDeviceManagerBackend()
{
    shutdown();
}

void VTNDeviceManagerBackend::shutdown()
{
    // The monitor is stopped and disconnected, and the timers are dropped, so no callback reaches
    // a half-destroyed manager. Both destructors call this; the second call finds no monitoring,
    // no timers and no devices.
    if (m_monitoring) {
        VTNHotplugMonitor* monitor = m_platform->hotplug();
        monitor->stop();
        disconnect(monitor, nullptr, this, nullptr);
        m_monitoring = false;
    }
    m_pollTimer.reset();
    m_retryTimer.reset();
    // closeAndRemoveDevice removes entries from devices, so the loop runs over a copy.
    const QList<VTNDevice*> published = devices;
    for (VTNDevice* device : published)
        closeAndRemoveDevice(device);
}

void VTNDeviceManagerBackend::start()
{
    if (started || !valid)
        return;
    if (hotPlug) {
        if (!QCoreApplication::instance())
            qFatal("Cannot create a VTNDeviceManager without QApplication");
        if (VTNHotplugMonitor* monitor = m_platform->hotplug()) {
            connect(monitor, &VTNHotplugMonitor::interfaceArrived, this, &VTNDeviceManagerBackend::interfaceArrived);
            connect(monitor, &VTNHotplugMonitor::interfaceRemoved, this, &VTNDeviceManagerBackend::interfaceRemoved);
            m_monitoring = monitor->start();
            // A monitor that fails to start is disconnected, and polling takes over.
            if (!m_monitoring)
                disconnect(monitor, nullptr, this, nullptr);
        }
        if (!m_monitoring) {
            qCWarning(lcDevice).noquote() << QStringLiteral(
                "No hot-plug notifications: looking for controllers every %1 ms instead").arg(kPollIntervalMs);
            m_pollTimer = m_platform->clock()->createTimer();
            // The poll timer rearms itself after each pass.
            m_pollTimer->setCallback([this] {
                pollForChanges();
                m_pollTimer->start(kPollIntervalMs);
            });
            m_pollTimer->start(kPollIntervalMs);
        }
    }
    // The first enumeration runs in both modes, before started is set and the signal emitted.
    enumerateHidDevices();
    enumerateUsbDevices();
    started = true;
    emit q_ptr->started();
}

void VTNDeviceManagerBackend::pollingNewDevices()
{
    enumerateHidDevices();
    enumerateUsbDevices();
}

void VTNDeviceManagerBackend::pollForChanges()
{
    const QList<VTNHidInterfaceInfo> hid = m_platform->hid().enumerate();
    const QList<VTNUsbDeviceInfo> usb = m_platform->usb().enumerate();
    // Paths are compared lower-cased, the same form used when devices and problems are stored.
    QSet<QString> present;
    for (const VTNHidInterfaceInfo& info : hid)
        present.insert(info.path.toLower());
    for (const VTNUsbDeviceInfo& info : usb)
        present.insert(info.path.toLower());

    const QList<VTNDevice*> published = devices;
    for (VTNDevice* device : published) {
        // A vanished device goes through interfaceRemoved, the same route as a hot-plug removal.
        if (!present.contains(device->path()))
            interfaceRemoved(device->path());
    }
    // keys() returns a copy, so removing entries inside the loop is harmless.
    for (const QString& path : accessProblems.keys()) {
        if (!present.contains(path))
            accessProblems.remove(path);
    }
    // Paths are collected first because forgetGivenUp erases from m_validationFailures, which the
    // loop is iterating.
    QStringList givenUp;
    for (const auto& entry : m_validationFailures) {
        if (entry.second.gaveUp && !present.contains(entry.second.path))
            givenUp << entry.second.path;
    }
    for (const QString& path : givenUp)
        forgetGivenUp(path);

    for (const VTNHidInterfaceInfo& info : hid)
        openHidInterface(info);
    for (const VTNUsbDeviceInfo& info : usb)
        openUsbDevice(info);
}

void VTNDeviceManagerBackend::enumerateHidDevices()
{
    for (const VTNHidInterfaceInfo& info : m_platform->hid().enumerate())
        openHidInterface(info);
}

void VTNDeviceManagerBackend::enumerateUsbDevices()
{
    for (const VTNUsbDeviceInfo& info : m_platform->usb().enumerate())
        openUsbDevice(info);
}

void VTNDeviceManagerBackend::openDevicePath(const QString& path)
{
    if (!openListedPath(path))
        awaitListing(path);
}

// Matching ignores case. A HID match ends the search, and the USB enumeration is done only when no
// HID interface has the path.
bool VTNDeviceManagerBackend::openListedPath(const QString& path)
{
    bool found = false;
    for (const VTNHidInterfaceInfo& info : m_platform->hid().enumerate()) {
        if (info.path.compare(path, Qt::CaseInsensitive) == 0) {
            found = true;
            openHidInterface(info);
        }
    }
    if (found)
        return true;
    for (const VTNUsbDeviceInfo& info : m_platform->usb().enumerate()) {
        if (info.path.compare(path, Qt::CaseInsensitive) == 0) {
            found = true;
            openUsbDevice(info);
        }
    }
    return found;
}

void VTNDeviceManagerBackend::awaitListing(const QString& path)
{
    // A repeated arrival resets the count to 20. All waiting paths share one timer, so the whole
    // wait is 20 × 50 ms, about a second.
    m_unlisted[path.toLower()] = kUnlistedRetries;
    if (!m_unlistedTimer) {
        m_unlistedTimer = m_platform->clock()->createTimer();
        m_unlistedTimer->setCallback([this] { retryUnlisted(); });
    }
    if (!m_unlistedTimer->isActive())
        m_unlistedTimer->start(kUnlistedRetryMs);
}

void VTNDeviceManagerBackend::retryUnlisted()
{
    // Opening may emit signals whose receivers change the list: go by a copy.
    QStringList paths;
    for (const auto& entry : m_unlisted)
        paths << entry.first;
    for (const QString& path : paths) {
        const auto it = m_unlisted.find(path);
        if (it == m_unlisted.end())
            continue;
        if (openListedPath(path)) {
            // The entry is erased by key because opening may have changed the map and invalidated
            // `it`.
            m_unlisted.erase(path);
        } else if (--it->second <= 0) {
            qCDebug(lcDevice) << "an interface arrived at" << path << "but no enumeration lists it";
            m_unlisted.erase(it);
        }
    }
    // The timer is rearmed only while some path is still waiting.
    if (!m_unlisted.empty())
        m_unlistedTimer->start(kUnlistedRetryMs);
}

VTNDevice* VTNDeviceManagerBackend::takeOverSerial(const QString& serialNumber, VTNDevice::Mode mode)
{
    // A device with the same serial in the same mode is returned for reuse. One in the other mode
    // is removed and null is returned, so the caller creates a new device.
    VTNDevice* existing = q_ptr->findDeviceBySerial(serialNumber);
    if (existing && existing->mode() != mode) {
        qCDebug(lcDevice) << (mode == VTNDevice::Hid ? "Something wrong? Device type changed to HID!"
                                                     : "Something wrong? Device type changed to DFU!");
        removeDevice(existing);
        return nullptr;
    }
    return existing;
}

void VTNDeviceManagerBackend::openHidInterface(const VTNHidInterfaceInfo& info)
{
    if (!VTNDeviceOpener::acceptsHidInterface(info))
        return;
    const QString path = info.path.toLower();
    VTNDevice* existing = takeOverSerial(info.serialNumber, VTNDevice::Hid);
    if (existing && existing->path() == path)
        return; // already published: enumeration again keeps the open interface
    // Only new controllers face the retry wait or the given-up state; a controller already
    // published skips this check.
    if (!existing && !mayValidate(info.serialNumber))
        return;

    VTNHidOpenResult failure;
    std::unique_ptr<VTNDeviceHID> opened =
        VTNDeviceOpener::openHid(m_platform->hid(), info, &failure, m_platform->clock());
    if (!opened) {
        // Permission problems become user-visible messages; other open errors are only logged at
        // debug level.
        if (failure.error == VTNHidOpenError::PermissionDenied)
            reportAccessDenied(path, QStringLiteral("touch controller %1").arg(info.serialNumber));
        else
            qCDebug(lcDevice) << "cannot open" << path << failure.message;
        return;
    }
    accessProblems.remove(path);

    if (existing) {
        // The same controller at a new interface path (its removal never
        // came): take over the new interface. It has restarted, so nothing
        // read from it before is known any more.
        auto* d = static_cast<VTNDeviceHIDPrivate*>(existing->d_func());
        // Only the handle is taken from the new object; the rest of it is destroyed when `opened`
        // goes out of scope.
        d->takeOverInterface(std::move(opened->d_func()->handle), path,
                             VTNDeviceOpener::versionText(info.releaseNumber));
        return;
    }
    // The last attempt validates without a restart. With two earlier failures, 2 + 1 >= 3 makes
    // this the last attempt.
    opened->d_func()->resetWhenUnusable = !isLastValidation(info.serialNumber);
    QString unusable;
    // addDevice takes ownership and deletes the device when validation fails. Success clears the
    // serial's failure record.
    if (addDevice(opened.release(), &unusable))
        m_validationFailures.erase(info.serialNumber);
    else
        validationFailed(info.serialNumber, path, unusable);
}

bool VTNDeviceManagerBackend::mayValidate(const QString& serialNumber) const
{
    const auto it = m_validationFailures.find(serialNumber);
    if (it == m_validationFailures.end())
        return true;
    // A given-up serial is never tried again here; any other waits until retryAt.
    return !it->second.gaveUp && m_platform->clock()->msecsSinceEpoch() >= it->second.retryAt;
}

bool VTNDeviceManagerBackend::isLastValidation(const QString& serialNumber) const
{
    const auto it = m_validationFailures.find(serialNumber);
    return it != m_validationFailures.end() && it->second.count + 1 >= kValidationAttempts;
}

void VTNDeviceManagerBackend::validationFailed(const QString& serialNumber, const QString& path,
                                               const QString& reason)
{
    // operator[] creates the record at the first failure, so count goes from 0 to 1 and retryAt
    // becomes now + 2000.
    ValidationFailures& failures = m_validationFailures[serialNumber];
    ++failures.count;
    failures.path = path;
    if (failures.count < kValidationAttempts) {
        // Restarted by the validation; tried again when it is back, but not before the wait.
        failures.retryAt = m_platform->clock()->msecsSinceEpoch() + kValidationRetryDelays[failures.count - 1];
        scheduleValidationRetry();
        return;
    }
    // The record stays until its path disappears; forgetGivenUp then drops it, so plugging the
    // controller in again starts over.
    failures.gaveUp = true;
    const QString message = QStringLiteral("The touch controller %1 at %2 could not be validated (%3). It was "
                                           "tried %4 times and is left alone now; unplug it and plug it in "
                                           "again to try once more.")
                                .arg(serialNumber, path, reason)
                                .arg(failures.count);
    qCWarning(lcDevice).noquote() << message;
    emit q_ptr->validationFailed(serialNumber, path, message);
}

void VTNDeviceManagerBackend::scheduleValidationRetry()
{
    // One timer serves every waiting serial and is set to the earliest future retryAt. For
    // example, with retries due in 2000 ms and 10000 ms it fires after 2000 ms, then reschedules
    // for the other.
    const qint64 now = m_platform->clock()->msecsSinceEpoch();
    qint64 next = -1;
    for (const auto& entry : m_validationFailures) {
        const ValidationFailures& failures = entry.second;
        // Given-up entries and times already passed do not set the timer.
        if (!failures.gaveUp && failures.retryAt > now && (next < 0 || failures.retryAt < next))
            next = failures.retryAt;
    }
    if (next < 0)
        return;
    if (!m_retryTimer) {
        m_retryTimer = m_platform->clock()->createTimer();
        m_retryTimer->setCallback([this] {
            // The restarted controller may have come back during the wait.
            enumerateHidDevices();
            // Enumeration retries the serials now due. Rescheduling then picks the next one still
            // waiting.
            scheduleValidationRetry();
        });
    }
    m_retryTimer->start(int(next - now));
}

void VTNDeviceManagerBackend::forgetGivenUp(const QString& path)
{
    for (auto it = m_validationFailures.begin(); it != m_validationFailures.end();) {
        // Only given-up records at that path are dropped; records still waiting for a retry are
        // kept.
        if (it->second.gaveUp && it->second.path == path)
            it = m_validationFailures.erase(it);
        else
            ++it;
    }
}

void VTNDeviceManagerBackend::openUsbDevice(const VTNUsbDeviceInfo& info)
{
    // Only this vendor's loader products whose interface 0 is in DFU mode go on.
    if (info.vendorId != VTNProducts::vendorId() || !isDfuProduct(info.productId) || !isDfuModeInterface(info))
        return;
    const QString path = info.path.toLower();
    // A published loader is not opened again at every enumeration: a
    // download may be talking to it.
    if (VTNDevice* published = q_ptr->findDeviceByPath(path); published && published->mode() == VTNDevice::Dfu)
        return;

    VTNUsbOpenResult opened = m_platform->usb().open(info.path);
    if (!opened.connection) {
        if (opened.error == VTNUsbOpenError::PermissionDenied)
            reportAccessDenied(path, QStringLiteral("touch controller in firmware-update mode"));
        else
            qCDebug(lcDevice) << "cannot open" << path << opened.message;
        return;
    }
    // A loader keeps no open interface: the download opens it again.
    const QString serialNumber = opened.connection->stringDescriptor(info.serialNumberIndex);
    // The serial is read before the connection is closed.
    opened.connection->close();
    accessProblems.remove(path);
    // Without a serial the loader cannot be told from any other; the
    // firmware update looks for its controller by serial.
    if (serialNumber.trimmed().isEmpty()) {
        qCDebug(lcDevice) << "loader at" << path << "gives no serial number; ignored";
        return;
    }

    // The same loader seen again under its serial is updated in place: it gets a new path and
    // version, with no new device and no signal.
    if (VTNDevice* existing = takeOverSerial(serialNumber, VTNDevice::Dfu)) {
        VTNDevicePrivate* d = existing->d_func();
        d->path = path;
        d->version = VTNDeviceOpener::versionText(info.releaseNumber);
        return;
    }
    std::unique_ptr<VTNDeviceDFU> loader = VTNDeviceOpener::createDfu(path, serialNumber, info.productId,
                                                                      info.releaseNumber);
    // The loader receives the USB access and clock it needs to reopen itself later.
    loader->setUsbAccess(&m_platform->usb(), m_platform->clock());
    // Loaders have no retry bookkeeping: the result is not used.
    addDevice(loader.release());
}

bool VTNDeviceManagerBackend::addDevice(VTNDevice* device, QString* failure)
{
    // On failure the reason is copied out before the device is closed and deleted, and the
    // caller's pointer must not be used again.
    if (!device->d_func()->validate()) {
        if (failure)
            *failure = device->d_func()->validationFailure;
        device->d_func()->closeHandle();
        delete device;
        return false;
    }
    device->setParent(this);
    devices.append(device);
    // The list is re-sorted by serial before deviceInserted, so listeners see the new order.
    q_ptr->sortDevicesBySerial();
    emit q_ptr->deviceInserted(device);
    return true;
}

void VTNDeviceManagerBackend::removeDevice(VTNDevice* device)
{
    // valid is cleared first, so a touch read finishing later ignores its result.
    device->d_func()->valid = false;
    devices.removeAll(device);
    emit q_ptr->deviceRemoved(device);
    emit device->deviceRemoved(device);
    // deleteLater keeps the object alive while the removal signals are delivered. This does not
    // close the handle; closeAndRemoveDevice does both.
    device->deleteLater();
}

void VTNDeviceManagerBackend::closeAndRemoveDevice(VTNDevice* device)
{
    // findDeviceByPath returns null for an unknown path, so an unknown removal is a no-op.
    if (!device)
        return;
    device->d_func()->closeHandle();
    removeDevice(device);
}

bool VTNDeviceManagerBackend::isHidProduct(int productID)
{
    return VTNProducts::isHidProduct(productID);
}

bool VTNDeviceManagerBackend::isDfuProduct(int productID)
{
    return VTNProducts::isDfuProduct(productID);
}

void VTNDeviceManagerBackend::interfaceArrived(const QString& path)
{
    openDevicePath(path);
}

void VTNDeviceManagerBackend::interfaceRemoved(const QString& path)
{
    // Every piece of per-path state is cleared: waiting arrivals, access problems and given-up
    // records.
    const QString lower = path.toLower();
    m_unlisted.erase(lower);
    accessProblems.remove(lower);
    forgetGivenUp(lower);
    closeAndRemoveDevice(q_ptr->findDeviceByPath(lower));
}

void VTNDeviceManagerBackend::reportAccessDenied(const QString& path, const QString& what)
{
    const QString message = QStringLiteral("No permission to open the %1 at %2. Install the udev rule %3 "
                                           "(cmake --install does it), then plug the controller in again.")
                                .arg(what, path, udevRulePath());
    // The same message for the same path is not repeated; a different message replaces the stored
    // one and is announced.
    if (accessProblems.value(path) == message)
        return;
    qCWarning(lcDevice).noquote() << message;
    accessProblems.insert(path, message);
    emit q_ptr->accessDenied(path, message);
}

// --- VTNDeviceManager ---------------------------------------------------------

VTNDeviceManager::VTNDeviceManager(bool hotPlug, std::shared_ptr<VTNDevicePlatform> platform, QObject* parent)
    : QObject(parent)
    , d_ptr(std::make_unique<VTNDeviceManagerBackend>(this, hotPlug, std::move(platform)))
{
    // Only the first manager becomes instance(); later ones work but are not registered.
    if (!s_instance)
        s_instance = this;
    // Insertions, removals and changes all emit devicesChanged as well.
    connect(this, &VTNDeviceManager::deviceInserted, this, &VTNDeviceManager::devicesChanged);
    connect(this, &VTNDeviceManager::deviceRemoved, this, &VTNDeviceManager::devicesChanged);
    connect(this, &VTNDeviceManager::deviceChanged, this, &VTNDeviceManager::devicesChanged);
}

VTNDeviceManager::~VTNDeviceManager()
{
    // Every device is closed and its removal announced while the manager is
    // whole: listeners may still ask it for its devices.
    d_ptr->shutdown();
    // The backend is destroyed before instance() is cleared.
    d_ptr.reset();
    if (s_instance == this)
        s_instance = nullptr;
}

VTNDeviceManager* VTNDeviceManager::instance()
{
    return s_instance;
}

bool VTNDeviceManager::isValid() const
{
    return d_ptr->valid;
}

bool VTNDeviceManager::isStarted() const
{
    return d_ptr->started;
}

void VTNDeviceManager::start()
{
    // start() is only forwarded the first time; later calls do nothing.
    if (!d_ptr->started)
        d_ptr->start();
}

void VTNDeviceManager::pollingNewDevices()
{
    d_ptr->pollingNewDevices();
}

// Ignores its argument and does nothing.
void VTNDeviceManager::update(int)
{
}

VTNDevice* VTNDeviceManager::findDeviceByPath(const QString& path) const
{
    for (VTNDevice* device : d_ptr->devices) {
        // Comparison is exact and case-sensitive; the backend passes lower-cased paths.
        if (device->path() == path)
            return device;
    }
    return nullptr;
}

VTNDevice* VTNDeviceManager::findDeviceBySerial(const QString& serialNumber) const
{
    for (VTNDevice* device : d_ptr->devices) {
        // Returns the first device with that serial; the list is kept sorted by serial.
        if (device->serialNumber() == serialNumber)
            return device;
    }
    return nullptr;
}

QList<VTNDevice*> VTNDeviceManager::devices(VTNDevice::Mode mode) const
{
    // None means every device, returned as the list itself.
    if (mode == VTNDevice::None)
        return d_ptr->devices;
    QList<VTNDevice*> result;
    for (VTNDevice* device : d_ptr->devices) {
        if (device->mode() == mode)
            result.append(device);
    }
    return result;
}

void VTNDeviceManager::sortDevicesBySerial()
{
    // Sorted by plain string order of serial numbers.
    std::sort(d_ptr->devices.begin(), d_ptr->devices.end(),
              [](const VTNDevice* a, const VTNDevice* b) { return a->serialNumber() < b->serialNumber(); });
}

QQmlListProperty<VTNDevice> VTNDeviceManager::qmlDevices()
{
    // The QML list reads the live list, so it follows insertions and removals.
    return QQmlListProperty<VTNDevice>(this, &d_ptr->devices);
}

QStringList VTNDeviceManager::accessProblems() const
{
    // One message per path, in hash order.
    return d_ptr->accessProblems.values();
}
