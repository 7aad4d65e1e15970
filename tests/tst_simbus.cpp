// The simulated machine: controllers plugged and unplugged, restarting into
// their DFU loader and back, seen through the HID and USB back-ends and the
// hot-plug notifications. Time only moves through the manual clock.

#include "usb/vtnusbtransport.h"
#include "vtnmanualclock.h"
#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimhidbackend.h"
#include "vtnsimhotplugmonitor.h"
#include "vtnsimusbbackend.h"
#include "vtntextreport.h"

#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

// Every notification in order: "+path" for an arrival, "-path" for a removal.
struct EventLog
{
    // Connects to both monitor signals with lambdas that capture this and have no context object,
    // so Qt keeps the connections after the log is destroyed; each test therefore keeps its log
    // alive for as long as the monitor can emit.
    explicit EventLog(VTNHotplugMonitor* monitor)
    {
        QObject::connect(monitor, &VTNHotplugMonitor::interfaceArrived,
                         [this](const QString& path) { events.append('+' + path); });
        QObject::connect(monitor, &VTNHotplugMonitor::interfaceRemoved,
                         [this](const QString& path) { events.append('-' + path); });
    }

    // Hands back everything seen so far and leaves the log empty, so each check sees only what
    // happened since the previous take.
    QStringList take() { return std::exchange(events, {}); }

    QStringList events;
};

// Prefixes each path with the mark, the same form EventLog records; for example '+' and
// {"/dev/hidraw2"} give {"+/dev/hidraw2"}.
QStringList marked(QChar mark, const QStringList& paths)
{
    QStringList list;
    for (const QString& path : paths)
        list.append(mark + path);
    return list;
}

// The hidraw nodes listed, each once (a node lists both collections of its
// controller).
QStringList hidPaths(VTNDevicePlatform& platform)
{
    QStringList paths;
    // enumerate yields one entry per collection, so a node with two collections comes up twice;
    // the contains check drops the repeat and keeps first-seen order.
    for (const VTNHidInterfaceInfo& info : platform.hid().enumerate()) {
        if (!paths.contains(info.path))
            paths.append(info.path);
    }
    return paths;
}

// Paths of the USB back-end's devices in enumeration order; in these tests only controllers in
// their loader show up there.
QStringList usbPaths(VTNDevicePlatform& platform)
{
    QStringList paths;
    for (const VTNUsbDeviceInfo& info : platform.usb().enumerate())
        paths.append(info.path);
    return paths;
}

QString configurationPath(const VTNSimBus& bus, const QString& serial)
{
    // The first interface path, which is the hidraw node while the controller is in HID mode;
    // value(0) gives an empty QString when the serial has no interfaces.
    return bus.interfacePaths(serial).value(0);
}

std::unique_ptr<VTNHidConnection> openConfiguration(VTNSimBus& bus, const QString& serial)
{
    // Only the connection is kept: on failure it is null and the open error is dropped, so callers
    // that dereference it rely on the open succeeding.
    return bus.hid().open(configurationPath(bus, serial)).connection;
}

// One text exchange: the request, then the report read back. Null when the
// request or the read failed.
QByteArray ask(VTNHidConnection& connection, const QByteArray& name, const QByteArray& value = {})
{
    VTNTextReport::Buffer report;
    VTNTextReport::fill(report, name, value);
    // A failed request returns null at once, without trying the read.
    if (!connection.setFeature(report.data(), report.size()))
        return QByteArray();
    // The buffer is cleared and the report ID put back in byte 0 before the read, so no byte of
    // the request is left in what replyBytes parses.
    report.fill(0);
    report[0] = VTNTextReport::kReportId;
    if (!connection.getFeature(report.data(), report.size()))
        return QByteArray();
    return VTNTextReport::replyBytes(report);
}

// How the host asks a controller to restart.
enum class Trigger { Reset, ResetToLoader, OldFirmwareReport };

// Sends the restart request as the host does: the text commands and wait for
// an answer that never comes, the report 7 without one. Returns whether
// the request went out.
bool requestRestart(VTNHidConnection& connection, Trigger trigger)
{
    // Old-firmware path: one fixed-size report with the restart ID and zeros; nothing is read
    // back, so the result is just whether the set succeeded.
    if (trigger == Trigger::OldFirmwareReport) {
        const std::uint8_t report[VTNTextReport::kRestartReportSize] = {VTNTextReport::kRestartReportId, 0};
        return connection.setFeature(report, sizeof report);
    }
    VTNTextReport::Buffer report;
    // The value "dfu" asks for the loader; an empty value asks for a plain restart.
    VTNTextReport::fill(report, QByteArray("dreset"), trigger == Trigger::ResetToLoader ? QByteArray("dfu") : QByteArray());
    if (!connection.setFeature(report.data(), report.size()))
        return false;
    // The controller is gone before it could answer.
    report[0] = VTNTextReport::kReportId;
    // Inverted result: true only when the read fails, the sign that the controller has left the
    // bus.
    return !connection.getFeature(report.data(), report.size());
}

