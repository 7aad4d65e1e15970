/*
 * Drives a firmware update of the bound device. loadFile() and loadUpdate() check that no update
 * runs and that the image fits. startUpdate() then builds a VTNFirmwareUpdateJob with the chosen
 * clock and limits, and the job's progressChanged and finished signals come back through
 * setProgress() and jobFinished(). Every refusal before the job starts goes through refuse(),
 * which logs, emits error() and returns false. The private object holds the job until the next
 * update replaces it, along with the progress and upgrading state the window reads.
 */
#include "vtnfirmwarecontroller.h"

#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtnproductrules.h"
#include "vtnsettingscontroller.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcFirmware, "vtn.controllers.firmware")

const QString VTNFirmwareController::kWrongExtension =
    QStringLiteral("Please verify if the firmware is for this product, and try again.");
const QString VTNFirmwareController::kInvalidData = QStringLiteral("Error Firmware invalid");

class VTNFirmwareControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // These are QPointers, so a deleted manager or settings controller reads as null: the
    // application's manager is used, and no save is attempted.
    QPointer<VTNDeviceManager> manager;
    QPointer<VTNSettingsController> settings;
    VTNClock* clock = nullptr;
    VTNFirmwareUpdateJob::Limits limits;
    std::unique_ptr<VTNFirmwareUpdateJob> job;
    float progress = 0.0f;
    bool upgrading = false;
};

