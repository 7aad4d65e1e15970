// The device manager following simulated controllers as they are plugged,
// unplugged and restarted into their loader and back.

#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicemanager.h"
#include "vtnmanualclock.h"
#include "vtnsimbus.h"

#include <QPointer>
#include <QtTest>

class TestHotplug : public QObject
{
    Q_OBJECT

private:
    // The bus runs on this clock, so restarts and waits only move on when a test calls advance().
    VTNManualClock clock;
    std::shared_ptr<VTNSimBus> bus;
    std::unique_ptr<VTNDeviceManager> manager;
    QString kesto;
    QString palvo;

    // Lists each device the manager returns for the mode as its serial plus ":dfu" or ":hid", in
    // the manager's order. The default None lists devices in both modes, as the mixed lists in the
    // tests show.
    QStringList listed(VTNDevice::Mode mode = VTNDevice::None) const
    {
        QStringList result;
        for (VTNDevice* device : manager->devices(mode))
            result << device->serialNumber() + (device->mode() == VTNDevice::Dfu ? ":dfu" : ":hid");
        return result;
    }

private slots:
    // Runs before each test: a fresh bus with products 2 and 32 and a restart delay of 1500 on the
    // manual clock, and a started manager that shares the bus.
    void init()
    {
        const QList<VTNSimControllerConfig> configs{VTNSimControllerConfig::forProduct(2),
                                                    VTNSimControllerConfig::forProduct(32)};
        kesto = configs.at(0).serialNumber;
        palvo = configs.at(1).serialNumber;
        bus = std::make_shared<VTNSimBus>(configs, &clock);
        bus->setRestartDelay(1500);
        manager = std::make_unique<VTNDeviceManager>(true, bus);
        manager->start();
    }