// Restarts a controller into its loader without a host (its interface may
// not open) and waits until it is back.
void enterLoader(VTNSimBus& bus, VTNManualClock& clock, const std::shared_ptr<VTNSimController>& controller)
{
    // Writes straight to the controller object rather than through the HID back-end, so it also
    // works when opening is denied, as permissionDenied needs.
    VTNTextReport::Buffer report;
    VTNTextReport::fill(report, QByteArray("dreset"), QByteArray("dfu"));
    QVERIFY(controller->setFeature(report.data(), report.size()));
    // One advance by the full restart delay brings the controller back; a failing QVERIFY here
    // returns only from this helper, and the calling test goes on.
    clock.advance(bus.restartDelay());
    QVERIFY(bus.isInDfuMode(controller->serialNumber()));
}

} // namespace

// Registers Trigger so it can be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(Trigger)

class TestSimBus : public QObject
{
    Q_OBJECT

private slots:
    void plugAndUnplug();
    void hidrawNodes();
    void notificationsOnlyWhileStarted();
    void restart_data();
    void restart();
    void restartFromAnotherThread();
    void unplugWhileRestarting_data();
    void unplugWhileRestarting();
    void loaderIdentity_data();
    void loaderIdentity();
    void loaderConnection();
    void leaveDfu();
    void settingsAcrossRestart_data();
    void settingsAcrossRestart();
    void permissionDenied_data();
    void permissionDenied();
};

void TestSimBus::plugAndUnplug()
{
    VTNManualClock clock;
    // The two initial controllers are on the bus before the monitor starts, so the log never sees
    // arrivals for them.
    VTNSimBus bus({VTNSimControllerConfig::forProduct(2), VTNSimControllerConfig::forProduct(32)}, &clock);
    QCOMPARE(bus.clock(), &clock);
    // The default restart delay is 1000 ms on the manual clock.
    QCOMPARE(bus.restartDelay(), 1000);
    QVERIFY(bus.hotplug()->start());
    EventLog log(bus.hotplug());

    const QStringList before = hidPaths(bus);
    QCOMPARE(before.size(), 2);
    QVERIFY(usbPaths(bus).isEmpty());

    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(4);
    // plug returns the new controller, or null when the plug is refused.
    const std::shared_ptr<VTNSimController> controller = bus.plug(config);
    QVERIFY(controller);
    QVERIFY(bus.isInHidMode(config.serialNumber));
    // The arrivals name exactly the interfaces that enumeration gained.
    QStringList gained = hidPaths(bus);
    for (const QString& path : before)
        gained.removeOne(path);
    // The newcomer gets hidraw2 because nodes 0 and 1 belong to the initial controllers.
    QCOMPARE(gained, QStringList{QStringLiteral("/dev/hidraw2")});
    QCOMPARE(log.take(), marked('+', gained));
    QCOMPARE(bus.interfacePaths(config.serialNumber), gained);
    // Lookup ignores case: the lowercased serial finds the same controller object.
    QCOMPARE(bus.controller(config.serialNumber.toLower()), controller);

    // The same serial twice would be one device.
    QCOMPARE(bus.plug(config), nullptr);
    // Plugging an already plugged controller object is refused too, and neither refused plug emits
    // anything.
    QVERIFY(!bus.plug(controller));
    QVERIFY(log.events.isEmpty());

    std::unique_ptr<VTNHidConnection> connection = openConfiguration(bus, config.serialNumber);
    // The default gain of this controller reads back as "4".
    QCOMPARE(ask(*connection, "gain"), QByteArray("4"));

    // unplug returns true and announces the removal of every node the plug added.
    QVERIFY(bus.unplug(config.serialNumber));
    QCOMPARE(log.take(), marked('-', gained));
    QCOMPARE(hidPaths(bus), before);
    QCOMPARE(bus.mode(config.serialNumber), VTNSimBus::Mode::Unplugged);
    QVERIFY(bus.interfacePaths(config.serialNumber).isEmpty());
    // The handle opened before the unplug is dead: its exchanges fail and ask returns null.
    QVERIFY(ask(*connection, "gain").isNull());
    // The node itself is gone, so a fresh open reports NotFound rather than a denied or failed
    // open.
    QCOMPARE(int(bus.hid().open(gained.first()).error), int(VTNHidOpenError::NotFound));
    // Unplugging a controller that is already off the bus, or an unknown serial, returns false.
    QVERIFY(!bus.unplug(config.serialNumber));
    QVERIFY(!bus.unplug(QStringLiteral("000000000000")));

    // Plugged in again it is the same controller behind a new handle.
    QVERIFY(bus.plug(controller));
    QCOMPARE(log.take(), marked('+', gained));
    // A handle from before the unplug stays dead even though its node exists again.
    QVERIFY(ask(*connection, "gain").isNull());
    QCOMPARE(ask(*openConfiguration(bus, config.serialNumber), "gain"), QByteArray("4"));
    // An unplugged controller stays known to the bus, so the count is the two initial controllers
    // plus this one.
    QCOMPARE(bus.controllers().size(), 3);
}

