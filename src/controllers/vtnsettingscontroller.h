#pragma once

#include "vtndevicecontroller.h"

class VTNClock;
class VTNSettingsControllerPrivate;

// Saves the device's settings to its flash and to and from settings files.
//
// Every change made through another controller of the device reloads this
// one. Each reload that follows a change (re)starts a ten-second wait, and
// "ssave" is sent when it runs out, so a burst of changes costs one flash
// write. Touches parked in stand-by are no change to save: that reload only
// arms the controller.
class VTNSettingsController : public VTNDeviceController
{
    Q_OBJECT
    // Why the last save, saveFile() or loadFile() failed; empty after success.
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)

public:
    static constexpr int kSaveDelay = 10000;

    explicit VTNSettingsController(QObject* parent = nullptr);
    // A pending save is dropped.
    ~VTNSettingsController() override;

    // The clock of the save wait; null (the default): the bound device's
    // clock, or the system clock. Applies from the next wait on.
    void setClock(VTNClock* clock);
    bool isArmed() const;
    bool isSavePending() const;
    // Bound to a Palvo 55 (32, or 33 in its loader).
    bool isPalvo() const;
    QString errorString() const;

public slots:
    // Saves now, pending or not.
    bool save();
    // Saves now when a change waits for its save, else does nothing (a quit
    // that skips the window's close must not drop it).
    bool savePending();
    // Writes the device's settings to a file (a path or a "file:" URL).
    bool saveFile(const QString& name);
    // Writes a settings file to the device, then saves to flash whatever
    // the device made of it.
    bool loadFile(const QString& fileName);

signals:
    void errorStringChanged(const QString& errorString);

protected:
    bool load(VTNDeviceClient& client) override;

private slots:
    // Saves when a save is pending or `force` is set.
    bool saveSettings(bool force);
    bool saveSettings();

private:
    VTNSettingsControllerPrivate* d();
    const VTNSettingsControllerPrivate* d() const;
    void startSaveTimer();
    void bindingChanged(VTNDevice* device);
    bool setError(const QString& reason);
    bool writeFileData(const QByteArray& data, QString* error);
    // The save itself; `reason` stays null when nothing was to be saved.
    bool storeSettings(bool force, QString* reason);
};