    // The manager goes first. Posted deferred deletes are then delivered, so devices dropped with
    // deleteLater are gone before the next init.
    void cleanup()
    {
        manager.reset();
        bus.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startListsBothControllers()
    {
        QCOMPARE(listed(), (QStringList{kesto + ":hid", palvo + ":hid"}));
        // Each controller shows two collections on its one hidraw node; the
        // configuration collection makes it one device at that node.
        for (VTNDevice* device : manager->devices())
            QCOMPARE(QStringList{device->path()}, bus->interfacePaths(device->serialNumber()));
        QCOMPARE(manager->devices().at(0)->path(), QStringLiteral("/dev/hidraw0"));
        QCOMPARE(manager->devices().at(1)->path(), QStringLiteral("/dev/hidraw1"));
    }

    // reboot(true) sends the Kesto controller into its loader. Removal waits for clock.advance(0),
    // and the loader shows up at exactly 1500: not at 1499, and at the next step. The loader keeps
    // the serial and reports product 3.
    void restartIntoLoaderAndBack()
    {
        auto* device = qobject_cast<VTNDeviceHID*>(manager->findDeviceBySerial(kesto));
        QVERIFY(device);
        QPointer<VTNDevice> hid(device);
        QSignalSpy removed(manager.get(), &VTNDeviceManager::deviceRemoved);
        QSignalSpy inserted(manager.get(), &VTNDeviceManager::deviceInserted);

        device->reboot(true);
        QCOMPARE(removed.size(), 0); // nothing happens inside the exchange

        clock.advance(0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(listed(), QStringList{palvo + ":hid"});

        clock.advance(1499);
        QCOMPARE(inserted.size(), 0);
        clock.advance(1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(listed(VTNDevice::Dfu), QStringList{kesto + ":dfu"});
        QCOMPARE(listed(), (QStringList{kesto + ":dfu", palvo + ":hid"}));
        VTNDevice* loader = manager->findDeviceBySerial(kesto);
        QCOMPARE(loader->productID(), 3);
        QCOMPARE(loader->productSTR(), QStringLiteral("Orva Kesto"));
        QCOMPARE(loader->version(), VTNSimControllerConfig::versionText(VTNSimControllerConfig::kKestoFirmware));
        // The old HID object is only deleted through a deferred delete, so the QPointer turns null
        // only after these events are delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(hid.isNull());

        QVERIFY(bus->leaveDfu(kesto));
        QVERIFY(listed(VTNDevice::Dfu).isEmpty());
        clock.advance(1500);
        QCOMPARE(listed(), (QStringList{kesto + ":hid", palvo + ":hid"}));
        auto* back = qobject_cast<VTNDeviceHID*>(manager->findDeviceBySerial(kesto));
        QVERIFY(back);
        // A gain of 4 shows that the controller that came back was loaded again, not just listed.
        QCOMPARE(back->gain(), 4);
    }

    void plainRestartComesBack()
    {
        auto* device = qobject_cast<VTNDeviceHID*>(manager->findDeviceBySerial(palvo));
        // A dreset request sent straight through the device's private side. It restarts the
        // controller without the loader and follows the same timing: gone at advance(0) and back
        // after 1500.
        device->d_func()->request(QStringLiteral("dreset"), QString(), false);
        clock.advance(0);
        QCOMPARE(listed(), QStringList{kesto + ":hid"});
        clock.advance(1500);
        QCOMPARE(listed(), (QStringList{kesto + ":hid", palvo + ":hid"}));
    }

    void unplugAndPlug()
    {
        QSignalSpy changed(manager.get(), &VTNDeviceManager::devicesChanged);
        // Unplug and plug act at once, without advancing the clock. Each one emits devicesChanged
        // once, which gives the count of 2.
        QVERIFY(bus->unplug(kesto));
        QCOMPARE(listed(), QStringList{palvo + ":hid"});
        QVERIFY(bus->plug(VTNSimControllerConfig::forProduct(2)));
        QCOMPARE(listed(), (QStringList{kesto + ":hid", palvo + ":hid"}));
        QCOMPARE(changed.size(), 2);
    }

    void nodeReusedByAnotherController()
    {
        // The kernel hands a freed hidraw number to the next controller: the
        // newcomer at the old path is a new device, not the one that left.
        const VTNSimControllerConfig lumo = VTNSimControllerConfig::forProduct(4);
        QPointer<VTNDevice> gone = manager->findDeviceBySerial(kesto);
        QCOMPARE(gone->path(), QStringLiteral("/dev/hidraw0"));
        QVERIFY(bus->unplug(kesto));
        QVERIFY(bus->plug(lumo));
        QCOMPARE(listed(), (QStringList{lumo.serialNumber + ":hid", palvo + ":hid"}));
        VTNDevice* newcomer = manager->findDeviceBySerial(lumo.serialNumber);
        QCOMPARE(newcomer->path(), QStringLiteral("/dev/hidraw0"));
        QCOMPARE(newcomer->productID(), 4);

        // Replugged, Kesto gets hidraw2, because hidraw0 is now held by the newcomer and hidraw1
        // by Palvo.
        QVERIFY(bus->plug(bus->controller(kesto)));
        QCOMPARE(manager->findDeviceBySerial(kesto)->path(), QStringLiteral("/dev/hidraw2"));
        QVERIFY(bus->unplug(lumo.serialNumber));
        QCOMPARE(listed(), (QStringList{kesto + ":hid", palvo + ":hid"}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The object for the Kesto that left is deleted, even though its old path lives on under
        // another controller.
        QVERIFY(gone.isNull());
    }

    void controllerFailingValidationIsRestartedAndReturns()
    {
        VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(8);
        // An empty gain answer fails validation. The controller is not published and is restarted
        // once, at plug time.
        config.validationFault = VTNSimValidationFault::EmptyGain;
        auto controller = bus->plug(config);
        QVERIFY(!manager->findDeviceBySerial(config.serialNumber));
        QCOMPARE(controller->resetCount(), 1);

        // It restarts and, answering properly now, is published once the
        // wait after a failure is over.
        controller->setValidationFault(VTNSimValidationFault::None);
        // 1500 covers the restart, but the wait after a failure is not over until 3500 in all. No
        // second restart follows.
        clock.advance(1500);
        QVERIFY(!manager->findDeviceBySerial(config.serialNumber));
        clock.advance(2000);
        QVERIFY(manager->findDeviceBySerial(config.serialNumber));
        QCOMPARE(controller->resetCount(), 1);
    }

    void controllerThatNeverValidatesIsLeftAlone()
    {
        QSignalSpy failed(manager.get(), &VTNDeviceManager::validationFailed);
        VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(8);
        config.validationFault = VTNSimValidationFault::ShortSerial;
        config.firmwareRelease = 0x0201;
        // The manager's warning is expected, so the test does not show it as noise.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be validated"));
        auto controller = bus->plug(config);

        // A minute of a controller that never passes: restarted twice, not 60 times.
        for (int second = 0; second < 60; ++second)
            clock.advance(1000);
        // Over 60 seconds it is restarted only twice, and validationFailed fires once. That signal
        // carries the serial first and, third, a text naming the dserial command. The controller
        // stays in HID mode and unpublished.
        QCOMPARE(controller->resetCount(), 2);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), config.serialNumber);
        QVERIFY(failed.first().at(2).toString().contains(QLatin1String("dserial")));
        QVERIFY(!manager->findDeviceBySerial(config.serialNumber));
        QVERIFY(bus->isInHidMode(config.serialNumber));

        // Plugged in again, it gets a fresh chance.
        QVERIFY(bus->unplug(config.serialNumber));
        controller->setValidationFault(VTNSimValidationFault::None);
        // Replugged with no clock advance, it is published at once: a new plug resets the failure
        // history.
        QVERIFY(bus->plug(controller));
        QVERIFY(manager->findDeviceBySerial(config.serialNumber));
    }

    void unplugDuringExchange()
    {
        auto* device = qobject_cast<VTNDeviceHID*>(manager->findDeviceBySerial(kesto));
        // The controller goes away right after the request's set-feature. The request then returns
        // an empty string rather than an answer.
        bus->controller(kesto)->unplugAfterNextSetFeature();
        QCOMPARE(device->d_func()->request(QStringLiteral("gain")), QString());
    }
};

QTEST_GUILESS_MAIN(TestHotplug)
#include "tst_hotplug.moc"