void TestSimBus::hidrawNodes()
{
    VTNManualClock clock;
    const VTNSimControllerConfig first = VTNSimControllerConfig::forProduct(2, 0);
    const VTNSimControllerConfig second = VTNSimControllerConfig::forProduct(2, 1);
    const VTNSimControllerConfig third = VTNSimControllerConfig::forProduct(32);
    VTNSimBus bus({first, second}, &clock);
    // Initial controllers get their nodes in the order they are passed.
    QCOMPARE(bus.interfacePaths(first.serialNumber), QStringList{QStringLiteral("/dev/hidraw0")});
    QCOMPARE(bus.interfacePaths(second.serialNumber), QStringList{QStringLiteral("/dev/hidraw1")});

    // Both collections of a controller are on its one node.
    QList<quint16> usages;
    for (const VTNHidInterfaceInfo& info : bus.hid().enumerate()) {
        if (info.path != QLatin1String("/dev/hidraw0"))
            continue;
        QCOMPARE(info.serialNumber, first.serialNumber);
        usages.append(info.usage);
    }
    // Both entries for hidraw0 carry the first controller's serial, touch-screen collection first,
    // then configuration.
    QCOMPARE(usages, (QList<quint16>{VTNSimHidBackend::kTouchScreenUsage, VTNSimHidBackend::kConfigurationUsage}));

    // The lowest free number goes to the next controller, as the kernel
    // does: an unplugged controller's node comes back for another one, and
    // a handle opened on it before does not reach the newcomer.
    std::unique_ptr<VTNHidConnection> stale = bus.hid().open(QStringLiteral("/dev/hidraw0")).connection;
    QVERIFY(stale);
    QVERIFY(bus.unplug(first.serialNumber));
    QVERIFY(bus.plug(third));
    // hidraw0 is the lowest free number after the unplug, so the third controller takes it.
    QCOMPARE(bus.interfacePaths(third.serialNumber), QStringList{QStringLiteral("/dev/hidraw0")});
    // The stale handle fails even though its path now names a live controller.
    QVERIFY(ask(*stale, "dserial").isNull());
    QCOMPARE(ask(*openConfiguration(bus, third.serialNumber), "dserial"), third.serialNumber.toLatin1());
    // The first controller returns on hidraw2, since 0 and 1 are taken now.
    QVERIFY(bus.plug(bus.controller(first.serialNumber)));
    QCOMPARE(bus.interfacePaths(first.serialNumber), QStringList{QStringLiteral("/dev/hidraw2")});
    // Enumeration follows plug order, not node numbers: the remaining initial controller, then the
    // third, then the returned first.
    QCOMPARE(hidPaths(bus), (QStringList{"/dev/hidraw1", "/dev/hidraw0", "/dev/hidraw2"}));
}

