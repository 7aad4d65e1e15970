/*
 * Simulates a USB bus where each controller, keyed by its lower-case serial, is listed by the HID
 * back-end, by the USB (DFU) back-end, or by neither, and the hot-plug monitor announces each path
 * as it appears or goes. plug() gives a controller a Slot with two clock timers, installs the
 * scene player, frames and tuning on it, and attach() lists it in HID mode. A restart the
 * controller asks for goes through restartRequested() and beginRestart(), which start the leave
 * timer. That timer detaches the controller and starts the return timer, which attaches it again
 * in DFU or HID mode. Firmware started through the USB back-end is queued to firmwareStarted(),
 * which stores the release and calls leaveDfu().
 */
#include "vtnsimbus.h"

#include "vtnclock.h"
#include "vtnsimhidbackend.h"
#include "vtnsimhotplugmonitor.h"
#include "vtnsimsceneplayer.h"
#include "vtnsimusbbackend.h"

#include <QMetaObject>
#include <QThread>

// One slot per serial that has been plugged; an unplugged controller keeps its slot, so plug() can
// reuse it and controller() can still find it.
struct VTNSimBus::Slot
{
    std::shared_ptr<VTNSimController> controller;
    Mode mode = Mode::Unplugged;
    // mode is what the bus reports, while listedAs records which back-end actually holds the
    // controller, so detach() removes it from the right one even when mode is already Restarting.
    Mode listedAs = Mode::Unplugged; // the back-end that lists it: Hid, Dfu or none
    bool backInLoader = false;       // where a restart ends
    // The leave timer runs at 0 ms after a restart request; the return timer runs restartDelay()
    // after the controller has left.
    std::unique_ptr<VTNTimer> leaveTimer;
    std::unique_ptr<VTNTimer> returnTimer;
};

VTNSimBus::VTNSimBus(const QList<VTNSimControllerConfig>& configs, VTNClock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? clock : VTNClock::system())
    , m_hid(std::make_unique<VTNSimHidBackend>())
    , m_usb(std::make_unique<VTNSimUsbBackend>())
    , m_monitor(std::make_unique<VTNSimHotplugMonitor>())
{
    // The USB back-end runs on the same clock as the slots' timers.
    m_usb->setClock(m_clock);
    m_usb->setFirmwareStartHandler([this](const QString& serial, quint16 release) {
        // The notification is queued to the bus's thread, so firmwareStarted() runs later from the
        // event loop and never inside the back-end's own call; the serial and release are captured
        // by value.
        QMetaObject::invokeMethod(this, [this, serial, release] { firmwareStarted(serial, release); },
                                  Qt::QueuedConnection);
    });
    // A second config with an already plugged serial is refused by plug(), and its new controller
    // is dropped.
    for (const VTNSimControllerConfig& config : configs)
        plug(config);
}

VTNSimBus::~VTNSimBus()
{
    // Controllers may outlive the bus; their handlers and its clock must
    // not reach it.
    for (const auto& entry : m_slots) {
        // The restart handler lambda captures `this`, so it is emptied here.
        entry.second->controller->setRestartHandler({});
        entry.second->controller->setClock(nullptr);
    }
}

VTNHidBackend& VTNSimBus::hid()
{
    return *m_hid;
}

VTNUsbBackend& VTNSimBus::usb()
{
    return *m_usb;
}

VTNHotplugMonitor* VTNSimBus::hotplug()
{
    return m_monitor.get();
}

VTNClock* VTNSimBus::clock()
{
    return m_clock;
}

void VTNSimBus::setStateDirectory(const QString& directory)
{
    m_stateDirectory = directory;
    for (const auto& entry : m_slots) {
        entry.second->controller->setStateDirectory(directory);
        const QString serial = entry.second->controller->serialNumber();
        // A stored release of 0 counts as none and leaves the controller's own release unchanged.
        if (const quint16 release = VTNSimDfuLoader::storedRelease(directory, serial))
            entry.second->controller->setFirmwareRelease(release);
    }
}

void VTNSimBus::setTouchScene(std::shared_ptr<const VTNSimTouchScene> scene)
{
    m_touchScene = std::move(scene);
    // Unplugged controllers are included, because their slots stay in m_slots.
    for (const auto& entry : m_slots) {
        VTNSimScenePlayer::install(*entry.second->controller, m_touchScene, m_clock);
        VTNSimFrames::install(*entry.second->controller, m_touchScene, m_clock, m_frameConfig);
    }
}

void VTNSimBus::setFrameConfig(const VTNSimFrameConfig& config)
{
    m_frameConfig = config;
    for (const auto& entry : m_slots)
        VTNSimFrames::install(*entry.second->controller, m_touchScene, m_clock, m_frameConfig);
}

