#pragma once

#include "vtndevicecontroller.h"

class VTNClock;
class VTNRestartControllerPrivate;

// Stores the bound device's settings to flash and restarts it 1.5 s later;
// nothing is restarted when the device refuses to save.
class VTNRestartController : public VTNDeviceController
{
    Q_OBJECT

public:
    static constexpr int kRestartDelay = 1500;

    explicit VTNRestartController(QObject* parent = nullptr);
    // A pending restart is not sent.
    ~VTNRestartController() override;

    // The clock and length of the wait before the restart; null: the bound
    // device's clock.
    void setClock(VTNClock* clock);
    void setRestartDelay(int msec);
    int restartDelay() const;
    bool isRestartPending() const;

public slots:
    void restart();

private slots:
    void dreset();

private:
    VTNRestartControllerPrivate* d();
    const VTNRestartControllerPrivate* d() const;
};
