// The controller framework: binding, the active and available flags, the
// client's lock, reads and writes, and the reload of sibling controllers
// after a change.

#include "vtndevicecontroller.h"
#include "vtndevicecontroller_p.h"
#include "vtndeviceclient.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnfakelink.h"
#include "vtntouchmodecontroller.h"

#include <QtTest>

namespace {

// Reads and writes one integer property; counts its loads and resets.
class ValueController : public VTNDeviceController
{
public:
    // Hid is the mode these tests expect to load on binding. Tests pass None or Dfu to see the
    // load skipped.
    explicit ValueController(const QString& property, VTNDevice::Mode mode = VTNDevice::Hid)
        : m_property(property)
    {
        setMode(mode);
    }

    bool setValue(int v)
    {
        // With 1 as the second argument the client may write. The 0 client in
        // readOnlyClientRefusesSet is refused set.
        VTNDeviceClient client(this, 1, true);
        int answered = 0;
        // The value is read back after the write, so value holds the device's answer.
        // writeReloadsSiblings shows this read is taken from the write's answer and not sent
        // again.
        if (!client.set(m_property, v) || !client.get(m_property, answered))
            return false;
        value = answered;
        return true;
    }

    // -1 means never loaded or reset. The counters let tests tell a real reload from an answer
    // that was reused.
    int value = -1;
    int loads = 0;
    int resets = 0;

protected:
    bool load(VTNDeviceClient& client) override
    {
        ++loads;
        int v = 0;
        // supports is checked before any get. For an unknown property the load fails without a
        // read, and the tests then expect the controller to be unavailable.
        if (!client.supports({m_property}) || !client.get(m_property, v))
            return false;
        value = v;
        return true;
    }
    void reset() override
    {
        ++resets;
        // Clearing to -1 keeps an unbound, wrong-mode or failed controller from showing a stale
        // value.
        value = -1;
    }

private:
    QString m_property;
};

// Loads by asking whether the firmware knows three names: three exchanges.
class ProbeController : public VTNDeviceController
{
public:
    ProbeController() { setMode(VTNDevice::Hid); }

protected:
    bool load(VTNDeviceClient& client) override
    {
        // The three names are asked one after another. loadStopsAtFirstFailedTransfer expects
        // nothing past the first failed one.
        return client.supports({QStringLiteral("th"), QStringLiteral("gain"), QStringLiteral("tcenable")});
    }
    void reset() override {}
};

// A controller that knows settings by name; unknown names answer as the
// firmware does.
std::shared_ptr<VTNFakeLink> storeLink(QHash<QString, QString>* store)
{
    auto link = std::make_shared<VTNFakeLink>();
    // The responder treats a non-empty value as a write, stores it and echoes it back. An empty
    // value is a read. For example, ("th", "30") stores and answers "30", then ("th", "") answers
    // "30".
    link->responder = [store](const QString& name, const QString& value) {
        if (!store->contains(name))
            return name + QStringLiteral(": Error! Unknow command!");
        if (!value.isEmpty())
            (*store)[name] = value;
        return store->value(name);
    };
    return link;
}

} // namespace

class TestDeviceController : public QObject
{
    Q_OBJECT

private:
    // The store is shared by every link made in a test, so two fake devices over it answer alike.
    QHash<QString, QString> store;
    std::shared_ptr<VTNFakeLink> link;
    std::unique_ptr<VTNDeviceHID> device;

private slots:
    void initTestCase() { qRegisterMetaType<VTNDevice::Mode>(); }

    void init()
    {
        // A fresh store for each test: th 25, gain 4, tcenable 1, dversion 1.030. Tests that edit
        // it cannot affect later ones.
        store = {{"th", "25"}, {"gain", "4"}, {"tcenable", "1"}, {"dversion", "1.030"}};
        link = storeLink(&store);
        device = makeFakeDevice(link);
    }

    void bindingLoads()
    {
        ValueController controller(QStringLiteral("th"));
        QSignalSpy active(&controller, &VTNDeviceController::activeChanged);
        QSignalSpy changed(&controller, &VTNDeviceController::deviceChanged);
        controller.setDevice(device.get());
        QVERIFY(controller.isActive());
        QCOMPARE(controller.value, 25);
        QCOMPARE(active.size(), 1);
        QCOMPARE(changed.size(), 1);
        // After binding, the device lists the controller, and the client used for the load has
        // already been released.
        QVERIFY(device->d_func()->controllers.contains(&controller));
        QVERIFY(!device->d_func()->client); // the client let go

        // Binding the same device again is a no-op: no second load and no second deviceChanged.
        controller.setDevice(device.get()); // the same device again
        QCOMPARE(controller.loads, 1);
        QCOMPARE(changed.size(), 1);
    }

