#include "vtnsettingscontroller.h"

#include "vtnfirmwaresettings.h"

#include "vtnclock.h"
#include "vtncommands.h"
#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtnproductrules.h"
#include "vtntouchmodeparking.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSettings, "vtn.controllers.settings")

namespace {

const QString kSave = QStringLiteral("ssave");
const QString kTouchMode = QStringLiteral("tcenable");
const QString kNotInNormalOperation = QStringLiteral("The controller is not in normal operation.");

// A QML file dialog hands over URLs ("file:///C:/x.vts", "file:///home/x.vts").
QString localPath(const QString& name)
{
    if (name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(name).toLocalFile();
    return name;
}

// The settings-file feature of the controller's family.
std::unique_ptr<VTNFirmwareSettings> settingsFeature(bool palvo)
{
    if (palvo)
        return std::make_unique<VTNFirmwareSettingsPalvo>();
    return std::make_unique<VTNFirmwareSettingsKesto>();
}

bool readSettingsData(VTNDeviceHID* device, bool palvo, QByteArray* data, QString* error)
{
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(palvo);
    if (!feature->readDataFromDevice(device)) {
        *error = feature->errorString();
        qCWarning(lcSettings) << "cannot read the settings:" << *error;
        return false;
    }
    *data = feature->getData();
    return true;
}

bool writeSettingsData(VTNDeviceHID* device, bool palvo, const QByteArray& data, QString* error)
{
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(palvo);
    feature->setData(data);
    if (!feature->writeDataToDevice(device)) {
        *error = feature->errorString();
        qCWarning(lcSettings) << "cannot write the settings:" << *error;
        return false;
    }
    return true;
}

} // namespace

class VTNSettingsControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    bool armed = false;
    bool palvo = false;
    bool pending = false;
    VTNClock* clock = nullptr;
    // The wait, and the clock it was made on.
    std::unique_ptr<VTNTimer> timer;
    VTNClock* timerClock = nullptr;
    bool firing = false;
    // The device the pending save is for.
    QPointer<VTNDevice> pendingDevice;
    QString error;
};

VTNSettingsController::VTNSettingsController(QObject* parent)
    : VTNDeviceController(*new VTNSettingsControllerPrivate, parent)
{
    connect(this, &VTNDeviceController::deviceChanged, this, &VTNSettingsController::bindingChanged);
    setMode(VTNDevice::Hid);
}

VTNSettingsController::~VTNSettingsController() = default;

VTNSettingsControllerPrivate* VTNSettingsController::d()
{
    return static_cast<VTNSettingsControllerPrivate*>(d_ptr.get());
}

const VTNSettingsControllerPrivate* VTNSettingsController::d() const
{
    return static_cast<const VTNSettingsControllerPrivate*>(d_ptr.get());
}

void VTNSettingsController::setClock(VTNClock* clock)
{
    d()->clock = clock;
}

bool VTNSettingsController::isArmed() const
{
    return d()->armed;
}

bool VTNSettingsController::isSavePending() const
{
    return d()->pending;
}

bool VTNSettingsController::isPalvo() const
{
    return d()->palvo;
}

QString VTNSettingsController::errorString() const
{
    return d()->error;
}

bool VTNSettingsController::setError(const QString& reason)
{
    if (reason != d()->error) {
        d()->error = reason;
        emit errorStringChanged(reason);
    }
    return reason.isEmpty();
}

bool VTNSettingsController::load(VTNDeviceClient& client)
{
    const int product = VTNProductRules::productNumber(device());
    d()->palvo = product == 32 || product == 33;
    // A reload after a change is a change to save, the first one included.
    // Other reloads (a new binding, touches parked in stand-by) only arm the
    // controller: saving then would store nothing the user changed, or the
    // stand-by itself.
    if (client.followsWrite() && !client.followsTransientWrite()) {
        d()->armed = true;
        startSaveTimer();
    } else if (isActive() || client.followsTransientWrite()) {
        d()->armed = true;
    }
    return true;
}

void VTNSettingsController::startSaveTimer()
{
    VTNClock* clock = VTNProductRules::clock(d()->clock, device());
    // A timer is never replaced from inside its own callback.
    if (!d()->timer || (d()->timerClock != clock && !d()->firing)) {
        d()->timer = clock->createTimer();
        d()->timerClock = clock;
        d()->timer->setCallback([this] {
            d()->firing = true;
            saveSettings();
            d()->firing = false;
        });
    }
    d()->pending = true;
    d()->pendingDevice = device();
    d()->timer->start(kSaveDelay);
}

