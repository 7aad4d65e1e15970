// The property protocol as generic callers see it: the single-property
// calls with their name check, and the feature factory's variant choice.

#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicehidrwprotocol.h"
#include "vtndeviceopener.h"
#include "vtnfakelink.h"
#include "vtnteststubs.h"

#include <QtTest>

class TestPropertyProtocol : public QObject
{
    Q_OBJECT

private:
    // The fake transport: its responder decides each answer, and sent records what the device
    // transmitted.
    std::shared_ptr<VTNFakeLink> link;
    std::unique_ptr<VTNDeviceHID> device;
    // The answer that both read and write give when the name or the device is refused.
    const QString invalid = QStringLiteral("Error: invalid property or device.");

private slots:
    void init()
    {
        link = std::make_shared<VTNFakeLink>();
        // A read carries an empty value and comes back as the name with "?", e.g. "gain?". A write
        // echoes its value, so "1" returns "1".
        link->responder = [](const QString& name, const QString& value) {
            return value.isEmpty() ? name + QStringLiteral("?") : value;
        };
        // Each test gets a fresh link and device, so sent starts empty and no lock carries over.
        device = makeFakeDevice(link);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");

        // Names are matched exactly against this list. "threshol" has eight letters and is
        // accepted; "threshold" has nine and is refused. "sversion" also has eight and is refused,
        // so length alone does not decide, and case counts too.
        for (const char* name : {"threshol", "tcenable", "tcstrong", "tccount", "tcicount", "tblobrej", "tblobdis",
                                 "tblobth", "tidled", "tidlee", "tdelayn", "tdelayde", "fmode", "fnref", "dversion",
                                 "dreset", "dfps", "dbuild", "dmode", "dserial", "sdefault", "ssave", "serase",
                                 "bmode", "gain"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        QTest::newRow("threshold (9 characters)") << "threshold" << false;
        QTest::newRow("th (console alias)") << "th" << false;
        QTest::newRow("Gain (case)") << "Gain" << false;
        QTest::newRow("sversion") << "sversion" << false;
        QTest::newRow("empty") << "" << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);

        const QString read = VTNDeviceHIDRWProtocol::readFromDevice(device.get(), name);
        const QString written = VTNDeviceHIDRWProtocol::writeToDevice(device.get(), name, QStringLiteral("1"));
        if (accepted) {
            QCOMPARE(read, name + QStringLiteral("?"));
            QCOMPARE(written, QStringLiteral("1"));
            // An accepted name sends one read and one write, both under that name.
            QCOMPARE(link->sentNames(), (QStringList{name, name}));
        } else {
            QCOMPARE(read, invalid);
            QCOMPARE(written, invalid);
            // A refused name never reaches the link.
            QVERIFY(link->sent.isEmpty());
        }
    }

    void refusedDevices()
    {
        // A device opened in its loader mode is refused, and so is a null device on write.
        const auto dfu = VTNDeviceOpener::createDfu(QStringLiteral("usb:1"), QStringLiteral("0220A"), 3, 0x0119);
        QCOMPARE(VTNDeviceHIDRWProtocol::readFromDevice(dfu.get(), QStringLiteral("gain")), invalid);
        QCOMPARE(VTNDeviceHIDRWProtocol::writeToDevice(nullptr, QStringLiteral("gain"), QStringLiteral("1")), invalid);
    }

    void lockedDeviceIsBlocked()
    {
        VTNStubProcess owner;
        // Locked by another owner, a read returns the blocked message without sending anything.
        device->lock(&owner);
        QCOMPARE(VTNDeviceHIDRWProtocol::readFromDevice(device.get(), QStringLiteral("gain")),
                 QStringLiteral("Error: device blocked"));
        QVERIFY(link->sent.isEmpty());
    }

    void factory_data()
    {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("accepted"); // letters of the variants that suit the device
        QTest::addColumn<QString>("chosen");   // "" = null

        // Variants registered newest first: "c", "b", "a"; fallback "f" only for "Fallback".
        QTest::newRow("newest suitable wins") << "Family" << "ab" << "b";
        QTest::newRow("all suit") << "Family" << "abc" << "c";
        QTest::newRow("oldest only") << "Family" << "a" << "a";
        // When no variant suits and no fallback is registered, factory returns null.
        QTest::newRow("none suits") << "Family" << "" << "";
        QTest::newRow("fallback when none suits") << "Fallback" << "" << "f";
        QTest::newRow("fallback not needed") << "Fallback" << "c" << "c";
        QTest::newRow("member name is not a family") << "FamilyC" << "abc" << "";
        QTest::newRow("unknown") << "VTNNothing" << "abc" << "";
    }

    void factory()
    {
        QFETCH(QString, feature);
        QFETCH(QString, accepted);
        QFETCH(QString, chosen);

        QStringList probed;
        QList<VTNDeviceHID*> createdFor;
        // Each variant's probe records its letter and returns a stub that accepts only this test's
        // device, and only letters listed in accepted. Create records the device and names the new
        // object by its letter; that name is how the chosen variant is read back.
        const auto variant = [&](const QString& letter) {
            VTNDeviceHIDRWProtocol::Variant v;
            // The letter is copied into the lambdas because they outlive this helper call.
            // Everything else they capture is a test local that lives until the row ends.
            v.probe = [&, letter] {
                probed << letter;
                return std::make_unique<VTNStubProcess>(
                    [&, letter](VTNDeviceHID* d) { return d == device.get() && accepted.contains(letter); });
            };
            v.create = [&, letter](VTNDeviceHID* d) {
                createdFor << d;
                auto* object = new VTNStubProcess({}, d);
                object->setObjectName(letter);
                return object;
            };
            return v;
        };
        // The variants are listed c, b, a. The rows show that the first suitable one in this order
        // wins: accepted "ab" gives "b", and "abc" gives "c".
        const QList<VTNDeviceHIDRWProtocol::Variant> variants{variant("c"), variant("b"), variant("a")};
        VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("Family"), variants);
        // The fallback creator runs only when no variant suits, as the rows "fallback when none
        // suits" and "fallback not needed" show.
        VTNDeviceHIDRWProtocol::registerFeature(QStringLiteral("Fallback"), variants, [](VTNDeviceHID* d) {
            auto* object = new VTNStubProcess({}, d);
            object->setObjectName(QStringLiteral("f"));
            return object;
        });

        // The caller owns the object factory returns, so it is deleted when the row ends.
        std::unique_ptr<VTNDeviceHIDRWProtocol> object(VTNDeviceHIDRWProtocol::factory(feature, device.get()));

        QCOMPARE(object ? object->objectName() : QString(), chosen);
        if (object)
            QCOMPARE(static_cast<VTNStubProcess*>(object.get())->device(), device.get());
        // Only the chosen variant is created, and the probes stop there.
        QVERIFY(createdFor.size() <= 1);
        // With the fallback, all three probes ran and failed, leaving "a" last, so this check is
        // skipped.
        if (!chosen.isEmpty() && chosen != QLatin1String("f"))
            QCOMPARE(probed.last(), chosen);
    }
};

QTEST_GUILESS_MAIN(TestPropertyProtocol)
#include "tst_propertyprotocol.moc"
