#pragma once

#include "vtndevicecontroller.h"

class VTNClock;
class VTNFatoryResetControllerPrivate;

// Puts the bound device back to its factory settings: default settings,
// stored to flash, then a restart 2.5 s later. A step the device refuses
// ends the sequence; nothing is restarted then.
class VTNFatoryResetController : public VTNDeviceController
{
    Q_OBJECT

public:
    static constexpr int kRestartDelay = 2500;

    explicit VTNFatoryResetController(QObject* parent = nullptr);
    // A pending restart is not sent.
    ~VTNFatoryResetController() override;

    // The clock and length of the wait before the restart; null: the bound
    // device's clock.
    void setClock(VTNClock* clock);
    void setRestartDelay(int msec);
    int restartDelay() const;
    bool isRestartPending() const;

public slots:
    void start();

private slots:
    void dreset();

private:
    VTNFatoryResetControllerPrivate* d();
    const VTNFatoryResetControllerPrivate* d() const;
};
