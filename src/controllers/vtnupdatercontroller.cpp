/*
 * Runs the update checks and downloads behind the window's update prompts. Private holds all of
 * the state: the bound objects, the offers found (keyed by device serial or kSoftwareKey), three
 * timers built once on first use, the list of pending checks, and the single fetch whose presence
 * is `busy`. Enabling arms startTimer, which calls start(), which arms the software and firmware
 * check timers. A user request goes through fetchFile, which chains two replies: a lookup that
 * yields a file link, then the download of that link. The download ends either in the firmware
 * controller or in a saved file.
 */
#include "vtnupdatercontroller.h"

#include "vtnapimanager.h"
#include "vtnapireply.h"
#include "vtnclock.h"
#include "vtnfirmwarecontroller.h"
#include "vtnupdateinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Key for the software offer in `found`. Firmware offers are keyed by device serial number, so one
// map serves both kinds.
const QString kSoftwareKey = QStringLiteral("software");
}

class VTNUpdaterController::Private
{
public:
    explicit Private(VTNUpdaterController* q) : q(q) {}

    VTNUpdaterController* q;
    // QPointer fields turn null when their object is destroyed, so tests such as `!apiManager`
    // also cover an object that was deleted while bound.
    QPointer<VTNFirmwareController> firmwareCtrl;
    QPointer<VTNApiManager> apiManager;
    QPointer<VTNDevice> device;
    // serial number (or kSoftwareKey) -> what the service offered
    QHash<QString, VTNUpdateInfo> found;
    bool enable = false;
    // True between start() and stop(). It gates the retry of a software check and the immediate
    // firmware check when the device changes.
    bool started = false;
    VTNClock* clock = nullptr;
    Delays delays;
    QString downloadDirectory;
    // Built together by ensureTimers. The presence of startTimer is taken as proof that all three
    // exist, for example by stop().
    std::unique_ptr<VTNTimer> startTimer, softwareTimer, firmwareTimer;
    // Checks run while consent holds; the fetch the user asked for.
    QList<VTNApiReply*> checks;
    VTNApiReply* fetch = nullptr;

    VTNClock* theClock() { return clock ? clock : VTNClock::system(); }
    std::unique_ptr<VTNTimer> timer(std::function<void()> f)
    {
        auto t = theClock()->createTimer();
        t->setCallback(std::move(f));
        return t;
    }
    // Can be called again safely: it returns at once once startTimer exists. The callbacks capture
    // this, and the timers are owned by Private, so they are destroyed with it.
    void ensureTimers()
    {
        if (startTimer)
            return;
        startTimer = timer([this] { q->start(); });
        softwareTimer = timer([this] { q->checkSoftwareUpdate(); });
        firmwareTimer = timer([this] { q->checkFirmwareUpdate(); });
    }
    // Replies may be inside their own signal: they go on the next turn.
    static void discard(VTNApiReply* reply)
    {
        if (reply) {
            // Disconnecting first means no finished handler runs for a reply that was dropped.
            // deleteLater then defers the deletion, because the reply may be in the middle of
            // emitting.
            reply->disconnect();
            reply->deleteLater();
        }
    }
    void dropChecks()
    {
        for (VTNApiReply* reply : qAsConst(checks))
            discard(reply);
        checks.clear();
    }
    // busyChanged fires only when the state flips between none and some. When a lookup is replaced
    // by its download, wasBusy and the new state are both true, so nothing is emitted and the old
    // reply is discarded.
    void setFetch(VTNApiReply* reply)
    {
        const bool wasBusy = fetch;
        discard(fetch);
        fetch = reply;
        if (wasBusy != bool(fetch))
            emit q->busyChanged(bool(fetch));
    }
    VTNApiReply* check(VTNApiReply* reply, std::function<void(VTNApiReply*)> done)
    {
        checks << reply;
        // The reply removes itself from checks before done runs, so stop() or the destructor never
        // discard a reply that has already been handled.
        QObject::connect(reply, &VTNApiReply::finished, q, [this, reply, done] {
            checks.removeAll(reply);
            reply->deleteLater();
            done(reply);
        });
        return reply;
    }
    void alert(const QString& message) { emit q->errorAlert(message); }
    void fetchFile(const QString& key, bool firmware);
};

