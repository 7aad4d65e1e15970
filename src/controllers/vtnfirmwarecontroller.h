#pragma once

#include "dfu/vtnfirmwareupdatejob.h"
#include "vtndevicecontroller.h"

#include <QByteArray>

class VTNClock;
class VTNDeviceManager;
class VTNFirmwareControllerPrivate;
class VTNSettingsController;

// Updates the bound controller's firmware from a file the user picks or from
// bytes handed in (the online update). The file's suffix must be the one of
// the controller's product; the image is checked as a whole before a
// controller in HID mode is restarted into its loader. The update itself is
// a VTNFirmwareUpdateJob: the window follows `progress` and `upgrading`, and
// every failure ends with error(message).
class VTNFirmwareController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool upgrading READ upgrading NOTIFY upgradingChanged)
    Q_PROPERTY(VTNDeviceManager* manager READ deviceManager WRITE setDeviceManager NOTIFY deviceManagerChanged)
    // Its pending save of the controller is sent before the restart.
    Q_PROPERTY(VTNSettingsController* settingsController READ settingsController WRITE setSettingsController NOTIFY
                   settingsControllerChanged)

public:
    static const QString kWrongExtension;
    static const QString kInvalidData;

    explicit VTNFirmwareController(QObject* parent = nullptr);
    ~VTNFirmwareController() override;

    float progress() const;
    bool upgrading() const;
    // Null: the application's device manager.
    VTNDeviceManager* deviceManager() const;
    void setDeviceManager(VTNDeviceManager* manager);
    VTNSettingsController* settingsController() const;
    void setSettingsController(VTNSettingsController* controller);
    // The clock of the waits; null: the bound device's.
    void setClock(VTNClock* clock);
    void setLimits(const VTNFirmwareUpdateJob::Limits& limits);

    // The firmware file suffix of a product (HID or loader product number);
    // n is the third and fourth character of the serial as a number.
    static QString extensionFor(int productId, const QString& serialNumber);
    // Whether the whole suffix of `fileName` is `expected` (letter case
    // aside); an empty `expected` takes any file.
    static bool extensionMatches(const QString& fileName, const QString& expected);

public slots:
    // A path or a "file:" URL. False with error() when nothing started.
    bool loadFile(const QString& fileName);
    // An image downloaded by the online update.
    bool loadUpdate(const QByteArray& data);
    QString extension() const;

signals:
    void progressChanged(float progress);
    void upgradingChanged(bool upgrading);
    void deviceManagerChanged();
    void settingsControllerChanged();
    void error(const QString& error);
    // The controller is back with its new firmware.
    void updated(const QString& message);

private:
    VTNFirmwareControllerPrivate* d();
    const VTNFirmwareControllerPrivate* d() const;
    bool startUpdate(const QByteArray& image);
    bool refuse(const QString& message);
    void setProgress(float progress);
    void setUpgrading(bool upgrading);
    void jobFinished(bool ok, const QString& message);
};