void TestSimBus::notificationsOnlyWhileStarted()
{
    VTNManualClock clock;
    VTNSimBus bus({}, &clock);
    EventLog log(bus.hotplug());
    // The cast checks that the bus's monitor is the simulated one, whose isActive and stop are
    // used below.
    auto* monitor = qobject_cast<VTNSimHotplugMonitor*>(bus.hotplug());
    QVERIFY(monitor);

    const VTNSimControllerConfig first = VTNSimControllerConfig::forProduct(2, 1);
    const VTNSimControllerConfig second = VTNSimControllerConfig::forProduct(2, 2);
    // Plugged before start: the monitor emits nothing.
    QVERIFY(bus.plug(first));
    QVERIFY(log.events.isEmpty());

    QVERIFY(monitor->start());
    QVERIFY(monitor->isActive());
    QVERIFY(bus.plug(second));
    QCOMPARE(log.take(), marked('+', bus.interfacePaths(second.serialNumber)));

    // After stop the unplug below is silent, yet the controller still leaves enumeration.
    monitor->stop();
    QVERIFY(bus.unplug(first.serialNumber));
    QVERIFY(log.events.isEmpty());
    // Enumeration does not depend on the monitor.
    QCOMPARE(hidPaths(bus), bus.interfacePaths(second.serialNumber));
}

void TestSimBus::restart_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("toLoader");

    // Delay 0 tests arrival on the same clock turn as the removal; 250 and 1000 test the
    // one-millisecond boundary below.
    QTest::newRow("dreset dfu, 0 ms") << Trigger::ResetToLoader << 0 << true;
    QTest::newRow("dreset dfu, 250 ms") << Trigger::ResetToLoader << 250 << true;
    QTest::newRow("dreset dfu, 1000 ms") << Trigger::ResetToLoader << 1000 << true;
    // The old-firmware report always goes to the loader, like "dreset dfu"; only plain "dreset"
    // comes back in HID mode.
    QTest::newRow("report 7, 0 ms") << Trigger::OldFirmwareReport << 0 << true;
    QTest::newRow("report 7, 1000 ms") << Trigger::OldFirmwareReport << 1000 << true;
    QTest::newRow("dreset, 0 ms") << Trigger::Reset << 0 << false;
    QTest::newRow("dreset, 250 ms") << Trigger::Reset << 250 << false;
    QTest::newRow("dreset, 1000 ms") << Trigger::Reset << 1000 << false;
}

void TestSimBus::restart()
{
    QFETCH(Trigger, trigger);
    QFETCH(int, delay);
    QFETCH(bool, toLoader);

    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    const VTNSimControllerConfig bystander = VTNSimControllerConfig::forProduct(32);
    VTNManualClock clock;
    VTNSimBus bus({config, bystander}, &clock);
    // Set before the request, so the pending restart uses this delay.
    bus.setRestartDelay(delay);
    QVERIFY(bus.hotplug()->start());
    EventLog log(bus.hotplug());
    const QString serial = config.serialNumber;
    const QStringList hid = bus.interfacePaths(serial);
    const QStringList others = bus.interfacePaths(bystander.serialNumber);

    std::unique_ptr<VTNHidConnection> connection = openConfiguration(bus, serial);
    // true here means the request was sent and the read-back failed because the controller had
    // already left.
    QVERIFY(requestRestart(*connection, trigger));

    // Nothing is announced inside the host's transfer, but the controller
    // is already off the bus.
    QVERIFY(log.events.isEmpty());
    // The mode changes inside the request itself, before any clock turn.
    QCOMPARE(bus.mode(serial), VTNSimBus::Mode::Restarting);
    QCOMPARE(hidPaths(bus), others);
    QVERIFY(ask(*connection, "gain").isNull());

    // advance(0) runs what is due now: the removal is announced on the clock's first turn even
    // with no time elapsed, and with delay 0 the arrival is due too.
    clock.advance(0);
    // A controller in its loader arrives as its USB device path; one back in firmware arrives on
    // the same hidraw paths it had.
    const QStringList arrival = marked('+', toLoader ? QStringList{VTNSimUsbBackend::devicePath(serial)} : hid);
    // With delay 250: advance(0) gives the removal, advance(249) gives nothing, advance(1) gives
    // the arrival.
    if (delay > 0) {
        QCOMPARE(log.take(), marked('-', hid));
        clock.advance(delay - 1);
        QVERIFY(log.events.isEmpty());
        QCOMPARE(bus.mode(serial), VTNSimBus::Mode::Restarting);
        clock.advance(1);
        QCOMPARE(log.take(), arrival);
    } else {
        // With no delay both come in one take, removal first.
        QCOMPARE(log.take(), marked('-', hid) + arrival);
    }

    QCOMPARE(bus.mode(serial), toLoader ? VTNSimBus::Mode::Dfu : VTNSimBus::Mode::Hid);
    QCOMPARE(bus.isInDfuMode(serial), toLoader);
    QCOMPARE(bus.isInHidMode(serial), !toLoader);
    // A controller that comes back is listed after the others.
    QCOMPARE(hidPaths(bus), toLoader ? others : others + hid);
    QCOMPARE(usbPaths(bus), toLoader ? QStringList{VTNSimUsbBackend::devicePath(serial)} : QStringList());
    QCOMPARE(bus.interfacePaths(serial), toLoader ? QStringList{VTNSimUsbBackend::devicePath(serial)} : hid);
    // One restart is counted whichever trigger sent it.
    QCOMPARE(bus.controller(serial)->resetCount(), 1);
    QCOMPARE(bus.controller(serial)->lastResetToDfu(), toLoader);

    // The old handle stays dead either way; a new one works in HID mode only.
    QVERIFY(ask(*connection, "gain").isNull());
    // Back on its node: the lowest number free, its own again.
    VTNHidOpenResult reopened = bus.hid().open(hid.first());
    QCOMPARE(bool(reopened.connection), !toLoader);
    if (reopened.connection)
        QCOMPARE(ask(*reopened.connection, "gain"), QByteArray("4"));
    else
        QCOMPARE(int(reopened.error), int(VTNHidOpenError::NotFound));
    // The USB device opens only while the controller is in its loader.
    QCOMPARE(bool(bus.usb().open(VTNSimUsbBackend::devicePath(serial)).connection), toLoader);
    QVERIFY(bus.isInHidMode(bystander.serialNumber));
}

