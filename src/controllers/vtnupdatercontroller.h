#pragma once

#include "vtndevice.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class VTNApiManager;
class VTNApiReply;
class VTNClock;
class VTNFirmwareController;
class VTNTimer;

// Asks the web service for newer software and firmware once the user has
// agreed to share (`enable`, bound to the stored consent), tells the window
// what it found, and on the user's request fetches it: a firmware image goes
// to the firmware controller of the device it was asked for, software is
// saved to the user's download folder (this program never runs an
// installer). Every step that fails stops there with `errorAlert`.
class VTNUpdaterController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(VTNApiManager* apiManager READ apiManager WRITE setApiManager NOTIFY apiManagerChanged)
    Q_PROPERTY(VTNFirmwareController* firmwareCtrl READ firmwareCtrl WRITE setFirmwareCtrl NOTIFY firmwareCtrlChanged)
    Q_PROPERTY(VTNDevice* device READ device WRITE setDevice NOTIFY devicesChanged)
    Q_PROPERTY(bool enable READ enable WRITE setEnable NOTIFY enableChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum UpdateType { SOFTWARE = 0, FIRMWARE = 1 };
    Q_ENUM(UpdateType)

    struct Delays
    {
        int start = 1000;
        int softwareCheck = 2000;
        int firmwareCheck = 10000;
        int softwareRetry = 300000;
    };

    explicit VTNUpdaterController(QObject* parent = nullptr);
    ~VTNUpdaterController() override;

    VTNApiManager* apiManager() const;
    void setApiManager(VTNApiManager* manager);
    VTNFirmwareController* firmwareCtrl() const;
    void setFirmwareCtrl(VTNFirmwareController* controller);
    VTNDevice* device() const;
    void setDevice(VTNDevice* device);
    bool enable() const;
    void setEnable(bool enable);
    bool busy() const;

    void setClock(VTNClock* clock);
    void setDelays(const Delays& delays);
    // Where software is saved; empty: the user's download folder.
    void setDownloadDirectory(const QString& directory);
    // What the software check says of this machine.
    static QString softwarePlatform();

public slots:
    void checkFirmwareUpdate(bool checkInDfu);
    void checkFirmwareUpdate() { checkFirmwareUpdate(false); }
    void checkSoftwareUpdate();
    // The user agreed: fetch what was found for the bound device.
    void updateFirmware();
    void updateSoftware();
    void start();
    void stop();

signals:
    void apiManagerChanged();
    void firmwareCtrlChanged();
    void devicesChanged(VTNDevice* device);
    void deviceChanged(VTNDevice* device);
    void enableChanged(bool enable);
    void busyChanged(bool busy);
    void updateAvailable(VTNUpdaterController::UpdateType type, const QString& msg);
    // 0..1, or -1 while the size of a download is unknown (busy).
    void progressChanged(float value);
    void errorAlert(const QString& msg);
    // The software update was saved here.
    void softwareSaved(const QString& path);

private:
    class Private;
    std::unique_ptr<Private> d;
};