    void loadStopsAtFirstFailedTransfer_data()
    {
        QTest::addColumn<bool>("failSet");
        QTest::newRow("sends fail") << true;
        QTest::newRow("reads fail") << false;
    }

    void loadStopsAtFirstFailedTransfer()
    {
        // A controller that stopped answering may block each transfer for
        // seconds: the load gives up at the first failure.
        QFETCH(bool, failSet);
        link->failSet = failSet;
        link->failGet = !failSet;
        ProbeController controller;
        controller.setDevice(device.get());
        // The probe fails at its first name, so the other two are never asked.
        QVERIFY(!controller.isActive());
        // Delivered transfers: none when sends fail, the one send when reads fail.
        QCOMPARE(link->sent.size() + link->getCount, failSet ? 0 : 1);
    }

    void modeIsSetOnce()
    {
        ValueController controller(QStringLiteral("th"), VTNDevice::None);
        controller.setDevice(device.get());
        // In None mode, binding alone does not activate the controller.
        QVERIFY(!controller.isActive()); // no mode: nothing to load
        QSignalSpy mode(&controller, &VTNDeviceController::modeChanged);

        controller.setMode(VTNDevice::Hid);
        QVERIFY(controller.isActive());
        controller.setMode(VTNDevice::Dfu);
        controller.setMode(VTNDevice::None);
        // The first real mode sticks. The later Dfu and None are ignored, so modeChanged fires
        // once and the load runs once.
        QCOMPARE(controller.mode(), VTNDevice::Hid);
        QCOMPARE(mode.size(), 1);
        QCOMPARE(controller.loads, 1);
    }

    void wrongModeIsNotLoaded()
    {
        ValueController controller(QStringLiteral("th"), VTNDevice::Dfu);
        controller.setDevice(device.get());
        QVERIFY(!controller.isActive());
        QCOMPARE(controller.loads, 0);
        // A controller whose mode differs from the device's is reset, not loaded.
        QVERIFY(controller.resets > 0);
    }

