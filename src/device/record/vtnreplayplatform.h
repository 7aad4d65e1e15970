#pragma once

#include "vtndeviceplatform.h"
#include "vtntrafficlog.h"

#include <QString>

#include <functional>
#include <memory>

// Plays a recording back as the machine: enumerations give what they gave
// then, each open of a path gives its next recorded outcome, and each
// opened interface answers its transfers in the order recorded, checking
// that the program asks what it asked then. Hot-plug notices come in their
// place in the recording: once everything recorded before them has been
// asked for, on the next turn of the event loop.
//
// Touch and frame reports are polled on timers, which need not tick as
// often as they did then: a poll past the recorded ones fails like a lost
// read, and polls left over at the end are no divergence.
//
// The first time the program asks something else (another report, another
// request, more than was recorded) the replay has diverged: error() says
// where, and from then on every transfer fails, nothing more is listed and
// the removal of every interface opened so far is announced, as if the
// controllers were gone.
class VTNReplayPlatform : public VTNDevicePlatform
{
public:
    // Loads `path`; null with `error` when it is not a whole recording.
    static std::shared_ptr<VTNReplayPlatform> load(const QString& path, QString* error);
    explicit VTNReplayPlatform(const QList<VTNTrafficEvent>& events, const QString& name = QString());
    ~VTNReplayPlatform() override;

    VTNHidBackend& hid() override;
    VTNUsbBackend& usb() override;
    VTNHotplugMonitor* hotplug() override;

    // Where the session left the recording; empty while it follows it.
    QString error() const;
    bool hasDiverged() const;
    // Called once, with error(), when the session diverges (on the thread
    // that made the transfer).
    void setDivergenceHandler(std::function<void(const QString&)> handler);
    // What the recording holds that the session has not asked for yet
    // (closing an interface and polls aside); empty when it has all been
    // replayed.
    QString unplayed() const;

private:
    class State;
    class Hid;
    class Usb;
    class Monitor;
    const std::shared_ptr<State> m_state;
    std::unique_ptr<Hid> m_hid;
    std::unique_ptr<Usb> m_usb;
    std::unique_ptr<Monitor> m_monitor;
};
