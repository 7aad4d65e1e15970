#include "vtnsettingscontroller.h"

#include "vtnfirmwaresettings.h"

#include "vtnclock.h"
#include "vtncommands.h"
#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtnproductrules.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSettings, "vtn.controllers.settings")

namespace {

const QString kSave = QStringLiteral("ssave");

// A QML file dialog hands over URLs ("file:///C:/x.vts", "file:///home/x.vts").
QString localPath(const QString& name)
{
    if (name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(name).toLocalFile();
    return name;
}

// The settings-file feature plugs in here: the device's settings as the
// bytes of a settings file (the Palvo or the Kesto form) and back. Until it
// exists there is nothing to read or write.
// The settings-file feature of the controller's family.
std::unique_ptr<VTNFirmwareSettings> settingsFeature(bool palvo)
{
    if (palvo)
        return std::make_unique<VTNFirmwareSettingsPalvo>();
    return std::make_unique<VTNFirmwareSettingsKesto>();
}

bool readSettingsData(VTNDeviceHID* device, bool palvo, QByteArray* data)
{
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(palvo);
    if (!feature->readDataFromDevice(device)) {
        qCWarning(lcSettings) << "cannot read the settings:" << feature->errorString();
        return false;
    }
    *data = feature->getData();
    return true;
}

bool writeSettingsData(VTNDeviceHID* device, bool palvo, const QByteArray& data)
{
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(palvo);
    feature->setData(data);
    if (!feature->writeDataToDevice(device)) {
        qCWarning(lcSettings) << "cannot write the settings:" << feature->errorString();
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

bool VTNSettingsController::load(VTNDeviceClient& client)
{
    const int product = VTNProductRules::productNumber(device());
    d()->palvo = product == 32 || product == 33;
    // A reload after a write is a change to save, the first one included;
    // other reloads (a new binding) only arm the controller.
    if (d()->armed || client.followsWrite()) {
        d()->armed = true;
        startSaveTimer();
    } else if (isActive()) {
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
        return false;
    }
    // Saving changes no value: the other controllers need not reload.
    VTNDeviceClient client(this, 1, false);
    if (VTNCommands::send(client, kSave))
        return true;
    qCWarning(lcSettings) << "the controller did not save its settings:" << client.answer();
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

bool VTNSettingsController::saveFile(const QString& name)
{
    const QString path = localPath(name);
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (!hid || hid->mode() != VTNDevice::Hid)
        return false;
    QByteArray data;
    // Read first: a failed read leaves an existing file as it was.
    if (!readSettingsData(hid, d()->palvo, &data))
        return false;
    QString error;
    if (!VTNFirmwareSettings::saveToFile(data, path, &error)) {
        qCWarning(lcSettings) << "cannot write" << path << error;
        return false;
    }
    return true;
}

bool VTNSettingsController::loadFile(const QString& fileName)
{
    const QString path = localPath(fileName);
    QByteArray data;
    QString error;
    if (!VTNFirmwareSettings::loadFromFile(path, &data, &error))
        qCWarning(lcSettings) << "cannot read" << path << error;
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    const bool written =
        hid && hid->mode() == VTNDevice::Hid && !data.isEmpty() && writeSettingsData(hid, d()->palvo, data);
    // Whatever part of the file the device took is stored.
    saveSettings(true);
    return written;
}
