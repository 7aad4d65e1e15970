// The device manager over a hand-made platform: which interfaces become
// devices, their order, hot-plug arrivals and removals, restarts into the
// loader, validation failures, permissions and the end of the manager.

#include "hotplug/vtnudevmonitor.h"
#include "usb/vtnlibusbbackend.h"
#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtnfakeplatform.h"
#include "vtnmanualclock.h"
#include "vtnproducts.h"

#include <QPointer>
#include <QtTest>

// Each test gets a new platform and manager on the shared manual clock. Devices appear and vanish
// through the platform's listing and its monitor's arrive/remove notifications.
class TestDeviceManager : public QObject
{
    Q_OBJECT

private:
    VTNManualClock clock;
    std::shared_ptr<VTNFakePlatform> platform;
    std::unique_ptr<VTNDeviceManager> manager;

    // Lists serials in the manager's own order. Mode None lists devices of every mode.
    QStringList serials(VTNDevice::Mode mode = VTNDevice::None) const
    {
        QStringList result;
        for (VTNDevice* device : manager->devices(mode))
            result << device->serialNumber();
        return result;
    }

    // Delivers queued deleteLater events without an event loop, so released devices are destroyed
    // at a known point.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void init()
    {
        platform = std::make_shared<VTNFakePlatform>(&clock);
        manager = std::make_unique<VTNDeviceManager>(true, platform);
    }

    void cleanup()
    {
        // The manager goes first so the deletes it queues for its devices are flushed next and do
        // not leak into the next test.
        manager.reset();
        flushDeletes();
    }

    void serialOrder_data()
    {
        QTest::addColumn<QStringList>("arrivals");
        QTest::addColumn<QStringList>("listed");
        // Devices are listed in serial order, whatever the order they arrived in.
        QTest::newRow("B2 then A7") << QStringList{"B2", "A7"} << QStringList{"A7", "B2"};
        QTest::newRow("A7 then B2") << QStringList{"A7", "B2"} << QStringList{"A7", "B2"};
        // Plain text comparison: "10" sorts before "9" because '1' < '9'.
        QTest::newRow("text order: 10 before 9") << QStringList{"9", "10"} << QStringList{"10", "9"};
        // Upper case sorts first, because 'B' (0x42) < 'a' (0x61).
        QTest::newRow("case-sensitive") << QStringList{"a1", "B1"} << QStringList{"B1", "a1"};
    }

    void serialOrder()
    {
        QFETCH(QStringList, arrivals);
        QFETCH(QStringList, listed);

        // The first arrives at start-up, the rest by hot-plug.
        platform->addHid(QStringLiteral("/dev/hidraw0"), arrivals.first());
        // The first serial is found by the start-up enumeration.
        manager->start();
        for (int i = 1; i < arrivals.size(); ++i) {
            const QString path = QStringLiteral("/dev/hidraw%1").arg(i);
            platform->addHid(path, arrivals.at(i));
            // Listed first, then announced, as a real arrival would be.
            platform->monitor.arrive(path);
        }
        QCOMPARE(serials(), listed);
    }

    void acceptedInterfaces_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("productId");
        QTest::addColumn<int>("usage");      // HID usage, or 1 = DFU interface for USB
        QTest::addColumn<int>("usagePage");  // HID only
        QTest::addColumn<bool>("otherVendor");
        QTest::addColumn<bool>("accepted");

