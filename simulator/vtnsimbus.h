#pragma once

#include "vtndeviceplatform.h"
#include "vtnsimcontroller.h"
#include "vtnsimautotune.h"
#include "vtnsimframes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class VTNSimHidBackend;
class VTNSimHotplugMonitor;
class VTNSimTouchScene;
class VTNSimUsbBackend;

// The simulated machine: controllers on a USB bus, seen through the HID and
// USB back-ends, with hot-plug notifications on the same paths those
// back-ends enumerate. A controller is in HID mode (its two HID collections),
// in its DFU loader (one USB device), restarting (on neither) or unplugged.
//
// Restarts the controller asks for itself ("dreset", report 7) arrive inside
// the host's transfer, so nothing happens there: the controller leaves the
// bus on a 0-ms timer of the clock and comes back restartDelay() later. With
// a manual clock, advancing it runs both steps. plug(), unplug() and
// leaveDfu() are for test code and scripts and announce their removals and
// arrivals at once; leaveDfu() defers only the arrival.
//
// The bus lives on one thread (the GUI thread): call it from there. A
// restart asked for on another thread is handed over to the bus's thread.
class VTNSimBus : public QObject, public VTNDevicePlatform
{
    Q_OBJECT

public:
    enum class Mode { Unplugged, Hid, Restarting, Dfu };
    Q_ENUM(Mode)

    static constexpr int kDefaultRestartDelay = 1000;

    // `clock` null: the system clock.
    explicit VTNSimBus(const QList<VTNSimControllerConfig>& configs = {}, VTNClock* clock = nullptr,
                       QObject* parent = nullptr);
    ~VTNSimBus() override;

    VTNHidBackend& hid() override;
    VTNUsbBackend& usb() override;
    VTNHotplugMonitor* hotplug() override;
    VTNClock* clock() override;

    // Plugs a controller in: it starts in HID mode and its collections
    // arrive. A controller that was unplugged powers up afresh (settings from
    // flash). Refused (null / false) while one with the same serial is on the
    // bus.
    std::shared_ptr<VTNSimController> plug(const VTNSimControllerConfig& config);
    bool plug(const std::shared_ptr<VTNSimController>& controller);
    // Pulls the cable, whatever the mode: its interfaces are removed and
    // open connections fail; a restart in progress never completes. False
    // for a serial that is not plugged.
    bool unplug(const QString& serialNumber);
    // A controller in its loader starts its firmware: the USB device is
    // removed now and the HID collections arrive restartDelay() later.
    // False unless the controller is in its loader.
    bool leaveDfu(const QString& serialNumber);

    // Keeps each controller's flash copy in `directory` ("SERIAL.flash"), so
    // that saved settings survive the program: for the controllers on the
    // bus now (a copy found there is taken at once) and those plugged
    // later. Empty: flash lives with the controller objects only.
    void setStateDirectory(const QString& directory);
    QString stateDirectory() const { return m_stateDirectory; }

    // Plays `scene` on the touch report of every controller, those plugged
    // later included, each from the moment it gets it; null: nothing touches.
    void setTouchScene(std::shared_ptr<const VTNSimTouchScene> scene);
    std::shared_ptr<const VTNSimTouchScene> touchScene() const { return m_touchScene; }
    // How the controllers draw the scene in their sensor frames (report 9),
    // from now on.
    void setFrameConfig(const VTNSimFrameConfig& config);
    VTNSimFrameConfig frameConfig() const { return m_frameConfig; }
    // How the ORVA KESTO and LUMO controllers tune themselves ("dtune",
    // "cosensor") and the Palvo 55's "tune enableall", from now on.
    void setTuneConfig(const VTNSimTuneConfig& config);

    // How long a restarting controller stays off the bus.
    int restartDelay() const { return m_restartDelay; }
    void setRestartDelay(int msec);

    // Any controller the bus has seen, unplugged ones included; null for an
    // unknown serial. Serials compare without regard to case.
    std::shared_ptr<VTNSimController> controller(const QString& serialNumber) const;
    QList<std::shared_ptr<VTNSimController>> controllers() const;
    Mode mode(const QString& serialNumber) const;
    bool isInHidMode(const QString& serialNumber) const { return mode(serialNumber) == Mode::Hid; }
    bool isInDfuMode(const QString& serialNumber) const { return mode(serialNumber) == Mode::Dfu; }
    // The interface paths the controller shows now; empty while off the bus.
    QStringList interfacePaths(const QString& serialNumber) const;

private:
    struct Slot;

    Slot* find(const QString& serialNumber) const;
    // Called through the controller's restart handler.
    void restartRequested(const QString& serialNumber, bool toLoader);
    // The loader started downloaded firmware: the controller comes back in
    // HID mode with that release.
    void firmwareStarted(const QString& serialNumber, quint16 release);
    void beginRestart(Slot& slot, bool toLoader);
    // Takes the controller off whichever back-end lists it and announces
    // the removal of its paths.
    void detach(Slot& slot);
    void attach(Slot& slot, Mode mode);
    QStringList pathsOf(const Slot& slot, Mode listedAs) const;

    VTNClock* const m_clock;
    const std::unique_ptr<VTNSimHidBackend> m_hid;
    const std::unique_ptr<VTNSimUsbBackend> m_usb;
    const std::unique_ptr<VTNSimHotplugMonitor> m_monitor;
    // Keyed by lower-case serial. Slots are never erased, so their timers
    // never die inside their own callbacks.
    std::map<QString, std::unique_ptr<Slot>> m_slots;
    int m_restartDelay = kDefaultRestartDelay;
    QString m_stateDirectory;
    std::shared_ptr<const VTNSimTouchScene> m_touchScene;
    VTNSimFrameConfig m_frameConfig;
    VTNSimTuneConfig m_tuneConfig;
};