VTNUpdaterController::VTNUpdaterController(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

VTNUpdaterController::~VTNUpdaterController()
{
    d->dropChecks();
    // Deleted directly rather than through discard, because Private and its handlers go away at
    // the same moment.
    delete d->fetch;
}

VTNApiManager* VTNUpdaterController::apiManager() const { return d->apiManager; }
void VTNUpdaterController::setApiManager(VTNApiManager* manager)
{
    if (d->apiManager == manager)
        return;
    d->apiManager = manager;
    emit apiManagerChanged();
}

VTNFirmwareController* VTNUpdaterController::firmwareCtrl() const { return d->firmwareCtrl; }
void VTNUpdaterController::setFirmwareCtrl(VTNFirmwareController* controller)
{
    if (d->firmwareCtrl == controller)
        return;
    d->firmwareCtrl = controller;
    emit firmwareCtrlChanged();
}

VTNDevice* VTNUpdaterController::device() const { return d->device; }
void VTNUpdaterController::setDevice(VTNDevice* device)
{
    if (d->device == device)
        return;
    d->device = device;
    // Both signals carry the new device. NOTIFY of the device property is devicesChanged.
    emit deviceChanged(device);
    emit devicesChanged(device);
    // A device that changes while checks are running is checked at once rather than waiting for
    // the firmware timer.
    if (d->started)
        checkFirmwareUpdate();
}

bool VTNUpdaterController::enable() const { return d->enable; }
void VTNUpdaterController::setEnable(bool enable)
{
    if (d->enable == enable)
        return;
    d->enable = enable;
    emit enableChanged(enable);
    // Built before either branch, so stop() and the timer start below always find the timers. With
    // the default delays, enabling leads to start() after 1000 ms, then a software check 2000 ms
    // later and a firmware check 10000 ms later.
    d->ensureTimers();
    if (enable)
        d->startTimer->start(d->delays.start);
    else
        stop();
}

bool VTNUpdaterController::busy() const { return d->fetch; }
void VTNUpdaterController::setClock(VTNClock* clock) { d->clock = clock; }
void VTNUpdaterController::setDelays(const Delays& delays) { d->delays = delays; }
void VTNUpdaterController::setDownloadDirectory(const QString& directory) { d->downloadDirectory = directory; }

QString VTNUpdaterController::softwarePlatform()
{
    return VTNApiManager::architecture();
}

void VTNUpdaterController::start()
{
    if (!d->enable)
        return;
    d->ensureTimers();
    d->started = true;
    d->softwareTimer->start(d->delays.softwareCheck);
    d->firmwareTimer->start(d->delays.firmwareCheck);
}

void VTNUpdaterController::stop()
{
    // Only the checks are dropped. A fetch in progress keeps running after stop.
    d->started = false;
    if (d->startTimer) {
        d->startTimer->stop();
        d->softwareTimer->stop();
        d->firmwareTimer->stop();
    }
    d->dropChecks();
}

void VTNUpdaterController::checkFirmwareUpdate(bool checkInDfu)
{
    VTNDevice* device = d->device;
    if (!d->enable || !d->apiManager || !device)
        return;
    const QString serial = device->serialNumber();
    if (serial.isEmpty())
        return;
    // A version is sent only for a device in Hid mode, or for one in Dfu mode when checkInDfu is
    // set, which sends "0.0.0". Any other mode, or an empty version, means no check.
    QString version;
    if (device->mode() == VTNDevice::Hid)
        version = device->version();
    else if (device->mode() == VTNDevice::Dfu && checkInDfu)
        version = QStringLiteral("0.0.0");
    if (version.isEmpty())
        return;
    // Captured as a QPointer so that the answer can tell whether the device was destroyed or
    // replaced while the request was pending.
    const QPointer<VTNDevice> askedFor = device;
    d->check(d->apiManager->checkFirmware(serial, version, VTNApiManager::systemName()),
             [this, askedFor, serial](VTNApiReply* reply) {
                 // The answer belongs to the device it was asked for only.
                 if (!askedFor || askedFor != d->device || askedFor->serialNumber() != serial)
                     return;
                 if (!reply->ok())
                     return; // no update, or the service is out of reach: nothing to show
                 VTNUpdateInfo info;
                 QString error;
                 if (!VTNUpdateInfo::parse(reply->body(), &info, &error)) {
                     d->alert(error);
                     return;
                 }
                 // A later offer for the same serial replaces the earlier one. updateFirmware
                 // looks it up by the serial of the device bound at that time.
                 d->found.insert(serial, info);
                 const bool isPublic = d->apiManager && d->apiManager->isPublic();
                 // The product and version are escaped before they go into the message HTML. The
                 // notes are inserted as notesHtml returns them.
                 emit updateAvailable(FIRMWARE,
                                      QStringLiteral("<b> Product ") + askedFor->product().toHtmlEscaped()
                                          + QStringLiteral("<br> Version ") + info.shownVersion(isPublic).toHtmlEscaped()
                                          + QStringLiteral("<br></b><br>") + info.notesHtml());
             });
}

void VTNUpdaterController::checkSoftwareUpdate()
{
    if (!d->enable || !d->apiManager)
        return;
    d->check(d->apiManager->checkSoftware(VTNApiManager::softwareVersion(), softwarePlatform(),
                                          VTNApiManager::systemName()),
             [this](VTNApiReply* reply) {
                 if (!reply->ok()) {
                     // Out of reach: ask again later, while consent holds.
                     if (reply->isConnectionError() && d->started)
                         d->softwareTimer->start(d->delays.softwareRetry);
                     return;
                 }
                 VTNUpdateInfo info;
                 QString error;
                 if (!VTNUpdateInfo::parse(reply->body(), &info, &error)) {
                     d->alert(error);
                     return;
                 }
                 d->found.insert(kSoftwareKey, info);
                 const bool isPublic = d->apiManager && d->apiManager->isPublic();
                 emit updateAvailable(SOFTWARE, QStringLiteral("<b>Version: ") + info.shownVersion(isPublic).toHtmlEscaped()
                                                    + QStringLiteral("<br></b><br>") + info.notesHtml());
             });
}

void VTNUpdaterController::updateFirmware()
{
    // An offer must exist for the serial of the device bound now; an offer for a device that was
    // unplugged does not count.
    if (!d->device || !d->found.contains(d->device->serialNumber())) {
        d->alert(tr("No firmware update was found for this controller."));
        return;
    }
    d->fetchFile(d->device->serialNumber(), true);
}

void VTNUpdaterController::updateSoftware()
{
    if (!d->found.contains(kSoftwareKey)) {
        d->alert(tr("No software update was found."));
        return;
    }
    d->fetchFile(kSoftwareKey, false);
}

void VTNUpdaterController::Private::fetchFile(const QString& key, bool firmware)
{
    // Progress runs -1 during the lookup, 0 when the download starts, then fractions, then 1 once
    // the download has finished.
    if (!apiManager)
        return;
    if (fetch) {
        alert(tr("An update is already being downloaded."));
        return;
    }
    // Callers have already checked that key is in found, so value() returns the stored offer
    // rather than a default one.
    const QString id = found.value(key).id;
    // Only firmware needs to know which device it was meant for; software goes to disk.
    const QPointer<VTNDevice> askedFor = firmware ? device : QPointer<VTNDevice>();
    VTNApiReply* lookUp = firmware ? apiManager->firmwareFile(id) : apiManager->softwareFile(id);
    setFetch(lookUp);
    emit q->progressChanged(-1);
    QObject::connect(lookUp, &VTNApiReply::finished, q, [this, lookUp, key, firmware, askedFor] {
        if (!lookUp->ok()) {
            const QString message = lookUp->isConnectionError()
                ? tr("Please verify your internet connection and try again. <br><br> <small>%1</small>")
                      .arg(lookUp->errorString().toHtmlEscaped())
                : lookUp->errorString();
            setFetch(nullptr);
            alert(message);
            return;
        }
        QUrl link;
        QString error;
        // Whether the service address itself is https is passed to VTNFileLink::parse along with
        // the lookup body.
        const bool secureService = QUrl(apiManager->apiAddress()).scheme() == QLatin1String("https");
        if (!VTNFileLink::parse(lookUp->body(), &link, &error, secureService)) {
            setFetch(nullptr);
            alert(error);
            return;
        }
        VTNApiReply* file = apiManager->download(link);
        // setFetch discards the lookup reply while its own finished handler is running. This is
        // why discard defers the deletion.
        setFetch(file);
        emit q->progressChanged(0);
        QObject::connect(file, &VTNApiReply::progress, q, [this](qint64 received, qint64 total) {
            emit q->progressChanged(float(VTNApiReply::fraction(received, total)));
        });
        QObject::connect(file, &VTNApiReply::finished, q, [this, file, key, firmware, askedFor, link] {
            // The result is copied first, because setFetch(nullptr) disconnects the reply and
            // schedules its deletion.
            const bool ok = file->ok();
            const QString errorString = file->errorString();
            const QByteArray bytes = file->body();
            setFetch(nullptr);
            if (!ok) {
                alert(errorString.toHtmlEscaped());
                return;
            }
            emit q->progressChanged(1);
            if (firmware) {
                // Only to the controller the user agreed for, and only while
                // it is still the one the firmware controller is bound to.
                if (!askedFor || askedFor != device || !firmwareCtrl || firmwareCtrl->device() != askedFor
                    || askedFor->serialNumber() != key) {
                    alert(tr("The controller changed while its firmware was downloaded; nothing was written."));
                    return;
                }
                // The offer is removed before the image is handed over, so a second request cannot
                // fetch the same image again.
                found.remove(key);
                firmwareCtrl->loadUpdate(bytes);
                return;
            }
            QString dir = downloadDirectory.isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                : downloadDirectory;
            if (dir.isEmpty() || !QDir().mkpath(dir)) {
                alert(tr("There is no download folder to save the update in."));
                return;
            }
            // Only the last path segment of the link is used. An empty name, or one starting with
            // a dot, is replaced by a fixed name.
            QString name = QFileInfo(link.path()).fileName();
            name.remove(QLatin1Char('/'));
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
                name = QStringLiteral("vortane-lintra-update");
            const QFileInfo wanted(QDir(dir), name);
            QString path = wanted.filePath();
            // For update.zip already present, the loop tries "update (1).zip", then "update
            // (2).zip", and so on, up to 999. A name without a suffix gets no dot, as in "update
            // (1)".
            for (int n = 1; QFileInfo::exists(path) && n < 1000; ++n)
                path = QDir(dir).filePath(QStringLiteral("%1 (%2)%3%4")
                                              .arg(wanted.completeBaseName()).arg(n)
                                              .arg(wanted.suffix().isEmpty() ? QString() : QStringLiteral("."), wanted.suffix()));
            QSaveFile out(path);
            // If every candidate name was taken, the path still exists and the save is refused.
            // QSaveFile only replaces the target when commit succeeds.
            if (QFileInfo::exists(path) || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()
                || !out.commit()) {
                alert(tr("The update could not be saved as %1: %2").arg(path, out.errorString()));
                return;
            }
            found.remove(key);
            emit q->softwareSaved(path);
        });
    });
}