    void destroyedDeviceUnbinds()
    {
        ValueController controller(QStringLiteral("th"));
        controller.setDevice(device.get());
        QSignalSpy changed(&controller, &VTNDeviceController::deviceChanged);
        QSignalSpy active(&controller, &VTNDeviceController::activeChanged);
        const int resets = controller.resets;

        // Destroying the device unbinds the controller on its own: deviceChanged carries null, the
        // controller goes inactive, and value is reset to -1.
        device.reset();

        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<VTNDevice*>(), nullptr);
        QVERIFY(!controller.device());
        QVERIFY(!controller.isActive());
        QCOMPARE(active.size(), 1);
        QVERIFY(controller.resets > resets);
        QCOMPARE(controller.value, -1);
    }

    void rebindingMovesBetweenDevices()
    {
        // The second device shares the store, so the controller reads the same values there.
        auto otherLink = storeLink(&store);
        auto other = makeFakeDevice(otherLink, 32);
        ValueController controller(QStringLiteral("th"));
        controller.setDevice(device.get());
        controller.setDevice(other.get());
        QVERIFY(!device->d_func()->controllers.contains(&controller));
        QVERIFY(other->d_func()->controllers.contains(&controller));
        controller.setDevice(nullptr);
        QVERIFY(!controller.isActive());
        // Unbinding with null removes the controller from the last device's list.
        QVERIFY(other->d_func()->controllers.isEmpty());
    }

    void writeReloadsSiblings()
    {
        ValueController writer(QStringLiteral("th"));
        ValueController sibling(QStringLiteral("th"));
        ValueController unknown(QStringLiteral("bogus"));
        for (ValueController* c : {&writer, &sibling, &unknown})
            c->setDevice(device.get());
        // The unknown-property controller stays bound but unavailable, and the write below must
        // not reload it.
        QVERIFY(!unknown.isAvailable());
        const int writerLoads = writer.loads;
        const int siblingLoads = sibling.loads;
        const int unknownLoads = unknown.loads;
        // The log is cleared so only the write's traffic is counted.
        link->clear();

        QVERIFY(writer.setValue(30));

        QCOMPARE(writer.value, 30);
        QCOMPARE(sibling.value, 30);
        QCOMPARE(writer.loads, writerLoads);
        // The writer takes its value from the write's answer and is not reloaded. The sibling on
        // the same property reloads once.
        QCOMPARE(sibling.loads, siblingLoads + 1);
        QCOMPARE(unknown.loads, unknownLoads);
        // The written value is read back without sending it again.
        QCOMPARE(link->sentNames().first(), QStringLiteral("th"));
        QCOMPARE(link->sentValue(0), QStringLiteral("30"));
        // Two th sends in total: the write and the sibling's reload.
        QCOMPARE(link->sentNames().count(QStringLiteral("th")), 2); // write + the sibling's reload
    }

    void oneBurstAsksEachPropertyOnce()
    {
        // A settings page binds a dozen controllers at once; each question
        // costs two USB transfers on the GUI thread.
        ValueController first(QStringLiteral("th"));
        ValueController second(QStringLiteral("th"));
        VTNTouchModeController topBar;
        VTNTouchModeController view;
        link->clear();
        first.setDevice(device.get());
        second.setDevice(device.get());
        topBar.setDevice(device.get());
        view.setDevice(device.get());
        for (VTNDeviceController* c : std::initializer_list<VTNDeviceController*>{&first, &second, &topBar, &view})
            QVERIFY(c->isActive());
        // Four controllers cost three questions. The two th controllers share one answer, and the
        // two touch mode controllers share tcenable and dversion.
        QCOMPARE(link->sentNames(), (QStringList{"th", "tcenable", "dversion"}));
        QCOMPARE(second.value, 25);
        QCOMPARE(view.value(), 1);

        // Anything else said to the device forgets the answers.
        link->clear();
        store[QStringLiteral("th")] = QStringLiteral("26");
        // Any request made on the device itself drops the cached answers, so the third controller
        // sees 26, and tmax is logged before th.
        device->d_func()->request(QStringLiteral("tmax"), QStringLiteral("9"));
        ValueController third(QStringLiteral("th"));
        third.setDevice(device.get());
        QCOMPARE(third.value, 26);
        QCOMPARE(link->sentNames(), (QStringList{"tmax", "th"}));

        // So does the next turn of the event loop: nothing outlives a burst.
        store[QStringLiteral("th")] = QStringLiteral("27");
        // One turn of the event loop also drops the cache, so the fourth controller reads 27, not
        // 26.
        QCoreApplication::processEvents();
        ValueController fourth(QStringLiteral("th"));
        fourth.setDevice(device.get());
        QCOMPARE(fourth.value, 27);

        // A value written is read back from the write's answer, and the
        // others ask afresh: the write may have changed them.
        link->clear();
        QVERIFY(first.setValue(30));
        QStringList sent = link->sentNames();
        QCOMPARE(sent.takeFirst(), QStringLiteral("th")); // the write
        // After the write, every property the other controllers use is asked exactly once.
        sent.sort(); // the others reload in no particular order
        QCOMPARE(sent, (QStringList{"dversion", "tcenable", "th"}));
        QCOMPARE(second.value, 30);
    }

    void staleAnswerIsNotPassedOn()
    {
        // A question that never reached the controller fails the load (the
        // answer still in the report is not the property's), and the next
        // controller asks for itself instead of taking what was left.
        ValueController touch(QStringLiteral("tcenable"));
        touch.setDevice(device.get());
        QCoreApplication::processEvents();
        // With sends failing, the th question never goes out. The report still holds the touch
        // controller's earlier answer, which the load must not read as th.
        link->failSet = true;
        ValueController first(QStringLiteral("th"));
        first.setDevice(device.get());
        QCOMPARE(first.value, -1); // not the touch mode's answer, misread
        link->failSet = false;
        ValueController second(QStringLiteral("th"));
        second.setDevice(device.get());
        // Once sends work again, a new controller sends its own question and gets 25.
        QCOMPARE(second.value, 25);
    }

    void failedSiblingReloadDeactivatesWriter()
    {
        ValueController writer(QStringLiteral("th"));
        ValueController sibling(QStringLiteral("gain"));
        writer.setDevice(device.get());
        sibling.setDevice(device.get());
        QVERIFY(writer.isActive() && sibling.isActive());
        // Trailing text makes gain's reload fail (see the "trailing text" row of answers).
        store[QStringLiteral("gain")] = QStringLiteral("4 extra");

        // setValue still succeeds: its own write and read-back went through.
        QVERIFY(writer.setValue(30));

        // The shared reload client belongs to the writer.
        QVERIFY(!writer.isActive());
        QCOMPARE(writer.value, -1);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("value");
        QTest::newRow("number") << "17" << true << 17;
        // Trailing blanks are accepted. Any other trailing text, a second number, an empty answer
        // or error text leaves the controller inactive at -1.
        QTest::newRow("trailing blank") << "17 " << true << 17;
        QTest::newRow("trailing text") << "17 x" << false << -1;
        QTest::newRow("two numbers") << "17 18" << false << -1;
        QTest::newRow("not a number") << "abc" << false << -1;
        QTest::newRow("empty (unplugged)") << "" << false << -1;
        QTest::newRow("blocked") << "Error: device blocked" << false << -1;
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, active);
        QFETCH(int, value);
        store[QStringLiteral("th")] = answer;
        ValueController controller(QStringLiteral("th"));
        controller.setDevice(device.get());
        QCOMPARE(controller.isActive(), active);
        QCOMPARE(controller.value, value);
        // Availability depends only on whether the property is supported, so every row stays
        // available even when the value was rejected.
        QVERIFY(controller.isAvailable());
    }

    void unknownPropertyMakesUnavailableForGood()
    {
        ValueController controller(QStringLiteral("bogus"));
        QSignalSpy available(&controller, &VTNDeviceController::availableChanged);
        controller.setDevice(device.get());
        QVERIFY(!controller.isAvailable());
        QVERIFY(!controller.isActive());
        QCOMPARE(available.size(), 1);

        // Once found unavailable, the controller stays so even after the property appears and it
        // is synchronized.
        store[QStringLiteral("bogus")] = QStringLiteral("1");
        controller.synchronize();
        QVERIFY(!controller.isAvailable());
        QVERIFY(!controller.isActive());
    }

    void lockConflict()
    {
        ValueController controller(QStringLiteral("th"));
        controller.setDevice(device.get());
        VTNDeviceClient first(&controller, 1, true);
        // The first client holds the lock for as long as it lives.
        QVERIFY(first.hasLock());
        {
            QTest::ignoreMessage(QtWarningMsg, "can't lock: some other client has locked the device");
            VTNDeviceClient second(&controller, 1, true);
            QVERIFY(!second.hasLock());
            QVERIFY(!second.set(QStringLiteral("th"), 40));
            QVERIFY(!second.read(QStringLiteral("th")));
            // This warning comes from the second client's destructor at the end of the scope, so
            // it is announced before that point.
            QTest::ignoreMessage(QtWarningMsg, "not locked: some other client has locked the device");
        }
        // th still reads 25: the second client's set never reached the device.
        QCOMPARE(store.value(QStringLiteral("th")), QStringLiteral("25"));
        // The first client's lock survived the failed attempt, so its set goes through.
        QVERIFY(first.set(QStringLiteral("th"), 40));
    }

    void readOnlyClientRefusesSet()
    {
        ValueController controller(QStringLiteral("th"));
        controller.setDevice(device.get());
        VTNDeviceClient client(&controller, 0, true);
        QVERIFY(!client.set(QStringLiteral("th"), 40));
        // A refused set on a client built with 0 is not an error: isOk stays true.
        QVERIFY(client.isOk());
        QCOMPARE(store.value(QStringLiteral("th")), QStringLiteral("25"));
    }

    void clientWithoutDevice()
    {
        ValueController controller(QStringLiteral("th"));
        VTNDeviceClient client(&controller, 1, true);
        // A controller with no device gives a client with no lock, and reads fail.
        QVERIFY(!client.hasLock());
        QVERIFY(!client.read(QStringLiteral("th")));
    }

    void indexedProperty_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        // The answer must echo the asked index before the value. A different index or a missing
        // value makes get fail and leaves v at 0.
        QTest::newRow("index echoed") << "3 1" << true << 1;
        QTest::newRow("other index") << "4 1" << false << 0;
        QTest::newRow("no value") << "3" << false << 0;
    }

    void indexedProperty()
    {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(int, value);
        ValueController controller(QStringLiteral("th"));
        controller.setDevice(device.get());
        link->clear();
        // The index is the argument; the controller answers "index value".
        link->responder = [answer](const QString&, const QString&) { return answer; };

        VTNDeviceClient client(&controller, 0, true);
        int v = 0;
        QCOMPARE(client.get(QStringLiteral("fec 3"), v), ok);
        QCOMPARE(v, value);
        // The index travels as the argument of the property.
        QCOMPARE(link->sentNames(), QStringList{QStringLiteral("fec")});
        QCOMPARE(link->sentValue(0), QStringLiteral("3"));
    }

    void touchMode()
    {
        VTNTouchModeController controller;
        QSignalSpy version(&controller, &VTNTouchModeController::versionHidChanged);
        controller.setDevice(device.get());
        QVERIFY(controller.isActive());
        QCOMPARE(controller.value(), 1);
        QCOMPARE(controller.versionHid(), QStringLiteral("1.030"));
        // Binding reads dversion and emits versionHidChanged exactly once.
        QCOMPARE(version.size(), 1);

        controller.setValue(VTNTouchModeController::SoftDisabled);
        QCOMPARE(controller.value(), 2);
        // SoftDisabled is written as "2" and read back into value().
        QCOMPARE(store.value(QStringLiteral("tcenable")), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceController)
#include "tst_devicecontroller.moc"
