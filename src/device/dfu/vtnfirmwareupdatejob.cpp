/*
 * Drives one firmware update as a timer-polled state machine. start() checks the image and, for a
 * HID controller, runs the beforeRestart hook and reboots it; step() then polls the device manager
 * every stepMs until the loader with the same serial appears, watches the download for stalls, and
 * polls again until the controller returns in HID mode. startDownload() wires the loader's
 * progress and finish signals, downloadFinished() turns the result into the return wait, and
 * finish() is the one exit that clears state and emits finished(). The file-wide s_anyRunning flag
 * is set by start() and cleared by finish() or by the destructor of the running job.
 */
#include "vtnfirmwareupdatejob.h"

#include "dfu/vtndfuprotocol.h"
#include "dfu/vtnfirmwarefile.h"
#include "vtnclock.h"
#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

namespace {
// Only one update in the process: a second restart while a download runs
// would leave a controller waiting in its loader.
bool s_anyRunning = false;
} // namespace

class VTNFirmwareUpdateJobPrivate
{
public:
    VTNDeviceManager* manager = nullptr;
    VTNClock* clock = nullptr;
    std::unique_ptr<VTNTimer> timer;
    VTNFirmwareUpdateJob::Limits limits;
    bool blocking = false;
    std::function<bool(VTNDeviceHID*, QString*)> beforeRestart;

    bool running = false;
    VTNFirmwareUpdateJob::Phase phase = VTNFirmwareUpdateJob::Idle;
    QString serial;
    QByteArray image;
    float progress = 0.0f;
    // Monotonic time in ms at which the current wait, for the loader or for the return, gives up.
    qint64 deadline = 0;
    // Time of the last progress report; the stall check in step() measures from it, not from the
    // deadline.
    qint64 lastProgressAt = 0;
    // A QPointer, so it becomes null if the loader object is destroyed during the download.
    QPointer<VTNDeviceDFU> loader;
    // Both loader connections, kept so they can be cut as soon as a download result is taken.
    QList<QMetaObject::Connection> connections;

    bool ok = false;
    QString message;
    QString version;

    qint64 now() const { return clock->monotonicMsecs(); }
    void disconnectLoader()
    {
        for (const QMetaObject::Connection& c : qAsConst(connections))
            QObject::disconnect(c);
        connections.clear();
        loader.clear();
    }
};

VTNFirmwareUpdateJob::VTNFirmwareUpdateJob(VTNDeviceManager& manager, VTNClock* clock, QObject* parent)
    : QObject(parent)
    , d(new VTNFirmwareUpdateJobPrivate)
{
    d->manager = &manager;
    // Every time and timer the job uses comes from this one clock, the system clock when none is
    // given.
    d->clock = clock ? clock : VTNClock::system();
    d->timer = d->clock->createTimer();
    // step() and downloadFinished() re-arm the timer with stepMs; each shot runs step().
    d->timer->setCallback([this] { step(); });
}

VTNFirmwareUpdateJob::~VTNFirmwareUpdateJob()
{
    // Stopped first so no step() runs on a half-destroyed job; the global flag is cleared only if
    // this job holds it.
    d->timer->stop();
    d->disconnectLoader();
    if (d->running)
        s_anyRunning = false;
}

void VTNFirmwareUpdateJob::setLimits(const Limits& limits)
{
    d->limits = limits;
}

VTNFirmwareUpdateJob::Limits VTNFirmwareUpdateJob::limits() const
{
    return d->limits;
}

void VTNFirmwareUpdateJob::setBlockingDownload(bool blocking)
{
    d->blocking = blocking;
}

void VTNFirmwareUpdateJob::setBeforeRestart(std::function<bool(VTNDeviceHID*, QString*)> hook)
{
    d->beforeRestart = std::move(hook);
}

QByteArray VTNFirmwareUpdateJob::readFile(const QString& fileName, QString* error)
{
    // A "file:" URL becomes a local path; a URL that is not a local file gives an empty path,
    // reported below.
    const QString path = fileName.startsWith(QLatin1String("file:")) ? QUrl(fileName).toLocalFile() : fileName;
    QFile file(path);
    QString why;
    QByteArray data;
    // The first failing check wins; the size cap is tested before readAll(), so an oversized file
    // is never loaded.
    if (path.isEmpty())
        why = QStringLiteral("Cannot read %1: no file name").arg(fileName);
    else if (!file.open(QIODevice::ReadOnly))
        why = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    else if (file.size() > kMaxFileSize)
        why = QStringLiteral("%1 is too large for a firmware file").arg(path);
    else {
        data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            why = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    }
    // Any failure returns an empty array, even after a partial read.
    if (!why.isEmpty())
        data.clear();
    if (error)
        *error = why;
    return data;
}