void TestSimBus::restartFromAnotherThread()
{
    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    VTNManualClock clock;
    VTNSimBus bus({config}, &clock);
    QVERIFY(bus.hotplug()->start());
    EventLog log(bus.hotplug());
    const QStringList hid = bus.interfacePaths(config.serialNumber);
    std::unique_ptr<VTNHidConnection> connection = openConfiguration(bus, config.serialNumber);

    bool sent = false;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { sent = requestRestart(*connection, Trigger::ResetToLoader); }));
    worker->start();
    // A bounded wait, so a hang fails the test instead of blocking it.
    QVERIFY(worker->wait(60000));
    QVERIFY(sent);

    // The bus takes the restart on its own thread's next turn.
    QCOMPARE(bus.mode(config.serialNumber), VTNSimBus::Mode::Hid);
    // Processing events delivers the restart queued by the worker, and only then does the mode
    // change.
    QCoreApplication::processEvents();
    QCOMPARE(bus.mode(config.serialNumber), VTNSimBus::Mode::Restarting);
    // Restarting, but the removal still waits for the clock as in restart.
    QVERIFY(log.events.isEmpty());
    // One advance by the whole delay gives removal and arrival in a single take, removal first.
    clock.advance(bus.restartDelay());
    QCOMPARE(log.take(), marked('-', hid) + marked('+', {VTNSimUsbBackend::devicePath(config.serialNumber)}));
}

void TestSimBus::unplugWhileRestarting_data()
{
    QTest::addColumn<int>("elapsed"); // since the restart request, before the unplug
    QTest::addColumn<bool>("removalAnnounced");

    // -1 means the clock is never advanced, so the removal is still pending when the cable is
    // pulled.
    QTest::newRow("still inside the transfer") << -1 << false;
    QTest::newRow("just gone") << 0 << true;
    // 999 ms is one millisecond before the default 1000 ms delay ends.
    QTest::newRow("nearly back") << 999 << true;
}

void TestSimBus::unplugWhileRestarting()
{
    QFETCH(int, elapsed);
    QFETCH(bool, removalAnnounced);

    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    VTNManualClock clock;
    VTNSimBus bus({config}, &clock);
    QVERIFY(bus.hotplug()->start());
    EventLog log(bus.hotplug());
    const QStringList removal = marked('-', bus.interfacePaths(config.serialNumber));

    // The temporary connection is destroyed at the end of this statement, after the request went
    // out.
    QVERIFY(requestRestart(*openConfiguration(bus, config.serialNumber), Trigger::ResetToLoader));
    if (elapsed >= 0)
        clock.advance(elapsed);
    QCOMPARE(log.take(), removalAnnounced ? removal : QStringList());

    // Each interface is removed exactly once, and the restart never ends.
    QVERIFY(bus.unplug(config.serialNumber));
    // The removal appears exactly once: already announced means the unplug is silent, otherwise
    // the unplug announces it now.
    QCOMPARE(log.take(), removalAnnounced ? QStringList() : removal);
    // Ten delays later the pending arrival has still not fired: the unplug cancelled it.
    clock.advance(10 * bus.restartDelay());
    QVERIFY(log.events.isEmpty());
    QCOMPARE(bus.mode(config.serialNumber), VTNSimBus::Mode::Unplugged);
    QVERIFY(hidPaths(bus).isEmpty());
    QVERIFY(usbPaths(bus).isEmpty());
}

