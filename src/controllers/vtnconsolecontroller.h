#pragma once

#include "vtndevicecontroller.h"

#include <QList>
#include <QQmlListProperty>
#include <QString>

#include <functional>

class VTNClock;
class VTNConsoleCmd;
class VTNConsoleControllerPrivate;
class VTNDeviceManager;

// The support console: runs one typed line at a time against the bound
// device and keeps the last 100 lines with their answers.
//
// A line is a controller command ("th 40": the name, then its arguments),
// sent as one property write and answered with the controller's reply, or
// one of the local commands "help"/"?", "supload FILE", "sdownload FILE" and
// "dfaupload FILE". Every failure is told in the entry's result.
class VTNConsoleController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<VTNConsoleCmd> cmds READ qmlCmds NOTIFY cmdsChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)

public:
    static constexpr int kMaxHistory = 100;

    explicit VTNConsoleController(QObject* parent = nullptr);
    ~VTNConsoleController() override;

    QList<VTNConsoleCmd*> history() const;
    QQmlListProperty<VTNConsoleCmd> qmlCmds();
    // A firmware upload is running; further lines wait for it.
    bool isBusy() const;
    // Percent of the running firmware upload.
    int progress() const;

    // The command list of the local help, aligned in two columns.
    static QString localHelp();

    // Runs a firmware image on a device in its loader; calls `progress` with
    // a percentage and `done` once with the outcome (true: the image was
    // written). By default the console runs the firmware update job of
    // the device manager: the download on its worker thread, every wait
    // bounded, and the controller waited for until it is back.
    using FirmwareUpload = std::function<void(VTNDevice* device, const QString& path,
                                              std::function<void(int percent)> progress,
                                              std::function<void(bool ok, const QString& message)> done)>;
    void setFirmwareUpload(FirmwareUpload upload);
    // The manager and clock of the default upload; null: the application's
    // manager and the device's clock.
    void setDeviceManager(VTNDeviceManager* manager);
    void setClock(VTNClock* clock);

    Q_INVOKABLE void execute(const QString& line);
    Q_INVOKABLE void clear();

signals:
    void cmdsChanged();
    void busyChanged();
    void progressChanged();
    // The entry's output is complete.
    void commandFinished(VTNConsoleCmd* entry);

protected:
    VTNConsoleCmd* addCmd(const QString& line, const QString& result);
    void uploadSettings(const QString& path, VTNConsoleCmd* entry);
    void downloadSettings(const QString& path, VTNConsoleCmd* entry);
    void parseDeviceFirmwareAppUpload(const QString& path, VTNConsoleCmd* entry);

private:
    void runFirmwareUpdate(VTNDevice* device, const QString& path, std::function<void(int)> progress,
                           std::function<void(bool, const QString&)> done);
    VTNConsoleControllerPrivate* d();
    const VTNConsoleControllerPrivate* d() const;
};