void VTNSettingsController::bindingChanged(VTNDevice* device)
{
    if (!d()->pending)
        return;
    VTNDevice* previous = d()->pendingDevice; // null once it is gone
    if (previous && previous == device)
        return;
    // The changes were made on a device that is no longer bound: save them
    // there, not on the new one.
    d()->pending = false;
    d()->timer->stop();
    if (auto* hid = qobject_cast<VTNDeviceHID*>(previous))
        hid->saveSettings(true);
}

bool VTNSettingsController::saveSettings(bool force)
{
    QString reason;
    const bool saved = storeSettings(force, &reason);
    if (!reason.isNull())
        setError(reason);
    return saved;
}

bool VTNSettingsController::storeSettings(bool force, QString* reason)
{
    const bool pending = d()->pending;
    d()->pending = false;
    if (d()->timer)
        d()->timer->stop();
    if (!pending && !force)
        return true;

    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (hid && hid->isLocked()) {
        // A sensor test or a tune holds the controller: save after it.
        qCDebug(lcSettings) << "device busy; settings not saved now";
        if (pending)
            startSaveTimer();
        *reason = QStringLiteral("The controller is busy with a running process; its settings are saved after it.");
        return false;
    }
    // Saving changes no value: the other controllers need not reload.
    VTNDeviceClient client(this, 1, false);
    // Touches parked in stand-by (only the tool parks them) are not what the
    // flash is to keep: they are given back for the save and parked again
    // right after it.
    // A procedure that switched touches off for its run names the mode the
    // flash is to keep instead.
    const QString current = client.read(kTouchMode) ? client.answer().trimmed() : QString();
    const QString kept = VTNTouchModeParking::modeToSave(device(), current);
    const bool parked = !current.isEmpty() && kept != current;
    if (parked)
        client.set(kTouchMode, kept);
    const bool saved = VTNCommands::send(client, kSave);
    if (parked)
        client.set(kTouchMode, current);
    if (saved) {
        *reason = QLatin1String(""); // tried, and no reason to tell
        return true;
    }
    qCWarning(lcSettings) << "the controller did not save its settings:" << client.answer();
    *reason = client.answer().isEmpty()
                  ? QStringLiteral("The controller did not save its settings.")
                  : QStringLiteral("The controller did not save its settings (%1).").arg(client.answer());
    return false;
}

bool VTNSettingsController::saveSettings()
{
    return saveSettings(false);
}

bool VTNSettingsController::save()
{
    return saveSettings(true);
}

bool VTNSettingsController::savePending()
{
    return saveSettings(false);
}

bool VTNSettingsController::saveFile(const QString& name)
{
    const QString path = localPath(name);
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (!hid || hid->mode() != VTNDevice::Hid)
        return setError(kNotInNormalOperation);
    QByteArray data;
    QString error;
    // Read first: a failed read leaves an existing file as it was.
    if (!readSettingsData(hid, d()->palvo, &data, &error))
        return setError(error);
    if (!VTNFirmwareSettings::saveToFile(data, path, &error)) {
        qCWarning(lcSettings) << "cannot write" << path << error;
        return setError(error);
    }
    return setError(QString());
}

bool VTNSettingsController::loadFile(const QString& fileName)
{
    const QString path = localPath(fileName);
    QByteArray data;
    QString error;
    if (!VTNFirmwareSettings::loadFromFile(path, &data, &error))
        qCWarning(lcSettings) << "cannot read" << path << error;
    else
        error.clear();
    const bool written = error.isEmpty() && writeFileData(data, &error);
    // Whatever part of the file the device took is stored.
    QString saveError;
    storeSettings(true, &saveError);
    // The first failure is the one to tell.
    setError(written ? saveError : error);
    return written;
}

bool VTNSettingsController::writeFileData(const QByteArray& data, QString* error)
{
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (!hid || hid->mode() != VTNDevice::Hid) {
        *error = kNotInNormalOperation;
        return false;
    }
    // The client holds the device while the block goes in; when it ends the
    // other controllers reload and show what the device took.
    VTNDeviceClient client(this, 1, true);
    const bool written = writeSettingsData(hid, d()->palvo, data, error);
    client.markWritten();
    return written;
}