bool VTNFirmwareUpdateJob::isRunning() const
{
    return d->running;
}

bool VTNFirmwareUpdateJob::isAnyRunning()
{
    return s_anyRunning;
}

VTNFirmwareUpdateJob::Phase VTNFirmwareUpdateJob::phase() const
{
    return d->phase;
}

QString VTNFirmwareUpdateJob::serialNumber() const
{
    return d->serial;
}

float VTNFirmwareUpdateJob::progress() const
{
    return d->progress;
}

bool VTNFirmwareUpdateJob::succeeded() const
{
    return d->ok;
}

QString VTNFirmwareUpdateJob::message() const
{
    return d->message;
}

QString VTNFirmwareUpdateJob::version() const
{
    return d->version;
}

void VTNFirmwareUpdateJob::setPhase(Phase phase)
{
    if (d->phase == phase)
        return;
    d->phase = phase;
    qCInfo(lcDfu) << "firmware update of" << d->serial << phase;
    emit phaseChanged(phase);
}

bool VTNFirmwareUpdateJob::start(const QString& serialNumber, const QByteArray& image)
{
    // Refused without touching any state or emitting anything, so the running update is
    // undisturbed.
    if (s_anyRunning)
        return false;
    s_anyRunning = true;
    d->running = true;
    // Set directly, so Idle is not announced through phaseChanged().
    d->phase = Idle;
    d->serial = serialNumber;
    d->image = image;
    d->progress = 0.0f;
    d->ok = false;
    d->message.clear();
    d->version.clear();

    VTNDevice* device = d->manager->findDeviceBySerial(serialNumber);
    if (!device) {
        // From here every failure still counts as accepted: finish() emits finished() and start()
        // returns true.
        finish(false, QStringLiteral("No controller with serial %1.").arg(serialNumber));
        return true;
    }
    // The device's own serial replaces the one given, and all later lookups use it.
    d->serial = device->serialNumber();
    // The whole file is checked before the controller is restarted: a bad
    // file never leaves it in its loader.
    const int hidProduct = device->mode() == VTNDevice::Dfu ? device->productID() - 1 : device->productID();
    // A controller already in its loader reports the HID product plus one, so it is mapped back
    // first: a loader at 0x1235 is checked as HID 0x1234, and checkFor expects 0x1235 again.
    const VTNFirmwareResult check = VTNFirmwareFile::check(image, hidProduct);
    if (!check.ok()) {
        finish(false, QStringLiteral("The firmware file cannot be used: %1").arg(check.message));
        return true;
    }

    // Only a HID-mode controller is restarted; one already in its loader goes straight to waiting,
    // where the first step() finds it.
    if (auto* hid = qobject_cast<VTNDeviceHID*>(device)) {
        setPhase(Restarting);
        QString why;
        if (d->beforeRestart && !d->beforeRestart(hid, &why)) {
            finish(false, QStringLiteral("Controller %1 was not restarted: %2").arg(d->serial, why));
            return true;
        }
        if (!hid->reboot(true, &why)) {
            finish(false, QStringLiteral("Controller %1 did not restart into its loader: %2").arg(d->serial, why));
            return true;
        }
    }
    setPhase(WaitingForLoader);
    d->deadline = d->now() + d->limits.loaderMs;
    // Polls once at once rather than after the first stepMs.
    step();
    return true;
}

