#pragma once

#include "vtndevicecontroller.h"

class VTNClock;
class VTNSettingsControllerPrivate;

// Saves the device's settings to its flash and to and from settings files.
//
// Every change made through another controller of the device reloads this
// one. The first such reload while it is active arms it; from then on each
// reload (re)starts a ten-second wait, and "ssave" is sent when it runs out,
// so a burst of changes costs one flash write.
class VTNSettingsController : public VTNDeviceController
{
    Q_OBJECT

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

public slots:
    // Saves now, pending or not.
    bool save();
    // Writes the device's settings to a file (a path or a "file:" URL).
    bool saveFile(const QString& name);
    // Writes a settings file to the device, then saves to flash whatever
    // the device made of it.
    bool loadFile(const QString& fileName);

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
};