void TestSimBus::loaderIdentity_data()
{
    QTest::addColumn<int>("productId");
    QTest::newRow("kesto") << 2;
    QTest::newRow("palvo") << 32;
}

void TestSimBus::loaderIdentity()
{
    QFETCH(int, productId);
    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(productId);
    VTNManualClock clock;
    VTNSimBus bus({config}, &clock);
    // Uses the default 1000 ms delay, so enterLoader's single advance completes the restart.
    enterLoader(bus, clock, bus.controller(config.serialNumber));

    const QList<VTNUsbDeviceInfo> devices = bus.usb().enumerate();
    QCOMPARE(devices.size(), 1);
    const VTNUsbDeviceInfo& info = devices.first();
    // The path is "sim:usb/" plus the lowercased serial; loaderConnection shows open also accepts
    // it in upper case.
    QCOMPARE(info.path, "sim:usb/" + config.serialNumber.toLower());
    QCOMPARE(info.vendorId, VTNProducts::vendorId());
    // The loader's product ID is the firmware's plus one, e.g. 2 gives 3 and 32 gives 33.
    QCOMPARE(int(info.productId), productId + 1);
    QVERIFY(VTNProducts::isDfuProduct(info.productId));
    // The release comes from config.completed(), not from the raw config.
    QCOMPARE(info.releaseNumber, config.completed().firmwareRelease);
    // Indices 3 and 4 are the string descriptors read back below.
    QCOMPARE(int(info.serialNumberIndex), 3);
    QCOMPARE(int(info.maxPacketSize0), 64);

    QCOMPARE(info.interfaces.size(), 1);
    const VTNUsbInterfaceInfo& dfu = info.interfaces.first();
    QCOMPARE(dfu.number, 0);
    QCOMPARE(dfu.alternateSetting, 0);
    QCOMPARE(int(dfu.interfaceClass), 0xFE);
    QCOMPARE(int(dfu.interfaceSubClass), 0x01);
    QCOMPARE(int(dfu.interfaceProtocol), 0x02);
    QCOMPARE(int(dfu.nameIndex), 4);
    // bLength, DFU functional, attributes, detach time-out 1000, transfer
    // size 2048, DFU version 1.1a; little-endian words.
    QCOMPARE(dfu.extra, QByteArray::fromHex("09210be8030008" "1a01"));

    std::unique_ptr<VTNUsbConnection> connection = bus.usb().open(info.path).connection;
    QVERIFY(connection);
    QCOMPARE(connection->stringDescriptor(info.serialNumberIndex), config.serialNumber);
    QCOMPARE(connection->stringDescriptor(dfu.nameIndex), QStringLiteral("@Internal Flash  /0x08000000/64*02Kg"));
    // Indices with no string, such as 0 and 5, give a null string.
    QVERIFY(connection->stringDescriptor(0).isNull());
    QVERIFY(connection->stringDescriptor(5).isNull());
}