VTNFirmwareController::VTNFirmwareController(QObject* parent)
    : VTNDeviceController(*new VTNFirmwareControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNFirmwareController::~VTNFirmwareController() = default;

VTNFirmwareControllerPrivate* VTNFirmwareController::d()
{
    return static_cast<VTNFirmwareControllerPrivate*>(d_ptr.get());
}

const VTNFirmwareControllerPrivate* VTNFirmwareController::d() const
{
    return static_cast<const VTNFirmwareControllerPrivate*>(d_ptr.get());
}

float VTNFirmwareController::progress() const
{
    return d()->progress;
}

bool VTNFirmwareController::upgrading() const
{
    return d()->upgrading;
}

VTNDeviceManager* VTNFirmwareController::deviceManager() const
{
    return d()->manager ? d()->manager.data() : VTNDeviceManager::instance();
}

void VTNFirmwareController::setDeviceManager(VTNDeviceManager* manager)
{
    if (d()->manager == manager)
        return;
    d()->manager = manager;
    emit deviceManagerChanged();
}

VTNSettingsController* VTNFirmwareController::settingsController() const
{
    return d()->settings;
}

void VTNFirmwareController::setSettingsController(VTNSettingsController* controller)
{
    if (d()->settings == controller)
        return;
    d()->settings = controller;
    emit settingsControllerChanged();
}

void VTNFirmwareController::setClock(VTNClock* clock)
{
    d()->clock = clock;
}

void VTNFirmwareController::setLimits(const VTNFirmwareUpdateJob::Limits& limits)
{
    d()->limits = limits;
}

QString VTNFirmwareController::extensionFor(int productId, const QString& serialNumber)
{
    bool isNumber = false;
    // Worked example: for serial "AB23XY", mid(2, 2) is "23" and n is 23, so product 4 gives
    // "vofkl2"; 30 or more would give "vofk3". A serial too short or without digits there gives n
    // = 0, which picks the first suffix of each pair.
    int n = serialNumber.mid(2, 2).toInt(&isNumber, 10);
    if (!isNumber)
        n = 0;
    switch (productId) {
    case 2:
    case 3:
        return n >= 20 ? QStringLiteral("vofk2") : QStringLiteral("vofk");
    case 4:
    case 5:
        return n >= 30 ? QStringLiteral("vofk3") : n >= 20 ? QStringLiteral("vofkl2") : QStringLiteral("vofkl");
    case 6:
    case 7:
        return QStringLiteral("vofp42");
    case 8:
    case 9:
        return QStringLiteral("vofp55");
    case 10:
    case 11:
        return QStringLiteral("vofp70");
    case 12:
    case 13:
        return n >= 20 ? QStringLiteral("voftt2") : QStringLiteral("voftt");
    case 32:
    case 33:
        return QStringLiteral("vofp55d");
    // Unknown products get an empty suffix, which extensionMatches() takes as any file.
    default:
        return QString();
    }
}

bool VTNFirmwareController::extensionMatches(const QString& fileName, const QString& expected)
{
    if (expected.isEmpty())
        return true;
    // The whole suffix: a "vofk2" file is not one for a "vofk" controller.
    return QFileInfo(fileName).suffix().compare(expected, Qt::CaseInsensitive) == 0;
}

QString VTNFirmwareController::extension() const
{
    VTNDevice* dev = device();
    // In any other mode no suffix is required here; startUpdate() refuses such a device later.
    if (!dev || (dev->mode() != VTNDevice::Hid && dev->mode() != VTNDevice::Dfu))
        return QString();
    return extensionFor(dev->productID(), dev->serialNumber());
}

bool VTNFirmwareController::refuse(const QString& message)
{
    qCInfo(lcFirmware).noquote() << "firmware update not started:" << message;
    emit error(message);
    return false;
}

bool VTNFirmwareController::loadFile(const QString& fileName)
{
    // Checked first, so a second request while an update runs changes nothing, not even the file
    // check.
    if (d()->upgrading)
        return refuse(QStringLiteral("A firmware update is already running."));
    // A "file:" URL is turned into a local path before its suffix is checked.
    const QString path = fileName.startsWith(QLatin1String("file:")) ? QUrl(fileName).toLocalFile() : fileName;
    if (!device())
        return refuse(QStringLiteral("No controller to update."));
    if (!extensionMatches(path, extension()))
        return refuse(kWrongExtension);
    QString why;
    const QByteArray image = VTNFirmwareUpdateJob::readFile(path, &why);
    // readFile() reports a failure through why; an empty why means the image was read.
    if (!why.isEmpty())
        return refuse(why);
    return startUpdate(image);
}

bool VTNFirmwareController::loadUpdate(const QByteArray& data)
{
    if (d()->upgrading)
        return refuse(QStringLiteral("A firmware update is already running."));
    if (data.isEmpty())
        return refuse(kInvalidData);
    if (!device())
        return refuse(QStringLiteral("No controller to update."));
    return startUpdate(data);
}

bool VTNFirmwareController::startUpdate(const QByteArray& image)
{
    VTNDevice* dev = device();
    if (dev->mode() != VTNDevice::Hid && dev->mode() != VTNDevice::Dfu)
        return refuse(QStringLiteral("The controller cannot take a firmware now."));
    VTNDeviceManager* manager = deviceManager();
    if (!manager)
        return refuse(QStringLiteral("No controller to update."));
    // Asked of the job class, so an update started elsewhere also blocks this one.
    if (VTNFirmwareUpdateJob::isAnyRunning())
        return refuse(QStringLiteral("Another firmware update is running."));

    // Replacing the job deletes the previous one; it is not running, because upgrading was checked
    // false above.
    d()->job.reset(new VTNFirmwareUpdateJob(*manager, VTNProductRules::clock(d()->clock, dev)));
    VTNFirmwareUpdateJob* job = d()->job.get();
    job->setLimits(d()->limits);
    // Settings changed in the last seconds would be lost with the restart.
    QPointer<VTNSettingsController> settings = d()->settings;
    // Runs before the restart. It saves only when the settings controller still exists, is bound
    // to this same HID device and has a save pending. A failed save returns false with the reason
    // in why.
    job->setBeforeRestart([settings](VTNDeviceHID* hid, QString* why) {
        if (!settings || settings->device() != hid || !settings->isSavePending())
            return true;
        if (settings->save())
            return true;
        *why = QStringLiteral("its changed settings could not be saved (%1)").arg(settings->errorString());
        return false;
    });
    // Connected before start(), so progress or a finish reported inside start() still reaches this
    // controller.
    connect(job, &VTNFirmwareUpdateJob::progressChanged, this, &VTNFirmwareController::setProgress);
    connect(job, &VTNFirmwareUpdateJob::finished, this, &VTNFirmwareController::jobFinished);
    // Reset before upgrading turns true, so the window starts each update at zero.
    setProgress(0.0f);
    setUpgrading(true);
    // False from start() means the job did not run, so upgrading is taken back and the caller gets
    // error().
    if (!job->start(dev->serialNumber(), image)) {
        setUpgrading(false);
        return refuse(QStringLiteral("Another firmware update is running."));
    }
    // If the job already finished inside start(), jobFinished() has cleared upgrading, and the
    // result is then whether the job succeeded.
    return d()->upgrading || d()->job->succeeded();
}

void VTNFirmwareController::jobFinished(bool ok, const QString& message)
{
    // Both states are reset before the signal, so handlers of updated() or error() see the update
    // as over.
    setUpgrading(false);
    setProgress(0.0f);
    if (ok) {
        emit updated(message);
    } else {
        qCDebug(lcFirmware).noquote() << "Firmware update failed:" << message;
        emit error(message);
    }
}

void VTNFirmwareController::setProgress(float progress)
{
    if (d()->progress == progress)
        return;
    d()->progress = progress;
    emit progressChanged(progress);
}

void VTNFirmwareController::setUpgrading(bool upgrading)
{
    if (d()->upgrading == upgrading)
        return;
    d()->upgrading = upgrading;
    emit upgradingChanged(upgrading);
}