        // HID is accepted only for products 2 and 32 with usage page 0x0D and usage 0. USB only
        // for loader IDs 3 and 33 that have a DFU interface.
        QTest::newRow("HID configuration collection") << false << 2 << 0 << 0x0D << false << true;
        QTest::newRow("HID palvo") << false << 32 << 0 << 0x0D << false << true;
        QTest::newRow("HID odd product") << false << 3 << 0 << 0x0D << false << false;
        QTest::newRow("HID unknown product") << false << 16 << 0 << 0x0D << false << false;
        QTest::newRow("HID touch-screen usage") << false << 2 << 4 << 0x0D << false << false;
        QTest::newRow("HID other usage page") << false << 2 << 0 << 0x01 << false << false;
        QTest::newRow("HID other vendor") << false << 2 << 0 << 0x0D << true << false;
        QTest::newRow("USB loader") << true << 3 << 1 << 0 << false << true;
        QTest::newRow("USB palvo loader") << true << 33 << 1 << 0 << false << true;
        QTest::newRow("USB even product") << true << 2 << 1 << 0 << false << false;
        QTest::newRow("USB without DFU interface") << true << 3 << 0 << 0 << false << false;
        QTest::newRow("USB other vendor") << true << 3 << 1 << 0 << true << false;
    }

    void acceptedInterfaces()
    {
        QFETCH(bool, usb);
        QFETCH(int, productId);
        QFETCH(int, usage);
        QFETCH(int, usagePage);
        QFETCH(bool, otherVendor);
        QFETCH(bool, accepted);
        // Only the other-vendor rows pass an explicit vendor ID, one above the maker's.
        const quint16 vendor = otherVendor ? quint16(VTNProducts::vendorId() + 1) : 0;

        if (usb)
            platform->addUsb(QStringLiteral("/dev/bus/usb/001/002"), QStringLiteral("0220X"), productId, usage == 1, vendor);
        else
            platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220X"), productId, quint16(usage),
                             quint16(usagePage), vendor);
        // Made before start() so insertions during start-up are counted.
        QSignalSpy inserted(manager.get(), &VTNDeviceManager::deviceInserted);
        manager->start();

        QCOMPARE(inserted.size(), accepted ? 1 : 0);
        QCOMPARE(manager->devices().size(), accepted ? 1 : 0);
        if (accepted) {
            VTNDevice* device = manager->devices().first();
            QCOMPARE(device->mode(), usb ? VTNDevice::Dfu : VTNDevice::Hid);
            QCOMPARE(device->productID(), productId);
            // A device is validated before it is published, so it is already valid when listed.
            QVERIFY(device->isValid());
        }
    }

    void restartIntoLoaderAndBack()
    {
        auto link = platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        platform->addHid(QStringLiteral("/dev/hidraw1"), QStringLiteral("0820BB"), 8);
        manager->start();
        VTNDevice* hid = manager->findDeviceBySerial(QStringLiteral("0220AA"));
        QVERIFY(hid);
        // Tracks the HID object so the test can see when it is actually destroyed.
        QPointer<VTNDevice> watched(hid);

        // The controller leaves HID mode ...
        platform->removePath(QStringLiteral("/dev/hidraw0"));
        platform->monitor.remove(QStringLiteral("/dev/hidraw0"));
        // The removal takes the device out of lookups at once.
        QVERIFY(!manager->findDeviceBySerial(QStringLiteral("0220AA")));
        // ... and its loader arrives with the same serial.
        platform->addUsb(QStringLiteral("/dev/bus/usb/001/007"), QStringLiteral("0220AA"), 3);
        platform->monitor.arrive(QStringLiteral("/dev/bus/usb/001/007"));

        QCOMPARE(serials(VTNDevice::Dfu), QStringList{"0220AA"});
        QCOMPARE(serials(VTNDevice::Hid), QStringList{"0820BB"});
        // Mode None lists both modes together, still in serial order.
        QCOMPARE(serials(VTNDevice::None), (QStringList{"0220AA", "0820BB"}));
        QVERIFY(qobject_cast<VTNDeviceDFU*>(manager->findDeviceBySerial(QStringLiteral("0220AA"))));
        flushDeletes();
        // The old HID object is gone only after the queued deletes run.
        QVERIFY(watched.isNull());

        // After the download it comes back as a HID device.
        platform->removePath(QStringLiteral("/dev/bus/usb/001/007"));
        platform->monitor.remove(QStringLiteral("/dev/bus/usb/001/007"));
        platform->addHid(QStringLiteral("/dev/hidraw2"), QStringLiteral("0220AA"));
        platform->monitor.arrive(QStringLiteral("/dev/hidraw2"));
        // Back in HID mode it is listed again beside the other device in serial order, and no
        // loader object remains.
        QCOMPARE(serials(VTNDevice::Hid), (QStringList{"0220AA", "0820BB"}));
        QVERIFY(serials(VTNDevice::Dfu).isEmpty());
    }

    void arrivalListedLateIsOpened_data()
    {
        QTest::addColumn<int>("listedAfterMs");
        QTest::addColumn<bool>("published");
        // The manager keeps looking for an announced path that is not yet listed. The 950 ms row
        // must still be found.
        QTest::newRow("listed at once") << 0 << true;
        QTest::newRow("listed 200 ms later") << 200 << true;
        QTest::newRow("listed just within a second") << 950 << true;
        QTest::newRow("never listed") << -1 << false;
    }

    void arrivalListedLateIsOpened()
    {
        // libusb learns of a new device from udev on its own thread: our
        // notification may come before its device list has the loader.
        QFETCH(int, listedAfterMs);
        QFETCH(bool, published);
        manager->start();
        const QString path = QStringLiteral("/dev/bus/usb/001/007");
        if (listedAfterMs == 0)
            platform->addUsb(path, QStringLiteral("0220AA"), 3);
        platform->monitor.arrive(path);
        if (listedAfterMs > 0) {
            clock.advance(listedAfterMs);
            // Announced but not listed yet, so nothing is published.
            QCOMPARE(manager->devices().size(), 0);
            platform->addUsb(path, QStringLiteral("0220AA"), 3);
        }
        // The loader must be picked up by a look-up made after it is listed. In the 950 ms row
        // that happens within this further second.
        clock.advance(1000);
        QCOMPARE(serials(VTNDevice::Dfu), published ? QStringList{"0220AA"} : QStringList());
        if (!published) {
            // Looked for no longer: listed afterwards, it waits for its own notification.
            platform->addUsb(path, QStringLiteral("0220AA"), 3);
            clock.advance(5000);
            QCOMPARE(manager->devices().size(), 0);
        }
    }

    void removalEndsTheWaitForAListing()
    {
        manager->start();
        const QString path = QStringLiteral("/dev/bus/usb/001/007");
        // The removal cancels the look-ups the arrival started.
        platform->monitor.arrive(path);
        platform->monitor.remove(path);
        // Still in the listing after its removal.
        platform->addUsb(path, QStringLiteral("0220AA"), 3); // a stale listing
        clock.advance(1000);
        // Ignored, because nothing is being looked for at this path any more.
        QCOMPARE(manager->devices().size(), 0);
    }

    void missedRemovalIsRepairedBySerial()
    {
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        manager->start();
        QPointer<VTNDevice> hid(manager->devices().first());
        QSignalSpy removed(manager.get(), &VTNDeviceManager::deviceRemoved);

        // No removal message: the loader's arrival replaces the HID object.
        platform->addUsb(QStringLiteral("/dev/bus/usb/001/007"), QStringLiteral("0220AA"), 3);
        platform->monitor.arrive(QStringLiteral("/dev/bus/usb/001/007"));

        QCOMPARE(removed.size(), 1);
        // The removed object is still alive when the signal is checked, because its deletion is
        // deferred.
        QCOMPARE(removed.first().first().value<VTNDevice*>(), hid.data());
        QCOMPARE(manager->devices().size(), 1);
        QCOMPARE(manager->devices().first()->mode(), VTNDevice::Dfu);
    }

    void removalByPathInOtherLetterCase()
    {
        platform->addHid(QStringLiteral("/dev/HidRaw0"), QStringLiteral("0220AA"));
        manager->start();
        // Stored lower-cased, so the upper-case removal below still matches it.
        QCOMPARE(manager->devices().first()->path(), QStringLiteral("/dev/hidraw0"));
        platform->monitor.remove(QStringLiteral("/DEV/HIDRAW0"));
        QVERIFY(manager->devices().isEmpty());
    }

    void unknownRemovalIsIgnored()
    {
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        manager->start();
        QSignalSpy changed(manager.get(), &VTNDeviceManager::devicesChanged);
        platform->monitor.remove(QStringLiteral("/dev/hidraw9"));
        // A removal at a path with no device changes nothing and emits nothing.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(manager->devices().size(), 1);
    }

    void startEnumeratesOnce()
    {
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        QSignalSpy started(manager.get(), &VTNDeviceManager::started);
        manager->start();
        // A second start() does nothing: one enumeration and one started signal.
        manager->start();
        QCOMPARE(platform->hidBackend.enumerations, 1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(manager->devices().size(), 1);
    }

    void enumeratingAgainKeepsPublishedDevices()
    {
        auto link = platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        manager->start();
        VTNDevice* device = manager->devices().first();
        QSignalSpy changed(manager.get(), &VTNDeviceManager::devicesChanged);
        link->clear();

        manager->pollingNewDevices();

        // A published device is not opened again on a later enumeration.
        QCOMPARE(platform->hidBackend.opens, 1);
        QVERIFY(link->sent.isEmpty()); // not validated again
        QCOMPARE(changed.size(), 0);
        QCOMPARE(manager->devices(), QList<VTNDevice*>{device});
    }

    void failedValidationResetsAndWaitsForReturn()
    {
        auto link = platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        // 9 is above the highest accepted gain, 7, so validation fails.
        link->answer(QStringLiteral("gain"), {QStringLiteral("9")}); // not a gain: unusable
        QSignalSpy changed(manager.get(), &VTNDeviceManager::devicesChanged);
        manager->start();

        QVERIFY(manager->devices().isEmpty());
        // Nothing was ever published, so there is no change to report.
        QCOMPARE(changed.size(), 0);
        // A failed validation ends with a restart of the controller.
        QCOMPARE(link->sentNames().last(), QStringLiteral("dreset"));

        // The restarted controller arrives again, now answering properly; it
        // is tried once the wait after a failure is over.
        link->answer(QStringLiteral("gain"), {QStringLiteral("4")});
        platform->monitor.arrive(QStringLiteral("/dev/hidraw0"));
        // It arrives again at once, but is not tried before the 2000 ms wait is over.
        QVERIFY(manager->devices().isEmpty());
        clock.advance(2000);
        QCOMPARE(serials(), QStringList{"0220AA"});
    }

    void failingValidationBacksOffAndGivesUp()
    {
        auto link = platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        link->answer(QStringLiteral("gain"), {QStringLiteral("9")});
        // Counts the restarts, one per failed try that still restarts.
        const auto resets = [&] { return link->sentNames().count(QStringLiteral("dreset")); };
        QSignalSpy failed(manager.get(), &VTNDeviceManager::validationFailed);
        // The give-up warning must appear, naming the serial. QTest fails the test if it does not.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("0220AA.*could not be validated"));

        manager->start();
        QCOMPARE(resets(), 1);
        // Back at once after each restart: not tried again before the wait is over.
        platform->monitor.arrive(QStringLiteral("/dev/hidraw0"));
        manager->pollingNewDevices();
        // The second try comes exactly 2000 ms after the first failure, whatever arrivals or polls
        // come before.
        clock.advance(1999);
        QCOMPARE(resets(), 1);
        clock.advance(1);
        QCOMPARE(resets(), 2);
        platform->monitor.arrive(QStringLiteral("/dev/hidraw0"));
        // The third try waits 10000 ms after the second failure.
        clock.advance(9999);
        QCOMPARE(resets(), 2);
        QVERIFY(failed.isEmpty());

        // The last try restarts nothing and tells the user.
        clock.advance(1);
        // The third failure gives up: no restart, just validationFailed with the serial, path and
        // reason.
        QCOMPARE(resets(), 2);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("0220AA"));
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("/dev/hidraw0"));
        QVERIFY(failed.first().at(2).toString().contains(QLatin1String("unexpected answers to \"gain\"")));

        // Left alone from now on ...
        link->clear();
        platform->monitor.arrive(QStringLiteral("/dev/hidraw0"));
        manager->pollingNewDevices();
        // After giving up, neither arrivals, polls nor ten minutes lead to another try.
        clock.advance(600000);
        QVERIFY(link->sent.isEmpty());
        QVERIFY(manager->devices().isEmpty());

        // ... until it is unplugged and plugged in again.
        platform->monitor.remove(QStringLiteral("/dev/hidraw0"));
        link->answer(QStringLiteral("gain"), {QStringLiteral("4")});
        platform->monitor.arrive(QStringLiteral("/dev/hidraw0"));
        // The next arrival is tried at once, with no wait, and published. No new failure is
        // reported.
        QCOMPARE(serials(), QStringList{"0220AA"});
        QCOMPARE(failed.size(), 1);
    }

    void sameSerialAtNewPathTakesOverTheInterface()
    {
        auto oldLink = platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        manager->start();
        auto* device = qobject_cast<VTNDeviceHID*>(manager->devices().first());
        // The device asks its first interface for the gain, which fills the cache.
        QCOMPARE(device->gain(), 4);
        QSignalSpy changed(manager.get(), &VTNDeviceManager::devicesChanged);

        // The controller restarted and came back at another node; its removal never came.
        platform->removePath(QStringLiteral("/dev/hidraw0"));
        auto newLink = platform->addHid(QStringLiteral("/dev/hidraw3"), QStringLiteral("0220AA"));
        newLink->answer(QStringLiteral("gain"), {QStringLiteral("6")});
        oldLink->clear();
        // An arrival with the serial of a published device, at another node.
        platform->monitor.arrive(QStringLiteral("/dev/hidraw3"));

        QCOMPARE(manager->devices(), QList<VTNDevice*>{device});
        // The same object takes over the new node, so nothing is inserted, removed or changed.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(device->path(), QStringLiteral("/dev/hidraw3"));
        // The cached gain was dropped with the old node, so it is asked for on the new link.
        QCOMPARE(device->gain(), 6); // asked afresh, on the new interface
        QVERIFY(oldLink->sent.isEmpty());
        QCOMPARE(newLink->sentNames(), QStringList{QStringLiteral("gain")});

        // The late removal of the old node no longer concerns it.
        platform->monitor.remove(QStringLiteral("/dev/hidraw0"));
        // The device now lives at /dev/hidraw3, so a removal of /dev/hidraw0 does not touch it.
        QCOMPARE(manager->devices(), QList<VTNDevice*>{device});
    }

    void signalOrder()
    {
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        QStringList events;
        // Connected before start(), so the start-up signals are recorded too.
        connect(manager.get(), &VTNDeviceManager::deviceInserted, this, [&] { events << "inserted"; });
        connect(manager.get(), &VTNDeviceManager::deviceRemoved, this, [&] { events << "removed"; });
        connect(manager.get(), &VTNDeviceManager::devicesChanged, this, [&] { events << "changed"; });
        connect(manager.get(), &VTNDeviceManager::started, this, [&] { events << "started"; });
        manager->start();
        VTNDevice* device = manager->devices().first();
        QPointer<VTNDevice> alive(device);
        // The device's own removal signal comes while the object still exists, but after it was
        // made invalid and taken out of the list.
        connect(device, &VTNDevice::deviceRemoved, this, [&](VTNDevice* d) {
            // A holder still has a whole object to let go of.
            QVERIFY(alive);
            QCOMPARE(d, device);
            QVERIFY(!d->isValid());
            QVERIFY(!manager->devices().contains(d));
            events << "device removed";
        });

        platform->monitor.remove(QStringLiteral("/dev/hidraw0"));
        QVERIFY(alive); // deleted only when the event loop comes back
        flushDeletes();
        QVERIFY(!alive);

        // devicesChanged is chained to the manager's own signals when it is
        // built, so later listeners hear it first; the device's own removal
        // signal comes after the manager's.
        QCOMPARE(events, (QStringList{"changed", "inserted", "started", "changed", "removed", "device removed"}));
    }

    void permissionDenied_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::newRow("hidraw") << false;
        QTest::newRow("usb loader") << true;
    }

    void permissionDenied()
    {
        QFETCH(bool, usb);
        const QString path = usb ? QStringLiteral("/dev/bus/usb/001/007") : QStringLiteral("/dev/hidraw0");
        if (usb) {
            platform->addUsb(path, QStringLiteral("0220AA"));
            platform->usbBackend.denied.insert(path);
        } else {
            platform->addHid(path, QStringLiteral("0220AA"));
            platform->hidBackend.denied.insert(path);
        }
        QSignalSpy denied(manager.get(), &VTNDeviceManager::accessDenied);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No permission to open .*70-vortane-lintra.rules"));

        manager->start();
        manager->pollingNewDevices(); // reported once, not at every enumeration

        QVERIFY(manager->devices().isEmpty());
        // Reported once per path, with the path and a message naming the rules file.
        QCOMPARE(denied.size(), 1);
        QCOMPARE(denied.first().at(0).toString(), path);
        QVERIFY(denied.first().at(1).toString().contains(QLatin1String("70-vortane-lintra.rules")));
        QCOMPARE(manager->accessProblems().size(), 1);

        // The removal notification for the path clears its recorded access problem.
        platform->monitor.remove(path);
        QVERIFY(manager->accessProblems().isEmpty());
    }

    void destructionKeepsTheManagerReadable()
    {
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        platform->addHid(QStringLiteral("/dev/hidraw1"), QStringLiteral("0220BB"));
        manager->start();
        VTNDeviceManager* whole = manager.get();
        QList<int> left;
        // Each device is taken out of the list before its deviceRemoved signal, so the handler
        // never finds it. The sizes seen are 1 and then 0.
        connect(whole, &VTNDeviceManager::deviceRemoved, this, [&](VTNDevice* device) {
            // A listener lets go of the device and reads the list again.
            QVERIFY(!whole->findDeviceBySerial(device->serialNumber()));
            left << whole->devices().size();
        });

        manager.reset();

        QCOMPARE(left, (QList<int>{1, 0}));
    }

    void destructionRemovesEveryDevice()
    {
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        platform->addUsb(QStringLiteral("/dev/bus/usb/001/007"), QStringLiteral("0420BB"), 5);
        manager->start();
        QCOMPARE(VTNDeviceManager::instance(), manager.get());
        QSignalSpy removed(manager.get(), &VTNDeviceManager::deviceRemoved);
        QList<QPointer<VTNDevice>> devices;
        for (VTNDevice* d : manager->devices())
            devices << d;

        // Destroying the manager emits deviceRemoved for each device of either mode and clears
        // instance(). The devices are already destroyed by the time it returns, with no deferred
        // deletes flushed.
        manager.reset();

        QCOMPARE(removed.size(), 2);
        QVERIFY(!VTNDeviceManager::instance());
        for (const auto& d : devices)
            QVERIFY(d.isNull());
    }

    void firstManagerIsTheInstance()
    {
        // A second manager does not replace the first as the instance.
        VTNDeviceManager second(false, platform);
        QCOMPARE(VTNDeviceManager::instance(), manager.get());
        manager.reset();
        // With the first gone, instance() is null even though the second still exists.
        QVERIFY(!VTNDeviceManager::instance());
    }

    void withoutHotplugEnumeratesPeriodically()
    {
        // With no hot-plug notifications the manager warns and enumerates every 2000 ms.
        platform->monitor.available = false;
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No hot-plug notifications"));
        manager->start();
        QSignalSpy removed(manager.get(), &VTNDeviceManager::deviceRemoved);

        platform->addHid(QStringLiteral("/dev/hidraw1"), QStringLiteral("0220BB"));
        platform->addUsb(QStringLiteral("/dev/bus/usb/001/007"), QStringLiteral("0420CC"), 5);
        // 1 ms before the first periodic enumeration, so nothing new yet.
        clock.advance(1999);
        QCOMPARE(serials(), QStringList{"0220AA"});
        clock.advance(1);
        QCOMPARE(serials(), (QStringList{"0220AA", "0220BB", "0420CC"}));

        platform->removePath(QStringLiteral("/dev/hidraw0"));
        platform->removePath(QStringLiteral("/dev/bus/usb/001/007"));
        // The enumeration at 4000 ms drops both unlisted devices.
        clock.advance(2000);
        QCOMPARE(serials(), QStringList{"0220BB"});
        QCOMPARE(removed.size(), 2);
        // Published devices are neither reopened nor validated again.
        QCOMPARE(platform->hidBackend.opens, 2);
    }

    void worksWithoutHotplug()
    {
        platform->monitor.available = false;
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No hot-plug notifications"));
        manager->start();
        QCOMPARE(manager->devices().size(), 1);
        platform->addHid(QStringLiteral("/dev/hidraw1"), QStringLiteral("0220BB"));
        // Without hot-plug notifications, an explicit poll still finds new interfaces.
        manager->pollingNewDevices();
        QCOMPARE(manager->devices().size(), 2);
    }

    void loaderWithoutSerialIsIgnored_data()
    {
        QTest::addColumn<QString>("serial");
        // Empty, null and blank serials are all refused for a loader. The HID device beside it is
        // still listed.
        QTest::newRow("empty") << QString(QLatin1String(""));
        QTest::newRow("unreadable") << QString();
        QTest::newRow("blank") << QStringLiteral("  ");
    }

    void loaderWithoutSerialIsIgnored()
    {
        QFETCH(QString, serial);
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220AA"));
        platform->addUsb(QStringLiteral("/dev/bus/usb/001/007"), serial, 5);
        manager->start();
        QCOMPARE(serials(), QStringList{"0220AA"});
        // No lookup by such a serial finds a device.
        QVERIFY(!manager->findDeviceBySerial(serial));
    }

    void stringDescriptors_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("text");

        // Byte 0 is the total length and byte 1 the type, which must be 3. The rest is UTF-16LE:
        // length 10 leaves 8 bytes, four characters, "AB12".
        QTest::newRow("serial") << QByteArray("\x0A\x03" "A\0B\0" "1\0" "2\0", 10) << true << "AB12";
        // Header only: readable, but empty.
        QTest::newRow("no characters") << QByteArray("\x02\x03", 2) << true << "";
        // The header claims 10 bytes but 6 arrived. The two characters present are decoded.
        QTest::newRow("cut transfer") << QByteArray("\x0A\x03" "A\0B\0", 6) << true << "AB";
        // Length 5 leaves 3 bytes. One whole character is decoded and the odd byte dropped.
        QTest::newRow("odd length") << QByteArray("\x05\x03" "A\0B", 5) << true << "A";
        // Too short for a header, so unreadable.
        QTest::newRow("one byte") << QByteArray("\x0A", 1) << false << "";
        QTest::newRow("nothing") << QByteArray() << false << "";
        // A header length below 2, or any type other than 3, makes the descriptor unreadable.
        QTest::newRow("length 0 in header") << QByteArray("\x00\x03" "A\0", 4) << false << "";
        QTest::newRow("length 1 in header") << QByteArray("\x01\x03" "A\0", 4) << false << "";
        QTest::newRow("other type") << QByteArray("\x04\x02" "A\0", 4) << false << "";
    }

    void stringDescriptors()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(bool, readable);
        QFETCH(QString, text);
        const QString decoded = VTNLibUsbBackend::decodeStringDescriptor(
            reinterpret_cast<const unsigned char*>(descriptor.constData()), descriptor.size());
        // Unreadable is signalled by a null string, which the readable empty rows are not.
        QCOMPARE(!decoded.isNull(), readable);
        QCOMPARE(decoded, text);
    }

    void lookups()
    {
        platform->addHid(QStringLiteral("/dev/hidraw0"), QStringLiteral("0220aa"));
        manager->start();
        QVERIFY(manager->findDeviceBySerial(QStringLiteral("0220aa")));
        // Serial lookup is case-sensitive, unlike path matching.
        QVERIFY(!manager->findDeviceBySerial(QStringLiteral("0220AA")));
        QVERIFY(manager->findDeviceByPath(QStringLiteral("/dev/hidraw0")));
        // Path lookup needs the whole path. A prefix does not match.
        QVERIFY(!manager->findDeviceByPath(QStringLiteral("/dev/hidraw")));

        // The QML list shows the same devices in the same order.
        QQmlListProperty<VTNDevice> list = manager->qmlDevices();
        QCOMPARE(list.count(&list), 1);
        QCOMPARE(list.at(&list, 0)->serialNumber(), QStringLiteral("0220aa"));
    }

    void udevEvents_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QByteArray>("subsystem");
        QTest::addColumn<QByteArray>("devtype");
        QTest::addColumn<QByteArray>("devnode");
        QTest::addColumn<int>("change");

        const int none = int(VTNUdevMonitor::Change::None);
        const int arrived = int(VTNUdevMonitor::Change::Arrived);
        const int removed = int(VTNUdevMonitor::Change::Removed);
        // Only add and remove of hidraw nodes and of usb_device nodes count.
        QTest::newRow("hidraw add") << QByteArray("add") << QByteArray("hidraw") << QByteArray() << QByteArray("/dev/hidraw3") << arrived;
        QTest::newRow("hidraw remove") << QByteArray("remove") << QByteArray("hidraw") << QByteArray() << QByteArray("/dev/hidraw3") << removed;
        // A change action is not an arrival or a removal.
        QTest::newRow("hidraw change") << QByteArray("change") << QByteArray("hidraw") << QByteArray() << QByteArray("/dev/hidraw3") << none;
        QTest::newRow("usb device add") << QByteArray("add") << QByteArray("usb") << QByteArray("usb_device") << QByteArray("/dev/bus/usb/001/004") << arrived;
        QTest::newRow("usb device remove") << QByteArray("remove") << QByteArray("usb") << QByteArray("usb_device") << QByteArray("/dev/bus/usb/001/004") << removed;
        // USB interfaces, events with no node and other subsystems such as input are ignored.
        QTest::newRow("usb interface") << QByteArray("add") << QByteArray("usb") << QByteArray("usb_interface") << QByteArray() << none;
        QTest::newRow("no node") << QByteArray("add") << QByteArray("hidraw") << QByteArray() << QByteArray() << none;
        QTest::newRow("input device") << QByteArray("add") << QByteArray("input") << QByteArray() << QByteArray("/dev/input/event4") << none;
    }

    void udevEvents()
    {
        QFETCH(QByteArray, action);
        QFETCH(QByteArray, subsystem);
        QFETCH(QByteArray, devtype);
        QFETCH(QByteArray, devnode);
        QFETCH(int, change);
        QCOMPARE(int(VTNUdevMonitor::classify(action, subsystem, devtype, devnode)), change);
    }

    void systemPlatformFindsNothingHere()
    {
        // Real back-ends on a machine without controllers: no devices, no failure.
        VTNDeviceManager system(true);
        system.start();
        QVERIFY(system.isStarted());
        for (VTNDevice* device : system.devices())
            QVERIFY(device->isValid());
    }
};

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDeviceManager)
#include "tst_devicemanager.moc"