void TestSimBus::loaderConnection()
{
    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    VTNManualClock clock;
    VTNSimBus bus({config}, &clock);
    enterLoader(bus, clock, bus.controller(config.serialNumber));
    const QString path = VTNSimUsbBackend::devicePath(config.serialNumber);
    // A path for an unknown serial gives NotFound.
    QCOMPARE(int(bus.usb().open(QStringLiteral("sim:usb/000000000000")).error), int(VTNUsbOpenError::NotFound));

    // The uppercased path still opens the device.
    VTNUsbOpenResult opened = bus.usb().open(path.toUpper());
    QCOMPARE(int(opened.error), int(VTNUsbOpenError::None));
    VTNUsbConnection& usb = *opened.connection;

    // The alternate setting needs the interface claimed, as on a real device.
    QCOMPARE(usb.setAlternateSetting(0, 0), int(VTNUsbError::NotFound));
    // The loader has only interface 0, so claiming 1 gives NotFound.
    QCOMPARE(usb.claimInterface(1), int(VTNUsbError::NotFound));
    QCOMPARE(usb.claimInterface(0), 0);
    QCOMPARE(usb.setAlternateSetting(0, 0), 0);
    // Only alternate setting 0 exists.
    QCOMPARE(usb.setAlternateSetting(0, 1), int(VTNUsbError::NotFound));

    // The loader answers its status (dfuIDLE) and stalls what it does not know.
    std::uint8_t status[6] = {};
    // The call returns the number of bytes read, all six; byte 4 holds the state.
    QCOMPARE(usb.controlTransfer(0xA1, 3, 0, 0, status, sizeof status, 5000), 6);
    QCOMPARE(int(status[4]), 2);
    // An unknown request stalls, reported as Pipe.
    QCOMPARE(usb.controlTransfer(0x21, 0x55, 0, 0, nullptr, 0, 5000), int(VTNUsbError::Pipe));

    // A bus reset leaves it in its loader, on the same handle.
    QCOMPARE(usb.resetDevice(), 0);
    QVERIFY(bus.isInDfuMode(config.serialNumber));
    QCOMPARE(usbPaths(bus), QStringList{path});
    QCOMPARE(usb.stringDescriptor(3), config.serialNumber);
    QCOMPARE(usb.releaseInterface(0), 0);
    // Releasing an interface that is no longer claimed gives NotFound.
    QCOMPARE(usb.releaseInterface(0), int(VTNUsbError::NotFound));

    usb.close();
    // After close the handle reports NoDevice, while the device itself is still plugged.
    QCOMPARE(usb.claimInterface(0), int(VTNUsbError::NoDevice));
    QVERIFY(usb.stringDescriptor(3).isNull());

    // Unplugged, every call on an open handle fails with NoDevice.
    std::unique_ptr<VTNUsbConnection> second = bus.usb().open(path).connection;
    QVERIFY(second);
    QVERIFY(bus.unplug(config.serialNumber));
    QVERIFY(second->stringDescriptor(3).isNull());
    QCOMPARE(second->claimInterface(0), int(VTNUsbError::NoDevice));
    QCOMPARE(second->releaseInterface(0), int(VTNUsbError::NoDevice));
    QCOMPARE(second->setAlternateSetting(0, 0), int(VTNUsbError::NoDevice));
    QCOMPARE(second->controlTransfer(0xA1, 3, 0, 0, status, sizeof status, 5000), int(VTNUsbError::NoDevice));
    QCOMPARE(second->resetDevice(), int(VTNUsbError::NoDevice));
    QVERIFY(usbPaths(bus).isEmpty());
}

void TestSimBus::leaveDfu()
{
    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    const QString serial = config.serialNumber;
    VTNManualClock clock;
    VTNSimBus bus({config}, &clock);
    bus.setRestartDelay(250);
    QVERIFY(bus.hotplug()->start());
    // leaveDfu returns false for a controller in firmware and for an unknown serial.
    QVERIFY(!bus.leaveDfu(serial)); // not in its loader
    QVERIFY(!bus.leaveDfu(QStringLiteral("000000000000")));

    enterLoader(bus, clock, bus.controller(serial));
    // Created after enterLoader, so the log holds only what leaving the loader announces.
    EventLog log(bus.hotplug());
    std::unique_ptr<VTNUsbConnection> usb = bus.usb().open(VTNSimUsbBackend::devicePath(serial)).connection;
    QVERIFY(usb);
    QCOMPARE(usb->claimInterface(0), 0);

    // The removal is announced at once, the firmware arrives later.
    QVERIFY(bus.leaveDfu(serial));
    QCOMPARE(log.take(), QStringList{'-' + VTNSimUsbBackend::devicePath(serial)});
    QCOMPARE(bus.mode(serial), VTNSimBus::Mode::Restarting);
    QVERIFY(usbPaths(bus).isEmpty());
    QVERIFY(hidPaths(bus).isEmpty());
    // The handle with a claimed interface dies with the removal.
    QCOMPARE(usb->releaseInterface(0), int(VTNUsbError::NoDevice));
    // A second leaveDfu while restarting is refused.
    QVERIFY(!bus.leaveDfu(serial));

    // With the 250 ms delay, 249 ms is one short of the firmware's arrival.
    clock.advance(249);
    QVERIFY(log.events.isEmpty());
    clock.advance(1);
    QCOMPARE(log.take(), marked('+', bus.interfacePaths(serial)));
    QVERIFY(bus.isInHidMode(serial));
    QCOMPARE(hidPaths(bus), bus.interfacePaths(serial));
    // The old USB handle stays dead after the firmware comes back.
    QVERIFY(usb->stringDescriptor(3).isNull());
    QCOMPARE(ask(*openConfiguration(bus, serial), "dserial"), serial.toLatin1());
}

void TestSimBus::settingsAcrossRestart_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("restart") << "restart";
    QTest::newRow("through the loader") << "loader";
    QTest::newRow("cable pulled") << "unplug";
}