namespace {
void installTuning(VTNSimController& controller, VTNClock* clock, const VTNSimTuneConfig& config)
{
    // Clearing the low bit lets each pair of ids share one branch; for example, 5 & ~1 gives 4 and
    // 33 & ~1 gives 32. Any other product gets no tuning commands.
    const int product = controller.productId() & ~1;
    if (product == 2 || product == 4)
        VTNSimAutoTune::install(controller, clock, config);
    else if (product == 32)
        VTNSimPalvoTune::install(controller);
}
} // namespace

void VTNSimBus::setTuneConfig(const VTNSimTuneConfig& config)
{
    m_tuneConfig = config;
    for (const auto& entry : m_slots)
        installTuning(*entry.second->controller, m_clock, m_tuneConfig);
}

void VTNSimBus::setRestartDelay(int msec)
{
    // A negative delay is clamped to 0.
    m_restartDelay = qMax(0, msec);
}

// --- plugging -------------------------------------------------------------------

std::shared_ptr<VTNSimController> VTNSimBus::plug(const VTNSimControllerConfig& config)
{
    VTNSimControllerConfig withState = config;
    // A config without its own state directory inherits the bus's directory.
    if (withState.stateDirectory.isEmpty())
        withState.stateDirectory = m_stateDirectory;
    auto controller = std::make_shared<VTNSimController>(withState);
    return plug(controller) ? controller : nullptr;
}

bool VTNSimBus::plug(const std::shared_ptr<VTNSimController>& controller)
{
    if (!controller)
        return false;
    const QString key = controller->serialNumber().toLower();
    auto it = m_slots.find(key);
    if (it == m_slots.end()) {
        auto slot = std::make_unique<Slot>();
        Slot* s = slot.get();
        s->leaveTimer = m_clock->createTimer();
        // m_restartDelay is read when the callback fires, so a delay changed after a restart
        // request still applies to that restart.
        s->leaveTimer->setCallback([this, s] {
            detach(*s);
            s->returnTimer->start(m_restartDelay);
        });
        s->returnTimer = m_clock->createTimer();
        // backInLoader, set by beginRestart() or leaveDfu(), decides whether the controller
        // returns as a DFU device or as HID collections.
        s->returnTimer->setCallback([this, s] { attach(*s, s->backInLoader ? Mode::Dfu : Mode::Hid); });
        it = m_slots.emplace(key, std::move(slot)).first;
    } else if (it->second->mode != Mode::Unplugged) {
        return false;
    }

    Slot& slot = *it->second;
    slot.controller = controller;
    // A controller that already has its own state file keeps it.
    if (!m_stateDirectory.isEmpty() && controller->stateFile().isEmpty())
        controller->setStateDirectory(m_stateDirectory);
    // The scene player is installed only when there is a scene, while frames and tuning are always
    // installed.
    if (m_touchScene)
        VTNSimScenePlayer::install(*controller, m_touchScene, m_clock);
    VTNSimFrames::install(*controller, m_touchScene, m_clock, m_frameConfig);
    installTuning(*controller, m_clock, m_tuneConfig);
    // A controller that lost power starts from its flash copy.
    if (!controller->isPlugged())
        controller->powerUp();
    // Its flash writes take their time on the bus's clock.
    controller->setClock(m_clock);
    if (const quint16 release = VTNSimDfuLoader::storedRelease(m_stateDirectory, controller->serialNumber()))
        controller->setFirmwareRelease(release);
    const QString serial = controller->serialNumber();
    // The handler captures the serial rather than the slot, and restartRequested() looks the slot
    // up again when it runs.
    controller->setRestartHandler([this, serial](bool toLoader) { restartRequested(serial, toLoader); });
    attach(slot, Mode::Hid);
    return true;
}

bool VTNSimBus::unplug(const QString& serialNumber)
{
    Slot* slot = find(serialNumber);
    if (!slot || slot->mode == Mode::Unplugged)
        return false;
    // Stopping both timers means a restart in flight never brings the controller back.
    slot->leaveTimer->stop();
    slot->returnTimer->stop();
    slot->controller->setRestartHandler({});
    slot->controller->unplug();
    // The mode is set before detach(), so receivers of the removal already see Unplugged.
    slot->mode = Mode::Unplugged;
    detach(*slot);
    return true;
}

bool VTNSimBus::leaveDfu(const QString& serialNumber)
{
    Slot* slot = find(serialNumber);
    if (!slot || slot->mode != Mode::Dfu)
        return false;
    // Unplugging and then powering up restarts the controller from its flash copy.
    slot->controller->unplug();
    slot->controller->powerUp();
    slot->mode = Mode::Restarting;
    // With backInLoader false, the return timer brings the controller back in HID mode.
    slot->backInLoader = false;
    detach(*slot);
    // A receiver of the removal may have pulled the cable meanwhile.
    if (slot->mode == Mode::Restarting)
        slot->returnTimer->start(m_restartDelay);
    return true;
}