void VTNFirmwareUpdateJob::step()
{
    if (!d->running)
        return;
    const bool late = d->now() >= d->deadline;
    switch (d->phase) {
    case WaitingForLoader:
        // Presence is checked before the deadline, so a loader found on the last step still
        // counts.
        if (auto* loader = qobject_cast<VTNDeviceDFU*>(d->manager->findDeviceBySerial(d->serial))) {
            d->loader = loader;
            startDownload();
            return;
        }
        if (late) {
            finish(false, QStringLiteral("Controller %1 did not appear in its firmware loader within %2 s.")
                              .arg(d->serial)
                              .arg(d->limits.loaderMs / 1000));
            return;
        }
        break;
    case Downloading:
        // The download bounds each of its requests; this only frees the
        // window if it ever stops reporting anything.
        if (d->now() - d->lastProgressAt >= d->limits.stallMs) {
            finish(false, QStringLiteral("Firmware update of %1 failed: the download made no progress for %2 s.")
                              .arg(d->serial)
                              .arg(d->limits.stallMs / 1000));
            return;
        }
        break;
    case WaitingForReturn: {
        auto* back = qobject_cast<VTNDeviceHID*>(d->manager->findDeviceBySerial(d->serial));
        // Only a valid HID device with the serial counts; its version() becomes the reported new
        // firmware.
        if (back && back->isValid()) {
            d->version = back->version();
            finish(true, QStringLiteral("Controller %1 now runs firmware %2.").arg(d->serial, d->version));
            return;
        }
        if (late) {
            finish(false, QStringLiteral("Controller %1 did not come back with its new firmware within %2 s.")
                              .arg(d->serial)
                              .arg(d->limits.returnMs / 1000));
            return;
        }
        break;
    }
    // Idle, Restarting and Done do not poll; returning here leaves the timer stopped.
    default:
        return;
    }
    d->timer->start(d->limits.stepMs);
}

void VTNFirmwareUpdateJob::startDownload()
{
    VTNDeviceDFU* loader = d->loader;
    setPhase(Downloading);
    d->progress = 0.0f;
    emit progressChanged(0.0f);
    d->lastProgressAt = d->now();
    // Each report also resets the stall clock used by step().
    d->connections << connect(loader, &VTNDeviceDFU::uploadProgress, this, [this](float p) {
        d->lastProgressAt = d->now();
        d->progress = p;
        emit progressChanged(p);
    });
    // The result may come from the loader's destructor (unplugged): its
    // message is read at once, the pointer is not kept.
    d->connections << connect(loader, &VTNDeviceDFU::uploadFinish, this,
                              [this, loader](int status) { downloadFinished(status, loader->uploadError()); });
    // The stall watch runs only for a download off the calling thread; in blocking mode
    // uploadFirmware() holds this thread until it returns.
    if (!d->blocking)
        d->timer->start(d->limits.stepMs);
    // If the uploadFinish handler has already taken the result, the phase is no longer Downloading
    // and the check below does nothing.
    const VTNDeviceDFU::UploadStatus status = loader->uploadFirmware(d->image, !d->blocking);
    // A refusal (another download, a file the loader cannot take) emits
    // nothing.
    if (status != VTNDeviceDFU::Started && d->running && d->phase == Downloading)
        downloadFinished(int(status), d->loader ? d->loader->uploadError() : QString());
}

void VTNFirmwareUpdateJob::downloadFinished(int status, const QString& error)
{
    // Only the first result while downloading is handled; a late or repeated one is dropped.
    if (!d->running || d->phase != Downloading)
        return;
    // Cut before anything else so no further progress or result from this loader reaches the job.
    d->disconnectLoader();
    // An empty error, as when the loader is already gone, is reported as "the controller is gone".
    if (status != VTNDeviceDFU::Success) {
        finish(false, QStringLiteral("Firmware update of %1 failed: %2")
                          .arg(d->serial, error.isEmpty() ? QStringLiteral("the controller is gone") : error));
        return;
    }
    // Raised to exactly 1 so listeners see completion even if the last report was lower.
    if (d->progress < 1.0f) {
        d->progress = 1.0f;
        emit progressChanged(1.0f);
    }
    setPhase(WaitingForReturn);
    // The return wait gets returnMs from now, whatever the download took.
    d->deadline = d->now() + d->limits.returnMs;
    d->timer->start(d->limits.stepMs);
}

void VTNFirmwareUpdateJob::finish(bool ok, const QString& message)
{
    // All teardown and both running flags happen before anything is emitted, so a slot on
    // finished() may call start() again.
    d->timer->stop();
    d->disconnectLoader();
    d->image.clear();
    d->running = false;
    s_anyRunning = false;
    d->ok = ok;
    d->message = message;
    if (ok)
        qCInfo(lcDfu).noquote() << message;
    else
        qCInfo(lcDfu).noquote() << "firmware update failed:" << message;
    // Done is set before finished(), so phase() already reads Done inside its handlers.
    setPhase(Done);
    emit finished(ok, message);
}