void TestSimBus::settingsAcrossRestart()
{
    QFETCH(QString, route);
    const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    const QString serial = config.serialNumber;
    VTNManualClock clock;
    VTNSimBus bus({config}, &clock);

    std::unique_ptr<VTNHidConnection> connection = openConfiguration(bus, serial);
    // The reply echoes the new value.
    QCOMPARE(ask(*connection, "gain", "6"), QByteArray("6"));
    QCOMPARE(ask(*connection, "ssave"), QByteArray("ok"));
    // Set after ssave, so it is lost on restart and reads back as 20 below.
    QCOMPARE(ask(*connection, "tmax", "7"), QByteArray("7")); // never saved
    // The flash write takes its time on the bus's clock.
    QVERIFY(bus.controller(serial)->isWritingFlash());
    // The write must finish before the restart, or the saved gain may not survive it.
    clock.advance(VTNSimController::kFlashWriteMs);
    QVERIFY(!bus.controller(serial)->isWritingFlash());

    if (route == QLatin1String("restart")) {
        QVERIFY(requestRestart(*connection, Trigger::Reset));
        clock.advance(bus.restartDelay());
    } else if (route == QLatin1String("loader")) {
        QVERIFY(requestRestart(*connection, Trigger::ResetToLoader));
        clock.advance(bus.restartDelay());
        // leaveDfu only works once the loader has arrived; the second advance brings the firmware
        // back.
        QVERIFY(bus.leaveDfu(serial));
        clock.advance(bus.restartDelay());
    } else {
        QVERIFY(bus.unplug(serial));
        // Unplug and plug work at once, with no clock advance, and keep the same controller
        // object.
        QVERIFY(bus.plug(bus.controller(serial)));
    }

    QVERIFY(bus.isInHidMode(serial));
    // Reassigning drops the dead handle and opens the new node.
    connection = openConfiguration(bus, serial);
    QVERIFY(connection);
    QCOMPARE(ask(*connection, "gain"), QByteArray("6"));
    // On every route the saved gain survives and the unsaved tmax does not.
    QCOMPARE(ask(*connection, "tmax"), QByteArray("20"));
}

void TestSimBus::permissionDenied_data()
{
    QTest::addColumn<bool>("inLoader");
    QTest::addColumn<bool>("fromConfig"); // denied from the start, or only later

    QTest::newRow("HID, from the start") << false << true;
    QTest::newRow("HID, later") << false << false;
    QTest::newRow("loader, from the start") << true << true;
    QTest::newRow("loader, later") << true << false;
}

void TestSimBus::permissionDenied()
{
    QFETCH(bool, inLoader);
    QFETCH(bool, fromConfig);

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    // denyOpen in the config denies opening from construction on; the other rows switch it on
    // later with setOpenDenied.
    config.denyOpen = fromConfig;
    VTNManualClock clock;
    VTNSimBus bus({config}, &clock);
    const std::shared_ptr<VTNSimController> controller = bus.controller(config.serialNumber);
    // enterLoader writes straight to the controller, so it works even while opening is denied.
    if (inLoader)
        enterLoader(bus, clock, controller);
    if (!fromConfig)
        controller->setOpenDenied(true);

    // Both branches return the same tuple shape: whether the error is PermissionDenied, whether a
    // connection came back, and the message; the connection itself is dropped on return.
    const auto open = [&] {
        if (inLoader) {
            VTNUsbOpenResult r = bus.usb().open(VTNSimUsbBackend::devicePath(config.serialNumber));
            return std::make_tuple(r.error == VTNUsbOpenError::PermissionDenied, bool(r.connection), r.message);
        }
        VTNHidOpenResult r = bus.hid().open(configurationPath(bus, config.serialNumber));
        return std::make_tuple(r.error == VTNHidOpenError::PermissionDenied, bool(r.connection), r.message);
    };

    // Listed, but not to be opened by this user.
    QCOMPARE(inLoader ? usbPaths(bus).size() : hidPaths(bus).size(), 1);
    const auto [denied, connected, message] = open();
    QVERIFY(denied);
    QVERIFY(!connected);
    QVERIFY(!message.isEmpty());

    // Clearing the flag lets the next open succeed; an earlier denial does not stick to the
    // device.
    controller->setOpenDenied(false);
    QVERIFY(std::get<1>(open()));
}

QTEST_GUILESS_MAIN(TestSimBus)
#include "tst_simbus.moc"