void VTNSimBus::firmwareStarted(const QString& serialNumber, quint16 release)
{
    Slot* slot = find(serialNumber);
    // A queued notification for a controller that has since left DFU, for example one that was
    // unplugged, is ignored.
    if (!slot || slot->mode != Mode::Dfu)
        return;
    slot->controller->setFirmwareRelease(release);
    // Storing the release lets a later plug() or setStateDirectory() restore it from the
    // directory.
    VTNSimDfuLoader::storeRelease(m_stateDirectory, serialNumber, release);
    leaveDfu(serialNumber);
}

// --- restarts -------------------------------------------------------------------

void VTNSimBus::restartRequested(const QString& serialNumber, bool toLoader)
{
    // Inside the host's transfer: only note the restart and start a timer.
    auto begin = [this, serialNumber, toLoader] {
        if (Slot* slot = find(serialNumber))
            beginRestart(*slot, toLoader);
    };
    // On the bus's thread the restart begins at once; otherwise it is queued to that thread.
    if (QThread::currentThread() == thread())
        begin();
    else
        QMetaObject::invokeMethod(this, begin, Qt::QueuedConnection);
}

void VTNSimBus::beginRestart(Slot& slot, bool toLoader)
{
    // A queued request for a controller unplugged meanwhile is dropped.
    if (slot.mode == Mode::Unplugged)
        return;
    // Setting the mode at once makes interfacePaths() report nothing, even though the back-end
    // still lists the controller until the leave timer fires.
    slot.mode = Mode::Restarting;
    slot.backInLoader = toLoader;
    // A second request while the controller is off the bus cancels the pending return. The leave
    // timer's detach() then removes nothing, because listedAs is already Unplugged, and the full
    // delay starts again; the later toLoader wins.
    slot.returnTimer->stop();
    slot.leaveTimer->start(0);
}

// --- back-ends and announcements --------------------------------------------------

void VTNSimBus::detach(Slot& slot)
{
    // The paths are taken before removal, because afterwards the back-end no longer reports them.
    // They are announced only after the listing is gone.
    const QStringList paths = pathsOf(slot, slot.listedAs);
    if (slot.listedAs == Mode::Hid)
        m_hid->removeController(slot.controller);
    else if (slot.listedAs == Mode::Dfu)
        m_usb->removeController(slot.controller);
    // Resetting listedAs makes a repeated detach() do nothing.
    slot.listedAs = Mode::Unplugged;
    for (const QString& path : paths)
        m_monitor->announceRemoval(path);
}

void VTNSimBus::attach(Slot& slot, Mode mode)
{
    // The controller is replugged and listed before its mode is set and its arrivals are
    // announced, so receivers find it ready. Any mode other than Hid goes to the USB back-end.
    slot.controller->replug();
    if (mode == Mode::Hid)
        m_hid->addController(slot.controller);
    else
        m_usb->addController(slot.controller);
    slot.mode = mode;
    slot.listedAs = mode;
    for (const QString& path : pathsOf(slot, mode))
        m_monitor->announceArrival(path);
}

QStringList VTNSimBus::pathsOf(const Slot& slot, Mode listedAs) const
{
    const QString serial = slot.controller->serialNumber();
    switch (listedAs) {
    case Mode::Hid:
        // HID mode shows the back-end's interface paths for the serial, DFU mode one device path,
        // and the other modes none.
        return m_hid->interfacePaths(serial);
    case Mode::Dfu:
        return {VTNSimUsbBackend::devicePath(serial)};
    case Mode::Unplugged:
    case Mode::Restarting:
        break;
    }
    return {};
}

// --- queries --------------------------------------------------------------------

VTNSimBus::Slot* VTNSimBus::find(const QString& serialNumber) const
{
    const auto it = m_slots.find(serialNumber.toLower());
    return it == m_slots.end() ? nullptr : it->second.get();
}

std::shared_ptr<VTNSimController> VTNSimBus::controller(const QString& serialNumber) const
{
    const Slot* slot = find(serialNumber);
    return slot ? slot->controller : nullptr;
}

QList<std::shared_ptr<VTNSimController>> VTNSimBus::controllers() const
{
    QList<std::shared_ptr<VTNSimController>> list;
    // The order follows std::map, so controllers come sorted by lower-case serial.
    for (const auto& entry : m_slots)
        list.append(entry.second->controller);
    return list;
}

VTNSimBus::Mode VTNSimBus::mode(const QString& serialNumber) const
{
    const Slot* slot = find(serialNumber);
    return slot ? slot->mode : Mode::Unplugged;
}

QStringList VTNSimBus::interfacePaths(const QString& serialNumber) const
{
    // A restarting controller is off the bus even before its removal is
    // announced.
    const Slot* slot = find(serialNumber);
    // This uses mode rather than listedAs, which is what makes a Restarting controller show no
    // paths.
    return slot ? pathsOf(*slot, slot->mode) : QStringList();
}
