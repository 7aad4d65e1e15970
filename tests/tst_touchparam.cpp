// The touch-parameter feature against simulated controllers: which variant
// serves which firmware, the accessors and their clamping, the blob-size,
// smoothing and shield conversions, the foil-size test, the exact traffic of
// reading, writing and clearing, the 80-byte block and a round trip from one
// controller to another.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicehidrwprotocol.h"
#include "vtnfakelink.h"
#include "vtnmanualclock.h"
#include "vtnsimdevice.h"
#include "vtnsimhidbackend.h"
#include "vtntouchparam.h"
#include "vtntouchparam_p.h"

#include <QLoggingCategory>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <memory>

namespace {

// Rows write revisions 1, 2 and 3 as "10", "20" and "30"; this is the revision most rows use.
const QByteArray kDefaultRevision = "20"; // serial character 2 is '2'

// One simulated controller behind an opened, not yet validated device.
struct Sim
{
    // Handed to the device so its timers run on manual time.
    VTNManualClock clock;
    // Declared before device, so it outlives the device: members are destroyed in reverse order.
    std::unique_ptr<VTNSimHidBackend> backend = std::make_unique<VTNSimHidBackend>();
    std::shared_ptr<VTNSimController> controller;
    std::unique_ptr<VTNDeviceHID> device;

    // Opens the device over the simulated backend; device stays null if opening fails, which
    // callers check. Asking for the settings version here caches it, and clearing the log
    // afterwards leaves each test only its own commands.
    explicit Sim(const VTNSimControllerConfig& config)
    {
        controller = backend->addController(config);
        device = openSimulatedHid(*backend, &clock);
        if (device)
            device->d_func()->settingsVersion(); // cached, as after validation
        controller->clearCommandLog();
    }

    // Names of the commands received, in order.
    QStringList names() const
    {
        QStringList list;
        for (const QByteArray& name : controller->commandNames())
            list << QString::fromLatin1(name);
        return list;
    }

    // "name value" of every command received.
    QStringList commands() const
    {
        QStringList list;
        for (const VTNSimCommand& c : controller->commandLog())
            list << QString::fromLatin1(c.name + ' ' + c.value).trimmed();
        return list;
    }

    // The value the controller received last for `name`.
    QByteArray sent(const QByteArray& name) const
    {
        QByteArray value;
        for (const VTNSimCommand& c : controller->commandLog()) {
            if (c.name == name)
                value = c.value;
        }
        return value;
    }
};

// A controller of `product`; zero or empty fields take the product's
// current firmware, settings version and standard foil.
VTNSimControllerConfig config(int product, quint16 release = 0, const QString& settings = QString(),
                              const QByteArray& revision = kDefaultRevision, QSize foil = QSize(), int ordinal = 0)
{
    VTNSimControllerConfig c;
    c.productId = product;
    c.serialNumber = VTNSimControllerConfig::makeSerial(product, ordinal, QString::fromLatin1(revision));
    c.firmwareRelease = release;
    c.settingsVersion = settings;
    c.foilSize = foil;
    return c;
}

// A foil well below 42" for the products that ship larger ones.
const QSize kSmallFoil(600, 340);

// Maps a class name to a new object of that variant, optionally bound to a device; any other name
// falls back to the base class.
std::unique_ptr<VTNTouchParam> makeVariant(const QString& name, VTNDeviceHID* device = nullptr)
{
    if (name == QLatin1String("VTNTouchParamPalvo"))
        return std::make_unique<VTNTouchParamPalvo>(device);
    if (name == QLatin1String("VTNTouchParam22"))
        return std::make_unique<VTNTouchParam22>(device);
    if (name == QLatin1String("VTNTouchParam2"))
        return std::make_unique<VTNTouchParam2>(device);
    return std::make_unique<VTNTouchParam>(device);
}

// The four values the shield presets set, in the order the preset rows list them, with strong
// touch as 0 or 1.
QList<int> tuple(const VTNTouchParam2& p)
{
    return {p.touchMature(), p.touchHolder(), p.blurMode(), p.strongTouch() ? 1 : 0};
}

// Expects at least four entries.
void setTuple(VTNTouchParam2& p, const QList<int>& t)
{
    p.setTouchMature(t.at(0));
    p.setTouchHolder(t.at(1));
    p.setBlurMode(t.at(2));
    p.setStrongTouch(t.at(3) != 0);
}

// Lets the feature's debug output through whatever the environment says.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
// Applies the filter installed before, then forces debug output on for the feature's category
// only, so the message appears whatever the environment configured.
void enableTouchParamDebug(QLoggingCategory* category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "vtn.features.touchparam") == 0)
        category->setEnabled(QtDebugMsg, true);
}

} // namespace

// Qt Test runs these slots in declaration order, each with its _data rows. initTestCase runs first
// and registers the factory that every factory-based test needs.
class TestTouchParam : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void variantSelection_data();
    void variantSelection();
    void deviceNotServed_data();
    void deviceNotServed();
    void construction();

    void thresholdClamping_data();
    void thresholdClamping();
    void thresholdDebugLine();
    void accessorClamping_data();
    void accessorClamping();

    void blobSizeWrite_data();
    void blobSizeWrite();
    void blobSizeRead_data();
    void blobSizeRead();

    void smoothLevels_data();
    void smoothLevels();
    void setSmooth_data();
    void setSmooth();
    void hasSmooth_data();
    void hasSmooth();
    void palvoSmooth_data();
    void palvoSmooth();
    void hasBlobRejection();

    void shieldPresets_data();
    void shieldPresets();
    void shieldLevelsRoundTrip_data();
    void shieldLevelsRoundTrip();
    void shieldInverseAfterChange();
    void shieldWithoutHidDevice();

    void blobRejectionOn_data();
    void blobRejectionOn();
    void blobRejectionOffRestoresShield_data();
    void blobRejectionOffRestoresShield();

    void smallSensor_data();
    void smallSensor();
    void simulatedFoilSizes_data();
    void simulatedFoilSizes();

    void traffic_data();
    void traffic();
    void clearValues_data();
    void clearValues();
    void writeRules_data();
    void writeRules();
    void pushRules_data();
    void pushRules();

    void blockLayout();
    void blockRoundTrip();
    void blockDefaults();

    void deviceRoundTrip_data();
    void deviceRoundTrip();
    void settingsFileRoundTrip();

    void unparsableAnswers();
    void lockedDevice();
    void lostController();
};

// Each Variant pairs a constructor without a device, used for probing, with one that builds the
// object bound to a device. The variantSelection rows expect the newest variant a controller
// supports, which relies on this order.
void TestTouchParam::initTestCase()
{
    // The factory row of the application, newest generation first.
    using Variant = VTNDeviceHIDRWProtocol::Variant;
    VTNDeviceHIDRWProtocol::registerFeature(
        QStringLiteral("VTNTouchParam"),
        {
            Variant{[] { return std::make_unique<VTNTouchParamPalvo>(); },
                    [](VTNDeviceHID* d) { return new VTNTouchParamPalvo(d); }},
            Variant{[] { return std::make_unique<VTNTouchParam22>(); },
                    [](VTNDeviceHID* d) { return new VTNTouchParam22(d); }},
            Variant{[] { return std::make_unique<VTNTouchParam2>(); },
                    [](VTNDeviceHID* d) { return new VTNTouchParam2(d); }},
            Variant{[] { return std::make_unique<VTNTouchParam>(); },
                    [](VTNDeviceHID* d) { return new VTNTouchParam(d); }},
        });
}

// --- variants -------------------------------------------------------------------

void TestTouchParam::variantSelection_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<quint16>("release");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("variant"); // empty: none

    // At S 2.0 and S 2.001 the settings version alone decides between the base class and the
    // second generation.
    QTest::newRow("S 2.0") << 2 << quint16(0x011E) << "2.0" << QByteArray("VTNTouchParam");
    QTest::newRow("S 2.001") << 2 << quint16(0x011E) << "2.001" << QByteArray("VTNTouchParam2");
    // At S 2.002 the firmware release decides: 0x0103 keeps the second generation and 0x0104 gets
    // the newer one.
    QTest::newRow("S 2.002, F 1.003") << 2 << quint16(0x0103) << "2.002" << QByteArray("VTNTouchParam2");
    QTest::newRow("S 2.002, F 1.004") << 2 << quint16(0x0104) << "2.002" << QByteArray("VTNTouchParam22");
    QTest::newRow("current ORVA KESTO") << 2 << quint16(0) << QString() << QByteArray("VTNTouchParam22");
    QTest::newRow("PALVO 42, old firmware") << 6 << quint16(0x0103) << "2.008" << QByteArray("VTNTouchParam2");
    // Product 32 is served by its own variant from S 1.0 on.
    QTest::newRow("Palvo 55 new, S 1.0") << 32 << quint16(0) << "1.0" << QByteArray("VTNTouchParamPalvo");
    QTest::newRow("Palvo 55 new, S 1.9") << 32 << quint16(0) << "1.9" << QByteArray("VTNTouchParamPalvo");
    QTest::newRow("current Palvo 55 new") << 32 << quint16(0) << QString() << QByteArray("VTNTouchParamPalvo");
    // Below those versions, and with no version answer, the factory returns null.
    QTest::newRow("Palvo 55 new, S 0.9") << 32 << quint16(0) << "0.9" << QByteArray();
    QTest::newRow("ORVA KESTO, S 1.9") << 2 << quint16(0x011E) << "1.9" << QByteArray();
    QTest::newRow("PALVO 55, S 1.9") << 8 << quint16(0x011E) << "1.9" << QByteArray();
    // "none" makes the simulated controller give no version answer.
    QTest::newRow("no version answer") << 2 << quint16(0x011E) << "none" << QByteArray();
}

void TestTouchParam::variantSelection()
{
    QFETCH(int, product);
    QFETCH(quint16, release);
    QFETCH(QString, settings);
    QFETCH(QByteArray, variant);

    Sim sim(config(product, release, settings));
    QVERIFY(sim.device);
    std::unique_ptr<VTNDeviceHIDRWProtocol> feature(
        VTNDeviceHIDRWProtocol::factory(QStringLiteral("VTNTouchParam"), sim.device.get()));
    // Without a variant the probes may only have asked for the version; an empty log passes as
    // well.
    if (variant.isEmpty()) {
        QVERIFY(!feature);
        // Probing sent nothing but version questions.
        for (const QString& name : sim.names())
            QCOMPARE(name, QStringLiteral("sversion"));
        return;
    }
    QVERIFY(feature);
    QCOMPARE(QByteArray(feature->metaObject()->className()), variant);
    // The chosen variant read the device; the throw-away probes did not.
    QCOMPARE(sim.names().count(QStringLiteral("th")), 1);
    auto* params = qobject_cast<VTNTouchParam*>(feature.get());
    QVERIFY(params);
    QCOMPARE(params->productID(), product);
    // The private field holds the raw "th" value; threshold() of the newer variants reports a
    // normalised one, as construction shows.
    QCOMPARE(QByteArray::number(params->d_func()->threshold), sim.controller->value("th"));
}

void TestTouchParam::deviceNotServed_data()
{
    QTest::addColumn<QString>("variant");
    for (const char* name : {"VTNTouchParam", "VTNTouchParam2", "VTNTouchParam22", "VTNTouchParamPalvo"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTouchParam::deviceNotServed()
{
    QFETCH(QString, variant);
    // Built without a device, so the setter below changes only the block.
    const std::unique_ptr<VTNTouchParam> p = makeVariant(variant);
    p->setThreshold(7);
    const int threshold = p->threshold();

    // A null device is refused everywhere: the checks report false and the clear does nothing.
    QVERIFY(!p->deviceHasFeature(nullptr));
    QVERIFY(!p->readDataFromDevice(nullptr));
    QVERIFY(!p->writeDataToDevice(nullptr));
    p->clearDataOnDevice(nullptr);
    QVERIFY(!p->d_func()->pullFromDevice(nullptr));
    QVERIFY(!p->d_func()->pushToDevice(nullptr));

    // A controller caught in its DFU loader: nothing is sent.
    Sim sim(config(variant == QLatin1String("VTNTouchParamPalvo") ? 32 : 2));
    // A device in DFU mode is refused in the same way; the empty command log shows that not even a
    // query went out.
    sim.device->d_func()->mode = VTNDevice::Dfu;
    QVERIFY(!p->deviceHasFeature(sim.device.get()));
    QVERIFY(!p->readDataFromDevice(sim.device.get()));
    QVERIFY(!p->writeDataToDevice(sim.device.get()));
    p->clearDataOnDevice(sim.device.get());
    QVERIFY(!p->d_func()->pullFromDevice(sim.device->d_func()));
    QVERIFY(!p->d_func()->pushToDevice(sim.device->d_func()));
    QVERIFY(!VTNTouchParam::isSmallSensor(sim.device.get()));
    // On such a device the shield setter changes nothing and the getter gives 0.
    p->setXtrShieldII(3, sim.device.get());
    QCOMPARE(p->xtrShieldII(sim.device.get()), 0);
    QCOMPARE(sim.controller->commandLog().size(), 0);
    // The unchanged threshold shows that none of the refused reads overwrote the block.
    QCOMPARE(p->threshold(), threshold);

    // Constructed for a device it does not serve, the object keeps its defaults.
    Sim old(config(2, 0x011E, QStringLiteral("1.9")));
    const std::unique_ptr<VTNTouchParam> unserved = makeVariant(variant, old.device.get());
    QCOMPARE(unserved->productID(), 0);
    QVERIFY(!old.names().contains(QStringLiteral("th")));
}

void TestTouchParam::construction()
{
    Sim sim(config(2));
    sim.controller->setValue("th", "33");
    sim.controller->setValue("tdelayn", "7");
    sim.controller->setValue("ttsmooth", "150");

    // Without a device: the defaults, and no traffic.
    VTNTouchParam22 blank;
    QCOMPARE(sim.controller->commandLog().size(), 0);
    // Without a device: raw threshold 0 with bounds 5..20, while threshold() reports the
    // normalised default 50, which is also the block's default.
    QCOMPARE(blank.d_func()->threshold, 0);
    QCOMPARE(blank.d_func()->thresholdMin, 5);
    QCOMPARE(blank.d_func()->thresholdMax, 20);
    QCOMPARE(blank.enable(), VTNTouchParam::Disabled);
    QCOMPARE(blank.blurMode(), 1);
    QCOMPARE(blank.threshold(), 50);
    QCOMPARE(blank.smoothingFactor(), 100);
    QCOMPARE(blank.productID(), 0);
    QCOMPARE(blank.storedXtrShieldII(), 0);

    // With a device: everything read.
    VTNTouchParam22 read(sim.device.get());
    // Constructing with a served device reads everything at once.
    QCOMPARE(read.d_func()->threshold, 33);
    QCOMPARE(read.threshold(), 28); // "thn": 33 on the 5..55 scale
    // On the normalised scale the minimum is 0, and 33 − 5 = 28; the private bounds keep the
    // controller's 5..55.
    QCOMPARE(read.thresholdMin(), 0);
    // touchMature comes from "tdelayn" and the smoothing factor from "ttsmooth".
    QCOMPARE(read.touchMature(), 7);
    QCOMPARE(read.smoothingFactor(), 150);
    QCOMPARE(read.enable(), VTNTouchParam::Enabled);
    QCOMPARE(read.productID(), 2);
    QCOMPARE(read.d_func()->thresholdMin, 5);
    QCOMPARE(read.d_func()->thresholdMax, 55);
}

// --- accessors ------------------------------------------------------------------

void TestTouchParam::thresholdClamping_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QByteArray>("bounds"); // the controller's "thbound"
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    // The base class clamps to the bounds the controller answers for "thbound".
    QTest::newRow("below the bounds") << "VTNTouchParam" << QByteArray("5 20") << 3 << 5 << 5 << 20;
    QTest::newRow("above the bounds") << "VTNTouchParam" << QByteArray("5 20") << 25 << 20 << 5 << 20;
    QTest::newRow("inside the bounds") << "VTNTouchParam" << QByteArray("5 20") << 12 << 12 << 5 << 20;
    QTest::newRow("at the minimum") << "VTNTouchParam" << QByteArray("5 20") << 5 << 5 << 5 << 20;
    QTest::newRow("other bounds") << "VTNTouchParam" << QByteArray("10 210") << 150 << 150 << 10 << 210;
    // An answer without two numbers leaves the default bounds 5..20, so 25 is stored as 20.
    QTest::newRow("malformed bounds keep the defaults")
        << "VTNTouchParam" << QByteArray("5") << 25 << 20 << 5 << 20;
    // The newer variant clamps to 0..50 whatever "thbound" says.
    QTest::newRow("normalised below 0") << "VTNTouchParam22" << QByteArray("5 55") << -1 << 0 << 0 << 50;
    QTest::newRow("normalised above 50") << "VTNTouchParam22" << QByteArray("5 55") << 51 << 50 << 0 << 50;
    QTest::newRow("normalised inside") << "VTNTouchParam22" << QByteArray("5 55") << 30 << 30 << 0 << 50;
    // Product 32's variant clamps to 0..200.
    QTest::newRow("palvo below 0") << "VTNTouchParamPalvo" << QByteArray("5 55") << -1 << 0 << 0 << 200;
    QTest::newRow("palvo above 200") << "VTNTouchParamPalvo" << QByteArray("5 55") << 201 << 200 << 0 << 200;
    QTest::newRow("palvo inside") << "VTNTouchParamPalvo" << QByteArray("5 55") << 150 << 150 << 0 << 200;
}

void TestTouchParam::thresholdClamping()
{
    QFETCH(QString, variant);
    QFETCH(QByteArray, bounds);
    QFETCH(int, value);
    QFETCH(int, stored);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    // Each variant gets a product it serves: 32 for its own variant, 2 for the others.
    Sim sim(config(variant == QLatin1String("VTNTouchParamPalvo") ? 32 : 2));
    sim.controller->setAnswerOverride("thbound", bounds);
    const std::unique_ptr<VTNTouchParam> p = makeVariant(variant, sim.device.get());
    QCOMPARE(p->thresholdMin(), minimum);
    QCOMPARE(p->thresholdMax(), maximum);
    p->setThreshold(value);
    QCOMPARE(p->threshold(), stored);
}

// QTest::ignoreMessage also fails the test if the expected line never appears. The lines carry the
// requested value, 70 included, before clamping.
void TestTouchParam::thresholdDebugLine()
{
    previousFilter = QLoggingCategory::installFilter(enableTouchParamDebug);
    VTNTouchParam22 p;
    QTest::ignoreMessage(QtDebugMsg, "qml change th to 30");
    p.setThreshold(30);
    QTest::ignoreMessage(QtDebugMsg, "qml change th to 70");
    p.setThreshold(70);
    // Restores the previous filter before the compare, so a failing compare cannot leave debug
    // output switched on.
    QLoggingCategory::installFilter(previousFilter);
    // 70 is clamped to the normalised maximum of 50.
    QCOMPARE(p.threshold(), 50);
}

void TestTouchParam::accessorClamping_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");

    // The blob threshold is held in 0..111, touchHolder and touchMature in 0..100; the blob level
    // and the enable mode are stored as given.
    QTest::newRow("blob threshold 112") << "touchs2BlobThreshold" << 112 << 111;
    QTest::newRow("blob threshold 111") << "touchs2BlobThreshold" << 111 << 111;
    QTest::newRow("blob threshold -1") << "touchs2BlobThreshold" << -1 << 0;
    QTest::newRow("holder 101") << "touchHolder" << 101 << 100;
    QTest::newRow("holder -3") << "touchHolder" << -3 << 0;
    QTest::newRow("holder 100") << "touchHolder" << 100 << 100;
    QTest::newRow("mature 101") << "touchMature" << 101 << 100;
    QTest::newRow("mature -1") << "touchMature" << -1 << 0;
    QTest::newRow("blob size stored unchanged") << "blobRejectionSize" << 42 << 42;
    QTest::newRow("enable not clamped") << "enable" << 7 << 7;
}

void TestTouchParam::accessorClamping()
{
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(int, stored);

    VTNTouchParam2 p;
    // Sentinel: an unknown field name leaves it unchanged and the compare fails.
    int result = -12345;
    if (field == QLatin1String("touchs2BlobThreshold")) {
        p.setTouchs2BlobThreshold(value);
        result = p.touchs2BlobThreshold();
    } else if (field == QLatin1String("touchHolder")) {
        p.setTouchHolder(value);
        result = p.touchHolder();
    } else if (field == QLatin1String("touchMature")) {
        p.setTouchMature(value);
        result = p.touchMature();
    } else if (field == QLatin1String("blobRejectionSize")) {
        p.setBlobRejectionSize(value);
        result = p.blobRejectionSize();
    } else if (field == QLatin1String("enable")) {
        // 7 lies outside the enumerators, and setEnable stores it unchecked.
        p.setEnable(VTNTouchParam::EnableMode(value));
        result = p.enable();
    }
    QCOMPARE(result, stored);
}

// --- blob size ------------------------------------------------------------------

void TestTouchParam::blobSizeWrite_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("distance");
    QTest::addColumn<int>("blobThreshold"); // sent and stored

    // On product 4 revision 2 the levels 1..10 map to a table of distances. Levels 9 and 10 force
    // blob threshold 4, lower levels force 5, and level 15 is sent as level 10.
    QTest::newRow("Lumo rev 2, level 10") << 4 << QByteArray("20") << 10 << QByteArray("2000 1000") << 4;
    QTest::newRow("Lumo rev 2, level 9") << 4 << QByteArray("20") << 9 << QByteArray("1500 750") << 4;
    QTest::newRow("Lumo rev 2, level 8") << 4 << QByteArray("20") << 8 << QByteArray("1000 500") << 5;
    QTest::newRow("Lumo rev 2, level 1") << 4 << QByteArray("20") << 1 << QByteArray("300 150") << 5;
    QTest::newRow("Lumo rev 2, level 15") << 4 << QByteArray("20") << 15 << QByteArray("2000 1000") << 4;
    // Elsewhere the first distance is level × 111, so 333 for level 3. Product 6 sends level × 55
    // as the second number (165), and product 8 does the same at level 10 (1110 550).
    QTest::newRow("Lumo rev 1, level 3") << 4 << QByteArray("10") << 3 << QByteArray("333 333") << 7;
    QTest::newRow("PALVO 42, level 3") << 6 << QByteArray("20") << 3 << QByteArray("333 165") << 7;
    QTest::newRow("PALVO 55, level 10") << 8 << QByteArray("20") << 10 << QByteArray("1110 550") << 7;
    // Level 12 is sent as level 10.
    QTest::newRow("PALVO 70, level 12") << 10 << QByteArray("20") << 12 << QByteArray("1110 550") << 7;
    // Level 0 is sent as level 1: 111 111.
    QTest::newRow("ORVA KESTO, level 0") << 2 << QByteArray("20") << 0 << QByteArray("111 111") << 7;
    QTest::newRow("ORVA KESTO, level 5") << 2 << QByteArray("20") << 5 << QByteArray("555 555") << 7;
    QTest::newRow("Palvo 55 new, level 4") << 32 << QByteArray("20") << 4 << QByteArray("444 444") << 7;
}

void TestTouchParam::blobSizeWrite()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(int, level);
    QFETCH(QByteArray, distance);
    QFETCH(int, blobThreshold);

    Sim sim(config(product, 0, QString(), revision));
    std::unique_ptr<VTNDeviceHIDRWProtocol> feature(
        VTNDeviceHIDRWProtocol::factory(QStringLiteral("VTNTouchParam"), sim.device.get()));
    // The rows expect this cast to succeed for every variant the factory picks.
    auto* p = qobject_cast<VTNTouchParam2*>(feature.get());
    QVERIFY(p);
    p->setBlobRejectionSize(level);
    // Set to 7 so that rows expecting 4 or 5 show the write replaced it, in the block as well.
    p->setTouchs2BlobThreshold(7);
    QVERIFY(p->writeDataToDevice(sim.device.get()));

    // Checks both the value in the command and the value the simulated controller stored.
    QCOMPARE(sim.sent("tblobdis"), distance);
    QCOMPARE(sim.controller->value("tblobdis"), distance);
    QCOMPARE(sim.sent("tblobth"), QByteArray::number(blobThreshold));
    QCOMPARE(p->touchs2BlobThreshold(), blobThreshold);
    QCOMPARE(p->blobRejectionSize(), level); // the level itself is kept
}

void TestTouchParam::blobSizeRead_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("level");

    // Reading inverts the table and clamps to 1 below the smallest distance and to 10 above the
    // largest.
    QTest::newRow("Lumo rev 2, 2000") << 4 << QByteArray("20") << QByteArray("2000 1000") << 10;
    QTest::newRow("Lumo rev 2, 1500") << 4 << QByteArray("20") << QByteArray("1500 750") << 9;
    QTest::newRow("Lumo rev 2, 1000") << 4 << QByteArray("20") << QByteArray("1000 500") << 8;
    QTest::newRow("Lumo rev 2, 300") << 4 << QByteArray("20") << QByteArray("300 150") << 1;
    QTest::newRow("Lumo rev 2, below level 1") << 4 << QByteArray("20") << QByteArray("100 50") << 1;
    QTest::newRow("Lumo rev 2, above level 10") << 4 << QByteArray("20") << QByteArray("5000 2500") << 10;
    // Outside product 4 revision 2 the level is the first distance divided by 111, rounded down:
    // 666 and 700 both give 6.
    QTest::newRow("ORVA KESTO, 666") << 2 << QByteArray("20") << QByteArray("666 666") << 6;
    QTest::newRow("ORVA KESTO, 700") << 2 << QByteArray("20") << QByteArray("700 700") << 6;
    QTest::newRow("PALVO 42, 333 165") << 6 << QByteArray("20") << QByteArray("333 165") << 3;
    // 0 gives level 1, the lowest.
    QTest::newRow("PALVO 42, zero") << 6 << QByteArray("20") << QByteArray("0 0") << 1;
    // 4440 / 111 = 40, clamped to 10.
    QTest::newRow("Lumo rev 1, 4440") << 4 << QByteArray("10") << QByteArray("4440 4440") << 10;
    // Answers without exactly two parts leave the level already in the block.
    QTest::newRow("one number keeps the level") << 2 << QByteArray("20") << QByteArray("333") << 6;
    QTest::newRow("three numbers keep the level") << 2 << QByteArray("20") << QByteArray("333 333 1") << 6;
    QTest::newRow("unknown command keeps the level")
        << 2 << QByteArray("20") << QByteArray("tblobdis: Error! Unknow command!") << 6;
    // Whatever number the controller answers, the level stays in range and
    // nothing overflows on the way.
    QTest::newRow("Lumo rev 2, largest int") << 4 << QByteArray("20") << QByteArray("2147483647 1") << 10;
    // Negative and unparsable first numbers end at level 1, and the largest int at level 10.
    QTest::newRow("Lumo rev 2, smallest int") << 4 << QByteArray("20") << QByteArray("-2147483648 0") << 1;
    QTest::newRow("Lumo rev 2, negative") << 4 << QByteArray("20") << QByteArray("-500 -250") << 1;
    QTest::newRow("Lumo rev 2, beyond int") << 4 << QByteArray("20") << QByteArray("99999999999 5") << 1;
    QTest::newRow("Lumo rev 2, not a number") << 4 << QByteArray("20") << QByteArray("1e9 5") << 1;
    QTest::newRow("ORVA KESTO, largest int") << 2 << QByteArray("20") << QByteArray("2147483647 1") << 10;
    QTest::newRow("ORVA KESTO, smallest int") << 2 << QByteArray("20") << QByteArray("-2147483648 1") << 1;
}

void TestTouchParam::blobSizeRead()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(QByteArray, answer);
    QFETCH(int, level);

    Sim sim(config(product, 0, QString(), revision));
    sim.controller->setAnswerOverride("tblobdis", answer);
    // A device-less object preset to level 6, so the rows that keep the level show 6; the read
    // uses the device passed in.
    VTNTouchParam2 p;
    p.setBlobRejectionSize(6);
    QVERIFY(p.readDataFromDevice(sim.device.get()));
    QCOMPARE(p.blobRejectionSize(), level);
}

// --- smoothing ------------------------------------------------------------------

void TestTouchParam::smoothLevels_data()
{
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("level");

    // Factor to level: below 65 gives 1, 65..124 gives 4, 125..174 gives 5, 175..224 gives 6,
    // 225..399 gives 7, 400..424 gives 3, 425..599 gives 2, and 600 or more gives 0.
    const QList<QPair<int, int>> rows = {{0, 1},    {30, 1},   {64, 1},   {65, 4},   {124, 4},  {125, 5},
                                         {174, 5},  {175, 6},  {224, 6},  {225, 7},  {399, 7},  {400, 3},
                                         {424, 3},  {425, 2},  {599, 2},  {600, 0},  {1000, 0}};
    for (const auto& row : rows)
        QTest::newRow(qPrintable(QString::number(row.first))) << row.first << row.second;
}

void TestTouchParam::smoothLevels()
{
    QFETCH(int, factor);
    QFETCH(int, level);

    Sim sim(config(2));
    // The factor is read from "ttsmooth" when the object is constructed.
    sim.controller->setValue("ttsmooth", QByteArray::number(factor));
    VTNTouchParam22 p(sim.device.get());
    QCOMPARE(p.smoothingFactor(), factor);
    QCOMPARE(p.smooth(sim.device.get()), level);
}

void TestTouchParam::setSmooth_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("factor");

    // Level to factor. Each factor falls inside its level's band in the table above, and levels
    // outside 1..7 set 100.
    const QList<QPair<int, int>> rows = {{1, 30},  {2, 450}, {3, 400}, {4, 100}, {5, 150},
                                         {6, 200}, {7, 250}, {0, 100}, {8, 100}, {-1, 100}};
    for (const auto& row : rows)
        QTest::newRow(qPrintable(QString::number(row.first))) << row.first << row.second;
}

void TestTouchParam::setSmooth()
{
    QFETCH(int, level);
    QFETCH(int, factor);

    Sim sim(config(2));
    VTNTouchParam22 p(sim.device.get());
    p.setSmooth(level, sim.device.get());
    QCOMPARE(p.smoothingFactor(), factor);
    // Only levels 1..7 read back; the 100 set by the other rows reads as level 4.
    if (level >= 1 && level <= 7)
        QCOMPARE(p.smooth(sim.device.get()), level);
    QVERIFY(p.writeDataToDevice(sim.device.get()));
    // The factor reaches the controller as "ttsmooth".
    QCOMPARE(sim.controller->value("ttsmooth"), QByteArray::number(factor));
}

void TestTouchParam::hasSmooth_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<quint16>("release");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("smoothing");

    // Product 2 needs S 2.007 or firmware 0x0104, and product 6 needs S 2.008. Product 10 has no
    // smoothing at S 2.010.
    QTest::newRow("ORVA KESTO, S 2.007") << 2 << quint16(0x011E) << "2.007" << true;
    QTest::newRow("ORVA KESTO, S 2.006") << 2 << quint16(0x011E) << "2.006" << false;
    QTest::newRow("ORVA KESTO, F 1.004") << 2 << quint16(0x0104) << "2.008" << true;
    QTest::newRow("ORVA KESTO, F 1.003") << 2 << quint16(0x0103) << "2.008" << false;
    QTest::newRow("ORVA LUMO, S 2.007") << 4 << quint16(0x011E) << "2.007" << true;
    QTest::newRow("ORVA TWINTAP, S 2.007") << 12 << quint16(0x011E) << "2.007" << true;
    QTest::newRow("Tirnavel, S 2.007") << 14 << quint16(0x011E) << "2.007" << true;
    QTest::newRow("PALVO 42, S 2.007") << 6 << quint16(0x011E) << "2.007" << false;
    QTest::newRow("PALVO 42, S 2.008") << 6 << quint16(0x011E) << "2.008" << true;
    QTest::newRow("PALVO 55, S 2.008") << 8 << quint16(0x011E) << "2.008" << true;
    QTest::newRow("PALVO 70, S 2.010") << 10 << quint16(0x011E) << "2.010" << false;
}

void TestTouchParam::hasSmooth()
{
    QFETCH(int, product);
    QFETCH(quint16, release);
    QFETCH(QString, settings);
    QFETCH(bool, smoothing);

    Sim sim(config(product, release, settings));
    VTNTouchParam22 p;
    // Factor 150 is set directly in the block. It reads as level 5 where smoothing is served and
    // as 0 otherwise.
    p.d_func()->smoothing = 150;
    QCOMPARE(p.hasSmooth(sim.device.get()), smoothing);
    QCOMPARE(p.smooth(sim.device.get()), smoothing ? 5 : 0);
    // Level 1 sets factor 30 only where smoothing is served.
    p.setSmooth(1, sim.device.get());
    // Without smoothing nothing changes.
    QCOMPARE(p.smoothingFactor(), smoothing ? 30 : 150);
}

void TestTouchParam::palvoSmooth_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("stored"); // the factor in the block
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("storedAfter");

    // On product 32 the level is the factor itself, clamped to 50..1000 both when shown and when
    // set.
    QTest::newRow("inside") << "2.010" << 300 << 300 << 700 << 700;
    QTest::newRow("below 50") << "1.0" << 20 << 50 << 10 << 50;
    QTest::newRow("above 1000") << "1.0" << 1200 << 1000 << 5000 << 1000;
    // Below S 1.0 smoothing is not served: the level is 0 and the setter is ignored.
    QTest::newRow("no smoothing below S 1.0") << "0.9" << 300 << 0 << 700 << 300;
}

void TestTouchParam::palvoSmooth()
{
    QFETCH(QString, settings);
    QFETCH(int, stored);
    QFETCH(int, shown);
    QFETCH(int, set);
    QFETCH(int, storedAfter);

    Sim sim(config(32, 0, settings));
    VTNTouchParamPalvo p;
    p.d_func()->smoothing = stored;
    // A served factor is never below 50, so a nonzero level means smoothing is served.
    QCOMPARE(p.hasSmooth(sim.device.get()), shown != 0);
    QCOMPARE(p.smooth(sim.device.get()), shown);
    p.setSmooth(set, sim.device.get());
    QCOMPARE(p.smoothingFactor(), storedAfter);
}

void TestTouchParam::hasBlobRejection()
{
    Sim twintap(config(12));
    Sim kesto(config(2));
    VTNTouchParam22 p;
    VTNTouchParamPalvo palvo;
    // The newer variant refuses blob rejection on product 12 and serves it on product 2; product
    // 32's variant serves it on product 12.
    QVERIFY(!p.hasBlobRejection(twintap.device.get()));
    QVERIFY(p.hasBlobRejection(kesto.device.get()));
    QVERIFY(palvo.hasBlobRejection(twintap.device.get()));
    // Through the base class the Palvo answer stands.
    VTNTouchParam22& asBase = palvo;
    // hasBlobRejection is overridden, so the call through the base reference still gives the
    // derived answer.
    QVERIFY(asBase.hasBlobRejection(twintap.device.get()));
}

// --- shield presets -------------------------------------------------------------

void TestTouchParam::shieldPresets_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<quint16>("release");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<QSize>("foil");
    QTest::addColumn<bool>("blob");
    QTest::addColumn<int>("level");
    QTest::addColumn<QList<int>>("custom");
    QTest::addColumn<QList<int>>("before"); // touchMature, touchHolder, blur mode, strong touch
    QTest::addColumn<QList<int>>("after");
    // stored is storedXtrShieldII, the level kept in the block; readBack is xtrShieldII, the level
    // recognised from the current values.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("readBack");

    // Every row runs at settings version 2.008; only the firmware release, the revision and the
    // foil vary.
    const quint16 current = 0x011E;
    const quint16 old = 0x0104; // F = 1.0043 is above 1.004
    const quint16 older = 0x0103;
    const QList<int> start{9, 9, 0, 0};
    const QList<int> none;

    // On the small foil product 2 has presets of its own: level 5 is {7, 3, 3, 0} and level 6 is
    // {8, 4, 3, 0}.
    QTest::newRow("small ORVA KESTO, level 5")
        << 2 << current << QByteArray("20") << kSmallFoil << false << 5 << none << start << QList<int>{7, 3, 3, 0}
        << 5 << 5;
    QTest::newRow("small ORVA KESTO, level 6")
        << 2 << current << QByteArray("20") << kSmallFoil << false << 6 << none << start << QList<int>{8, 4, 3, 0}
        << 6 << 6;
    // Level 0 with blob rejection sets {4, 0, 1, 0} on the small foil but {2, 0, 1, 0} on the
    // standard one.
    QTest::newRow("small ORVA KESTO, off") << 2 << current << QByteArray("20") << kSmallFoil << true << 0 << none
                                           << start << QList<int>{4, 0, 1, 0} << 0 << 0;
    QTest::newRow("ORVA KESTO, level 5") << 2 << old << QByteArray("20") << QSize() << false << 5 << none << start
                                         << QList<int>{4, 2, 3, 1} << 5 << 5;
    QTest::newRow("ORVA KESTO, level 2") << 2 << current << QByteArray("20") << QSize() << false << 2 << none
                                         << start << QList<int>{6, 3, 1, 0} << 2 << 2;
    QTest::newRow("ORVA KESTO, off with blob rejection")
        << 2 << current << QByteArray("20") << QSize() << true << 0 << none << start << QList<int>{2, 0, 1, 0} << 0
        << 0;
    // A level beyond the presets applies level 0's values but stores 9, so reading back gives 0.
    QTest::newRow("ORVA KESTO, level 9 is off")
        << 2 << current << QByteArray("20") << QSize() << false << 9 << none << start << QList<int>{0, 0, 1, 0} << 9
        << 0;
    QTest::newRow("Tirnavel, level 3") << 14 << current << QByteArray("20") << QSize() << false << 3 << none
                                       << start << QList<int>{4, 2, 3, 0} << 3 << 3;
    // With firmware 0x0103, product 2 keeps touchHolder as it was, and the result is not
    // recognised as a level again, so reading gives 0.
    QTest::newRow("ORVA KESTO F 1.003, on") << 2 << older << QByteArray("20") << QSize() << false << 4 << none
                                            << QList<int>{5, 5, 1, 0} << QList<int>{2, 5, 3, 1} << 4 << 0;
    QTest::newRow("ORVA KESTO F 1.003, off") << 2 << older << QByteArray("20") << QSize() << false << 0 << none
                                             << QList<int>{5, 5, 3, 1} << QList<int>{0, 5, 1, 0} << 0 << 0;
    QTest::newRow("ORVA KESTO F 1.003, off with blob rejection")
        << 2 << older << QByteArray("20") << QSize() << true << 0 << none << QList<int>{5, 5, 3, 1}
        << QList<int>{5, 5, 1, 0} << 0 << 0;
    // With that firmware a custom list is not taken; the values end as for level 0.
    QTest::newRow("small ORVA KESTO F 1.003, custom")
        << 2 << older << QByteArray("20") << kSmallFoil << false << -1 << QList<int>{7, 7, 7, 7}
        << QList<int>{5, 5, 3, 1} << QList<int>{0, 5, 1, 0} << -1 << 0;
    QTest::newRow("Lumo rev 2, level 2") << 4 << current << QByteArray("20") << QSize() << false << 2 << none
                                         << start << QList<int>{8, 4, 1, 0} << 2 << 2;
    QTest::newRow("Lumo rev 2, off with blob rejection")
        << 4 << current << QByteArray("20") << QSize() << true << 0 << none << start << QList<int>{4, 0, 1, 0} << 0
        << 0;
    QTest::newRow("Lumo rev 2 F 1.003, level 3") << 4 << older << QByteArray("20") << QSize() << false << 3 << none
                                                 << start << QList<int>{4, 2, 3, 0} << 3 << 3;
    // Revisions 1 and 3 of product 4 have presets of their own.
    QTest::newRow("Lumo rev 1, level 3") << 4 << current << QByteArray("10") << QSize() << false << 3 << none
                                         << start << QList<int>{6, 4, 3, 0} << 3 << 3;
    QTest::newRow("Lumo rev 3, off") << 4 << current << QByteArray("30") << QSize() << false << 0 << none << start
                                     << QList<int>{4, 4, 1, 0} << 0 << 0;
    QTest::newRow("Lumo rev 1 F 1.003, level 3")
        << 4 << older << QByteArray("10") << QSize() << false << 3 << none << QList<int>{5, 5, 1, 0}
        << QList<int>{2, 5, 3, 1} << 3 << 0;
    QTest::newRow("PALVO 42, level 1 with blob rejection")
        << 6 << current << QByteArray("20") << QSize() << true << 1 << none << start << QList<int>{5, 2, 1, 0} << 1
        << 1;
    QTest::newRow("PALVO 42, level 1") << 6 << current << QByteArray("20") << QSize() << false << 1 << none
                                       << start << QList<int>{4, 2, 1, 0} << 1 << 1;
    // Products 6 and 8 with firmware 0x0103, and product 10, leave the values untouched but store
    // the level; reading gives 0.
    QTest::newRow("PALVO 42 F 1.003") << 6 << older << QByteArray("20") << QSize() << false << 4 << none << start
                                      << start << 4 << 0;
    QTest::newRow("PALVO 55, level 3 with blob rejection")
        << 8 << current << QByteArray("20") << QSize() << true << 3 << none << start << QList<int>{3, 1, 3, 0} << 3
        << 3;
    QTest::newRow("PALVO 55, level 6") << 8 << current << QByteArray("20") << QSize() << false << 6 << none
                                       << start << QList<int>{4, 2, 3, 1} << 6 << 6;
    QTest::newRow("PALVO 55 F 1.003") << 8 << older << QByteArray("20") << QSize() << false << 3 << none << start
                                      << start << 3 << 0;
    QTest::newRow("PALVO 70") << 10 << current << QByteArray("20") << QSize() << false << 4 << none << start
                              << start << 4 << 0;
    QTest::newRow("ORVA TWINTAP F 1.003, level 6")
        << 12 << older << QByteArray("20") << QSize() << false << 6 << none << start << QList<int>{8, 4, 3, 1} << 6
        << 6;
    QTest::newRow("ORVA TWINTAP, off") << 12 << current << QByteArray("20") << QSize() << false << 0 << none
                                       << start << QList<int>{4, 4, 1, 0} << 0 << 0;
    // Product 32 neither changes the values nor stores the level.
    QTest::newRow("Palvo 55 new") << 32 << current << QByteArray("20") << QSize() << false << 4 << none << start
                                  << start << 0 << 0;
    // A custom level sets the four values from the list; an entry of -1 keeps the current value,
    // here touchHolder 1.
    QTest::newRow("custom") << 2 << current << QByteArray("20") << QSize() << false << -1
                            << QList<int>{5, -1, 2, 1} << QList<int>{1, 1, 1, 0} << QList<int>{5, 1, 2, 1} << -1
                            << -1;
    // A custom list shorter than four entries is ignored.
    QTest::newRow("custom with three entries")
        << 2 << current << QByteArray("20") << QSize() << false << -1 << QList<int>{5, 5, 2} << QList<int>{1, 1, 1, 0}
        << QList<int>{1, 1, 1, 0} << -1 << -1;
    // A five-entry list sets its first four values. They equal product 12's level-2 preset, so
    // reading gives 2 while the stored level stays -1.
    QTest::newRow("custom matching a preset") << 12 << current << QByteArray("20") << QSize() << false << -1
                                              << QList<int>{8, 4, 1, 0, 99} << start << QList<int>{8, 4, 1, 0}
                                              << -1 << 2;
}

void TestTouchParam::shieldPresets()
{
    QFETCH(int, product);
    QFETCH(quint16, release);
    QFETCH(QByteArray, revision);
    QFETCH(QSize, foil);
    QFETCH(bool, blob);
    QFETCH(int, level);
    QFETCH(QList<int>, custom);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(int, stored);
    QFETCH(int, readBack);

    Sim sim(config(product, release, QStringLiteral("2.008"), revision, foil));
    VTNTouchParam2 p;
    // Written into the block directly, so choosing the blob variant of a preset sends nothing.
    p.d_func()->blobRejection = blob ? 1 : 0;
    setTuple(p, before);
    // The custom list is used only for level -1.
    p.setXtrShieldII(level, sim.device.get(), custom);
    QCOMPARE(tuple(p), after);
    QCOMPARE(p.storedXtrShieldII(), stored);
    // The level is recognised from the four values, not taken from the stored one; that is why
    // stored and readBack can differ.
    QCOMPARE(p.xtrShieldII(sim.device.get()), readBack);
    QCOMPARE(tuple(p), after); // reading the level changes nothing
}

void TestTouchParam::shieldLevelsRoundTrip_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<QSize>("foil");

    QTest::newRow("ORVA KESTO") << 2 << QByteArray("20") << QSize();
    QTest::newRow("small ORVA KESTO") << 2 << QByteArray("20") << kSmallFoil;
    QTest::newRow("Tirnavel") << 14 << QByteArray("20") << QSize();
    QTest::newRow("small Tirnavel") << 14 << QByteArray("20") << kSmallFoil;
    QTest::newRow("Lumo rev 2") << 4 << QByteArray("20") << QSize();
    QTest::newRow("Lumo rev 1") << 4 << QByteArray("10") << QSize();
    QTest::newRow("Lumo rev 3") << 4 << QByteArray("30") << QSize();
    QTest::newRow("PALVO 42") << 6 << QByteArray("20") << QSize();
    QTest::newRow("PALVO 55") << 8 << QByteArray("20") << QSize();
    QTest::newRow("ORVA TWINTAP") << 12 << QByteArray("20") << QSize();
}

void TestTouchParam::shieldLevelsRoundTrip()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(QSize, foil);

    Sim sim(config(product, 0, QString(), revision, foil));
    // For each product and both blob states, levels 0..6 must read back as set. Each starts from a
    // fresh object holding {50, 50, 4, 1}, which matches no preset.
    for (const bool blob : {false, true}) {
        for (int level = 0; level <= 6; ++level) {
            VTNTouchParam2 p;
            p.d_func()->blobRejection = blob ? 1 : 0;
            setTuple(p, {50, 50, 4, 1});
            p.setXtrShieldII(level, sim.device.get());
            QVERIFY2(p.xtrShieldII(sim.device.get()) == level,
                     qPrintable(QStringLiteral("level %1, blob %2").arg(level).arg(blob)));
            // No preset uses blur mode 2.
            p.setBlurMode(2);
            // Any value away from a preset makes the level read as -1, custom.
            QCOMPARE(p.xtrShieldII(sim.device.get()), -1);
        }
    }
}

void TestTouchParam::shieldInverseAfterChange()
{
    Sim sim(config(2, 0x011E, QString(), kDefaultRevision, kSmallFoil));
    VTNTouchParam2 p;
    p.setXtrShieldII(5, sim.device.get());
    QCOMPARE(tuple(p), (QList<int>{7, 3, 3, 0}));
    QCOMPARE(p.xtrShieldII(sim.device.get()), 5);
    // One changed value is enough to read -1.
    p.setStrongTouch(true);
    QCOMPARE(p.xtrShieldII(sim.device.get()), -1);
}

void TestTouchParam::shieldWithoutHidDevice()
{
    VTNTouchParam2 p;
    setTuple(p, {9, 9, 0, 0});
    // Without a device no preset applies: the values stay as they were and both levels are 0.
    p.setXtrShieldII(3, nullptr);
    QCOMPARE(tuple(p), (QList<int>{9, 9, 0, 0}));
    QCOMPARE(p.storedXtrShieldII(), 0);
    QCOMPARE(p.xtrShieldII(nullptr), 0);
}

// --- blob rejection switch --------------------------------------------------------

void TestTouchParam::blobRejectionOn_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<int>("mature");
    QTest::addColumn<int>("raised");

    // Turning blob rejection on raises touchMature to a minimum per product and revision: 2 for
    // product 4 revision 1, 4 for its revisions 2 and 3, 5 for product 6, 3 for products 8 and 10,
    // and 2 for the rest. A larger value, such as 7, is kept.
    QTest::newRow("Lumo rev 1") << 4 << QByteArray("10") << 0 << 2;
    QTest::newRow("Lumo rev 2") << 4 << QByteArray("20") << 0 << 4;
    QTest::newRow("Lumo rev 3") << 4 << QByteArray("30") << 3 << 4;
    QTest::newRow("PALVO 42") << 6 << QByteArray("20") << 4 << 5;
    QTest::newRow("PALVO 55") << 8 << QByteArray("20") << 1 << 3;
    QTest::newRow("PALVO 70") << 10 << QByteArray("20") << 0 << 3;
    QTest::newRow("ORVA KESTO") << 2 << QByteArray("20") << 0 << 2;
    QTest::newRow("ORVA TWINTAP") << 12 << QByteArray("20") << 1 << 2;
    QTest::newRow("Palvo 55 new") << 32 << QByteArray("20") << 0 << 2;
    QTest::newRow("already above") << 6 << QByteArray("20") << 7 << 7;
}

void TestTouchParam::blobRejectionOn()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(int, mature);
    QFETCH(int, raised);

    Sim sim(config(product, 0, QString(), revision));
    VTNTouchParam2 p;
    p.setTouchMature(mature);
    p.setBlobRejection(true, sim.device.get());
    QVERIFY(p.blobRejection());
    QCOMPARE(p.touchMature(), raised);
}

void TestTouchParam::blobRejectionOffRestoresShield_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("level");
    QTest::addColumn<QList<int>>("withBlob");
    QTest::addColumn<QList<int>>("withoutBlob");

    QTest::newRow("ORVA KESTO off") << 2 << 0 << QList<int>{2, 0, 1, 0} << QList<int>{0, 0, 1, 0};
    QTest::newRow("PALVO 42 level 1") << 6 << 1 << QList<int>{5, 2, 1, 0} << QList<int>{4, 2, 1, 0};
    QTest::newRow("custom level keeps the values") << 2 << -1 << QList<int>{6, 3, 3, 0} << QList<int>{6, 3, 3, 0};
}

void TestTouchParam::blobRejectionOffRestoresShield()
{
    QFETCH(int, product);
    QFETCH(int, level);
    QFETCH(QList<int>, withBlob);
    QFETCH(QList<int>, withoutBlob);

    Sim sim(config(product));
    VTNTouchParam2 p;
    // Blob rejection is switched on first, so the shield level set next uses the blob variant of
    // its preset.
    p.setBlobRejection(true, sim.device.get());
    if (level == -1)
        p.setXtrShieldII(-1, sim.device.get(), withBlob);
    else
        p.setXtrShieldII(level, sim.device.get());
    QCOMPARE(tuple(p), withBlob);
    // Switching off applies the stored level's preset again without blob rejection; a custom level
    // keeps its values.
    p.setBlobRejection(false, sim.device.get());
    QVERIFY(!p.blobRejection());
    QCOMPARE(tuple(p), withoutBlob);
}

// --- foil size --------------------------------------------------------------------

void TestTouchParam::smallSensor_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<QByteArray>("classAnswer"); // "fphysc"
    QTest::addColumn<QByteArray>("sizeAnswer");  // "fphys"
    QTest::addColumn<bool>("small");
    QTest::addColumn<QStringList>("asked");

    const QStringList both{QStringLiteral("fphysc"), QStringLiteral("fphys")};
    const QStringList classOnly{QStringLiteral("fphysc")};
    const QByteArray normal = "normal size";

    // An answer of exactly "small size" settles it after one question; anything else, even with a
    // trailing space, goes on to ask for the dimensions.
    QTest::newRow("controller says small") << 2 << QByteArray("20") << QByteArray("small size")
                                           << QByteArray("2000 1000") << true << classOnly;
    QTest::newRow("not exactly small") << 2 << QByteArray("20") << QByteArray("small size ")
                                       << QByteArray("2000 1000") << false << both;
    // The dimension limit depends on the product: on product 4, 457 609 is small and 458 610 is
    // not; on product 2, 640 853 is still small and 641 854 is not.
    QTest::newRow("Lumo just below 30 inch") << 4 << QByteArray("20") << normal << QByteArray("457 609") << true
                                             << both;
    QTest::newRow("Lumo just above 30 inch") << 4 << QByteArray("20") << normal << QByteArray("458 610") << false
                                             << both;
    QTest::newRow("Lumo at 42 inch") << 4 << QByteArray("20") << normal << QByteArray("640 853") << false << both;
    QTest::newRow("ORVA KESTO just below 42 inch")
        << 2 << QByteArray("20") << normal << QByteArray("640 853") << true << both;
    QTest::newRow("ORVA KESTO just above 42 inch")
        << 2 << QByteArray("20") << normal << QByteArray("641 854") << false << both;
    QTest::newRow("PALVO 70 at 30 inch") << 10 << QByteArray("20") << normal << QByteArray("458 610") << true
                                         << both;
    // Fractional dimensions are accepted.
    QTest::newRow("fractions") << 6 << QByteArray("20") << normal << QByteArray("640.2 853.1") << true << both;
    // Anything other than two positive numbers separated by one space counts as not small.
    QTest::newRow("one number") << 2 << QByteArray("20") << normal << QByteArray("600") << false << both;
    QTest::newRow("three numbers") << 2 << QByteArray("20") << normal << QByteArray("600 300 1") << false << both;
    QTest::newRow("two spaces") << 2 << QByteArray("20") << normal << QByteArray("600  300") << false << both;
    QTest::newRow("not numbers") << 2 << QByteArray("20") << normal << QByteArray("wide tall") << false << both;
    QTest::newRow("zero width") << 2 << QByteArray("20") << normal << QByteArray("0 300") << false << both;
    QTest::newRow("negative height") << 2 << QByteArray("20") << normal << QByteArray("600 -300") << false << both;
    QTest::newRow("not a number") << 2 << QByteArray("20") << normal << QByteArray("nan 300") << false << both;
    // An error answer to the class question falls through to the dimensions, and 600 300 is small.
    QTest::newRow("unknown command") << 2 << QByteArray("20") << QByteArray("fphysc: Error! Unknow command!")
                                     << QByteArray("600 300") << true << both;
    // Product 4 revision 1 is never asked and never counts as small.
    QTest::newRow("Lumo rev 1 never") << 4 << QByteArray("10") << QByteArray("small size")
                                      << QByteArray("100 100") << false << QStringList();
    QTest::newRow("Lumo rev 2 asks") << 4 << QByteArray("20") << QByteArray("small size")
                                     << QByteArray("2000 1000") << true << classOnly;
}

void TestTouchParam::smallSensor()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(QByteArray, classAnswer);
    QFETCH(QByteArray, sizeAnswer);
    QFETCH(bool, small);
    QFETCH(QStringList, asked);

    Sim sim(config(product, 0, QString(), revision));
    sim.controller->setAnswerOverride("fphysc", classAnswer);
    sim.controller->setAnswerOverride("fphys", sizeAnswer);
    QCOMPARE(VTNTouchParam::isSmallSensor(sim.device.get()), small);
    // Compared as a whole list, so it checks both which questions were asked and their order.
    QCOMPARE(sim.names(), asked);
}

void TestTouchParam::simulatedFoilSizes_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QSize>("foil");
    QTest::addColumn<QByteArray>("dimensions");
    QTest::addColumn<QByteArray>("sizeClass");

    // Dimensions and class as the simulator answers them: each product's standard foil unless the
    // config gives one.
    QTest::newRow("ORVA KESTO standard") << 2 << QSize() << QByteArray("1218 696") << QByteArray("normal size");
    QTest::newRow("ORVA KESTO small") << 2 << kSmallFoil << QByteArray("600 340") << QByteArray("small size");
    QTest::newRow("ORVA LUMO standard") << 4 << QSize() << QByteArray("609 348") << QByteArray("small size");
    QTest::newRow("ORVA LUMO large") << 4 << QSize(800, 450) << QByteArray("800 450") << QByteArray("normal size");
    QTest::newRow("ORVA TWINTAP standard") << 12 << QSize() << QByteArray("406 232") << QByteArray("small size");
}

void TestTouchParam::simulatedFoilSizes()
{
    QFETCH(int, product);
    QFETCH(QSize, foil);
    QFETCH(QByteArray, dimensions);
    QFETCH(QByteArray, sizeClass);

    Sim sim(config(product, 0, QString(), kDefaultRevision, foil));
    // request sends the command directly through the device's private side.
    QCOMPARE(sim.device->d_func()->request(QStringLiteral("fphys")).toLatin1(), dimensions);
    QCOMPARE(sim.device->d_func()->request(QStringLiteral("fphysc")).toLatin1(), sizeClass);
    QCOMPARE(VTNTouchParam::isSmallSensor(sim.device.get()), sizeClass == "small size");
}

// --- traffic ----------------------------------------------------------------------

void TestTouchParam::traffic_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("mature"); // touchMature before a write, -1 as read
    QTest::addColumn<QStringList>("expected");

    // Each generation reads the previous generation's commands and appends its own.
    const QStringList read1 = QStringList{"th", "thbound", "tcenable", "tcstrong", "bmode"};
    const QStringList read2 = read1 + QStringList{"tblobrej", "tblobdis", "tblobth", "tidled", "tidlee", "tdelayn",
                                                  "tdelayde"};
    const QStringList read22 = read2 + QStringList{"thn", "ttsmooth"};
    const QStringList size{"fphysc", "fphys"};
    const QStringList write2Tail{"tblobrej", "tblobdis", "tblobth", "tidled", "tdelayde", "tidlee"};
    const QStringList clear1{"th", "tcenable", "tcstrong", "bmode"};
    const QStringList clear2 = clear1 + QStringList{"tblobrej", "tblobdis", "tblobth", "tidled", "tidlee", "tdelayn",
                                                    "tdelayde"};

    QTest::newRow("read, S 2.0") << 2 << "2.0" << "VTNTouchParam" << "read" << -1 << read1;
    QTest::newRow("read, S 2.001") << 2 << "2.001" << "VTNTouchParam2" << "read" << -1 << read2;
    QTest::newRow("read, S 2.008") << 2 << "2.008" << "VTNTouchParam22" << "read" << -1 << read22;
    // Product 32's variant appends "thn" and "ttsmooth" again after the newer variant's reads.
    QTest::newRow("read, Palvo") << 32 << "2.010" << "VTNTouchParamPalvo" << "read" << -1
                                 << read22 + QStringList{"thn", "ttsmooth"};
    // A variant newer than the controller's version sends nothing, and the read reports failure.
    QTest::newRow("read, S 2.0 with a newer variant")
        << 2 << "2.0" << "VTNTouchParam22" << "read" << -1 << QStringList();

    // A write sends no "tcenable". On product 2 the foil size is asked before "tcstrong"; on
    // product 6 it is not.
    QTest::newRow("write, S 2.0, ORVA KESTO") << 2 << "2.0" << "VTNTouchParam" << "write" << 5
                                              << QStringList{"th"} + size + QStringList{"tcstrong", "bmode"};
    QTest::newRow("write, S 2.0, PALVO 42") << 6 << "2.0" << "VTNTouchParam" << "write" << 5
                                            << QStringList{"th", "tcstrong", "bmode"};
    // touchMature 5 is sent as it is. With 3 the foil size is asked first, since a small foil can
    // raise the value before "tdelayn" goes out.
    QTest::newRow("write, S 2.001, long delay")
        << 6 << "2.001" << "VTNTouchParam2" << "write" << 5
        << QStringList{"th", "tcstrong", "bmode"} + write2Tail + QStringList{"tdelayn"};
    QTest::newRow("write, S 2.001, short delay")
        << 6 << "2.001" << "VTNTouchParam2" << "write" << 3
        << QStringList{"th", "tcstrong", "bmode"} + write2Tail + size + QStringList{"tdelayn"};
    // On product 2 with a short delay both questions are asked twice, once for "tcstrong" and once
    // for "tdelayn".
    QTest::newRow("write, S 2.008, ORVA KESTO")
        << 2 << "2.008" << "VTNTouchParam22" << "write" << 2
        << QStringList{"th"} + size + QStringList{"tcstrong", "bmode"} + write2Tail + size
               + QStringList{"tdelayn", "thn", "ttsmooth"};
    QTest::newRow("write, Palvo") << 32 << "2.010" << "VTNTouchParamPalvo" << "write" << 5
                                  << QStringList{"th", "tcstrong", "bmode"} + write2Tail
                                         + QStringList{"tdelayn", "thn", "ttsmooth", "thn", "ttsmooth"};

    // Clearing follows the controller's version, not the object's: at S 2.0 the newer variant
    // clears only the base commands.
    QTest::newRow("clear, S 2.0") << 2 << "2.0" << "VTNTouchParam22" << "clear" << -1 << clear1;
    QTest::newRow("clear, S 2.001") << 2 << "2.001" << "VTNTouchParam22" << "clear" << -1 << clear2;
    QTest::newRow("clear, S 2.008") << 2 << "2.008" << "VTNTouchParam22" << "clear" << -1
                                    << clear2 + QStringList{"thn", "ttsmooth"};
    QTest::newRow("clear, Palvo") << 32 << "2.010" << "VTNTouchParamPalvo" << "clear" << -1
                                  << clear2 + QStringList{"thn", "ttsmooth", "thn", "ttsmooth"};
    // Product 32 at S 1.0 clears only "thn" and "ttsmooth"; at S 1.9 nothing is cleared.
    QTest::newRow("clear, Palvo S 1.0") << 32 << "1.0" << "VTNTouchParamPalvo" << "clear" << -1
                                        << QStringList{"thn", "ttsmooth"};
    QTest::newRow("clear, S 1.9") << 2 << "1.9" << "VTNTouchParamPalvo" << "clear" << -1 << QStringList();

    // The private pull reads every field of the block, "ttsmooth" included, but not "thn".
    QTest::newRow("pull") << 2 << "2.002" << "VTNTouchParam" << "pull" << -1
                          << QStringList{"th",     "thbound", "tcenable", "tcstrong", "bmode",
                                         "tblobrej", "tblobdis", "tblobth", "tidled",  "tidlee",
                                         "tdelayn", "tdelayde", "ttsmooth"};
    // Push also writes "tcenable", asks the foil size even with touchMature 5, and sends
    // "tcstrong", "tdelayn" and "ttsmooth" last.
    QTest::newRow("push") << 6 << "2.002" << "VTNTouchParam" << "push" << 5
                          << QStringList{"th", "tcenable", "bmode", "tblobrej", "tblobdis", "tblobth", "tidled",
                                         "tdelayde", "tidlee"}
                                 + size + QStringList{"tcstrong", "tdelayn", "ttsmooth"};
}

void TestTouchParam::traffic()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(QString, variant);
    QFETCH(QString, operation);
    QFETCH(int, mature);
    QFETCH(QStringList, expected);

    Sim sim(config(product, 0, settings));
    // Built without a device, so constructing it sends nothing.
    const std::unique_ptr<VTNTouchParam> p = makeVariant(variant);
    VTNTouchParamPrivate* d = p->d_func();
    // Only the write and push rows set touchMature; -1 keeps the default.
    if (mature >= 0)
        d->touchMature = mature;
    sim.controller->clearCommandLog();

    if (operation == QLatin1String("read"))
        QCOMPARE(p->readDataFromDevice(sim.device.get()), !expected.isEmpty());
    else if (operation == QLatin1String("write"))
        QVERIFY(p->writeDataToDevice(sim.device.get()));
    else if (operation == QLatin1String("clear"))
        p->clearDataOnDevice(sim.device.get());
    else if (operation == QLatin1String("pull"))
        QVERIFY(d->pullFromDevice(sim.device->d_func()));
    else if (operation == QLatin1String("push"))
        QVERIFY(d->pushToDevice(sim.device->d_func()));
    QCOMPARE(sim.names(), expected);
}

void TestTouchParam::clearValues_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("expected");

    // Clearing sends these defaults in this order; only the blob distance depends on the product.
    const QStringList base{"th 20", "tcenable 0", "tcstrong 0", "bmode 1", "tblobrej 0"};
    const QStringList tail{"tblobth 5", "tidled 500", "tidlee 0", "tdelayn 0", "tdelayde 200", "thn 50",
                           "ttsmooth 100"};
    // 666 666 for products 2 and 14 and 333 333 for products 6 and 32; product 32 then clears its
    // own two values.
    QTest::newRow("ORVA KESTO") << 2 << "2.008" << base + QStringList{"tblobdis 666 666"} + tail;
    QTest::newRow("Tirnavel") << 14 << "2.008" << base + QStringList{"tblobdis 666 666"} + tail;
    QTest::newRow("PALVO 42") << 6 << "2.008" << base + QStringList{"tblobdis 333 333"} + tail;
    QTest::newRow("Palvo 55 new") << 32 << "2.010"
                                  << base + QStringList{"tblobdis 333 333"} + tail
                                         + QStringList{"thn 2000", "ttsmooth 250"};
}

void TestTouchParam::clearValues()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(QStringList, expected);

    Sim sim(config(product, 0, settings));
    sim.controller->setValue("tblobdis", "1000 1000");
    sim.controller->setValue("tdelayde", "7");
    VTNTouchParamPalvo p; // each level clears what it serves
    p.setThreshold(77);
    p.clearDataOnDevice(sim.device.get());
    QCOMPARE(sim.commands(), expected);
    QCOMPARE(p.threshold(), 77); // the block is not changed
    QCOMPARE(sim.controller->value("tdelayde"), QByteArray("200"));
    // expected.at(5) is the "tblobdis" entry, and mid(9) drops "tblobdis " to leave the distance.
    QCOMPARE(sim.controller->value("tblobdis"), expected.at(5).mid(9).toLatin1());
}

void TestTouchParam::writeRules_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<QSize>("foil");
    QTest::addColumn<QList<int>>("block"); // strong touch, touchMature, touchHolder
    QTest::addColumn<QList<int>>("sent");  // "tcstrong", "tdelayn", "tidlee"
    QTest::addColumn<QList<int>>("kept");  // touchMature, touchHolder afterwards

    // On the small foil product 2 sends strong touch as 0 and raises a short touchMature to 4.
    QTest::newRow("small ORVA KESTO") << 2 << QByteArray("20") << kSmallFoil << QList<int>{1, 2, 1}
                                      << QList<int>{0, 4, 1} << QList<int>{2, 1};
    QTest::newRow("ORVA KESTO") << 2 << QByteArray("20") << QSize() << QList<int>{1, 2, 1} << QList<int>{1, 2, 1}
                                << QList<int>{2, 1};
    // Product 14 keeps strong touch on the small foil but raises touchMature 3 to 4.
    QTest::newRow("small Tirnavel") << 14 << QByteArray("20") << kSmallFoil << QList<int>{1, 3, 1}
                                    << QList<int>{1, 4, 1} << QList<int>{3, 1};
    // Product 4 revision 1 raises both touchMature and touchHolder to 4 whatever the foil. The
    // revision 2 row, on its standard foil, sends the block's values unchanged.
    QTest::newRow("Lumo rev 1") << 4 << QByteArray("10") << QSize() << QList<int>{0, 2, 3} << QList<int>{0, 4, 4}
                                << QList<int>{4, 4};
    QTest::newRow("Lumo rev 3, long delays") << 4 << QByteArray("30") << QSize() << QList<int>{0, 6, 7}
                                             << QList<int>{0, 6, 7} << QList<int>{6, 7};
    QTest::newRow("Lumo rev 2, small") << 4 << QByteArray("20") << QSize() << QList<int>{1, 2, 1}
                                       << QList<int>{1, 2, 1} << QList<int>{2, 1};
    QTest::newRow("small PALVO 42") << 6 << QByteArray("20") << kSmallFoil << QList<int>{0, 3, 2}
                                    << QList<int>{0, 4, 2} << QList<int>{3, 2};
    QTest::newRow("PALVO 42") << 6 << QByteArray("20") << QSize() << QList<int>{0, 3, 2} << QList<int>{0, 3, 2}
                              << QList<int>{3, 2};
}

void TestTouchParam::writeRules()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(QSize, foil);
    QFETCH(QList<int>, block);
    QFETCH(QList<int>, sent);
    QFETCH(QList<int>, kept);

    Sim sim(config(product, 0, QString(), revision, foil));
    VTNTouchParam22 p(sim.device.get());
    p.setStrongTouch(block.at(0) != 0);
    p.setTouchMature(block.at(1));
    p.setTouchHolder(block.at(2));
    QVERIFY(p.writeDataToDevice(sim.device.get()));
    QCOMPARE(sim.controller->value("tcstrong").toInt(), sent.at(0));
    QCOMPARE(sim.controller->value("tdelayn").toInt(), sent.at(1));
    QCOMPARE(sim.controller->value("tidlee").toInt(), sent.at(2));
    // The raised values go only to the controller; the block keeps what was set.
    QCOMPARE(p.touchMature(), kept.at(0));
    QCOMPARE(p.touchHolder(), kept.at(1));
    QVERIFY(p.strongTouch() == (block.at(0) != 0));
}

void TestTouchParam::pushRules_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<QSize>("foil");
    QTest::addColumn<QList<int>>("block"); // strong touch, touchMature, touchHolder
    QTest::addColumn<QList<int>>("sent");  // "tcstrong", "tdelayn", "tidlee"
    QTest::addColumn<QList<int>>("kept");  // touchMature, touchHolder afterwards

    QTest::newRow("small ORVA KESTO, short delay") << 2 << QByteArray("20") << kSmallFoil << QList<int>{1, 2, 1}
                                                   << QList<int>{0, 4, 1} << QList<int>{2, 1};
    QTest::newRow("small ORVA KESTO, shield level 6")
        << 2 << QByteArray("20") << kSmallFoil << QList<int>{0, 8, 4} << QList<int>{0, 8, 4} << QList<int>{8, 4};
    // Unlike a write, a push turns strong touch off on product 14's small foil.
    QTest::newRow("small Tirnavel") << 14 << QByteArray("20") << kSmallFoil << QList<int>{1, 5, 1}
                                    << QList<int>{0, 5, 1} << QList<int>{5, 1};
    QTest::newRow("ORVA KESTO") << 2 << QByteArray("20") << QSize() << QList<int>{1, 2, 1} << QList<int>{1, 2, 1}
                                << QList<int>{2, 1};
    QTest::newRow("Lumo rev 1") << 4 << QByteArray("10") << QSize() << QList<int>{0, 2, 3} << QList<int>{0, 4, 4}
                                << QList<int>{4, 4};
    // Zeros on product 4 revision 2 are sent as zeros, whereas revision 1 raises them.
    QTest::newRow("Lumo rev 2 keeps its presets") << 4 << QByteArray("20") << QSize() << QList<int>{0, 0, 0}
                                                  << QList<int>{0, 0, 0} << QList<int>{0, 0};
    QTest::newRow("small PALVO 42") << 6 << QByteArray("20") << kSmallFoil << QList<int>{1, 3, 2}
                                    << QList<int>{1, 4, 2} << QList<int>{3, 2};
}

void TestTouchParam::pushRules()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(QSize, foil);
    QFETCH(QList<int>, block);
    QFETCH(QList<int>, sent);
    QFETCH(QList<int>, kept);

    Sim sim(config(product, 0, QString(), revision, foil));
    // A private block used on its own. The pull fills it from the controller first, so only the
    // three fields set below differ.
    VTNTouchParamPrivate d;
    QVERIFY(d.pullFromDevice(sim.device->d_func()));
    d.strongTouch = block.at(0);
    d.touchMature = block.at(1);
    d.touchHolder = block.at(2);
    QVERIFY(d.pushToDevice(sim.device->d_func()));
    QCOMPARE(sim.controller->value("tcstrong").toInt(), sent.at(0));
    QCOMPARE(sim.controller->value("tdelayn").toInt(), sent.at(1));
    QCOMPARE(sim.controller->value("tidlee").toInt(), sent.at(2));
    QCOMPARE(d.touchMature, kept.at(0));
    QCOMPARE(d.touchHolder, kept.at(1));
    QCOMPARE(d.strongTouch, block.at(0));
}

// --- the block ----------------------------------------------------------------------

void TestTouchParam::blockLayout()
{
    // Field values in block order, from offset 8 on, 4 bytes each.
    const std::array<qint32, 17> values = {41, 3, 97, 2, 1, 1, 7, 111, 500, 6, 8, 200, 4, 33, 32, 450, -1};
    // 80 bytes: 8 reserved, then the 17 fields as little-endian 32-bit integers at offsets 8 to
    // 72, then 4 bytes of padding from offset 76.
    QByteArray bytes(80, '\0');
    auto* raw = reinterpret_cast<uchar*>(bytes.data());
    for (int i = 0; i < 8; ++i)
        raw[i] = 0xA5; // reserved: ignored when read
    for (std::size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<qint32>(values[i], raw + 8 + 4 * i);
    for (int i = 76; i < 80; ++i)
        raw[i] = 0x5A; // padding

    VTNTouchParamPrivate d;
    QCOMPARE(d.dataSize(), std::size_t(80));
    // copyFrom reads only the fields, so the 0xA5 and 0x5A bytes have no effect.
    d.copyFrom(raw);
    QCOMPARE(d.threshold, 41);
    QCOMPARE(d.thresholdMin, 3);
    QCOMPARE(d.thresholdMax, 97);
    QCOMPARE(d.enable, 2);
    QCOMPARE(d.strongTouch, 1);
    QCOMPARE(d.blobRejection, 1);
    QCOMPARE(d.blobRejectionSize, 7);
    QCOMPARE(d.touchs2BlobThreshold, 111);
    QCOMPARE(d.idleDisable, 500);
    QCOMPARE(d.touchHolder, 6);
    QCOMPARE(d.touchMature, 8);
    QCOMPARE(d.delayDisable, 200);
    QCOMPARE(d.blurMode, 4);
    QCOMPARE(d.normalizedThreshold, 33);
    QCOMPARE(d.productID, 32);
    QCOMPARE(d.smoothing, 450);
    QCOMPARE(d.xtrShieldII, -1);

    // Prefilled with 0x77, so any byte copyTo did not write would show.
    QByteArray written(80, '\x77');
    d.copyTo(reinterpret_cast<std::uint8_t*>(written.data()));
    QCOMPARE(written.mid(8, 68), bytes.mid(8, 68));
    // copyTo writes zeros into the reserved bytes and the padding.
    QCOMPARE(written.left(8), QByteArray(8, '\0'));
    QCOMPARE(written.mid(76), QByteArray(4, '\0'));
    // xtrShieldII is the last field, index 16 at 8 + 4 × 16 = 72, and -1 is FF FF FF FF.
    QCOMPARE(written.mid(72, 4), QByteArray(4, '\xFF'));
    // Little-endian whatever the host: 450 at offset 68 is C2 01 00 00.
    QCOMPARE(written.mid(68, 4), QByteArray("\xC2\x01\x00\x00", 4));
}

void TestTouchParam::blockRoundTrip()
{
    Sim sim(config(32));
    sim.controller->setValue("th", "120");
    sim.controller->setValue("tblobdis", "777 777");
    sim.controller->setValue("tdelayn", "9");
    VTNTouchParamPalvo read(sim.device.get());
    // Non-default values set so the round trip shows that they travel.
    read.d_func()->xtrShieldII = -1;
    read.setEnable(VTNTouchParam::SoftEnabled);

    QByteArray first(80, '\0');
    read.d_func()->copyTo(reinterpret_cast<std::uint8_t*>(first.data()));
    VTNTouchParam copy;
    // The copy is a base-class object, so all variants share the block's layout.
    copy.d_func()->copyFrom(reinterpret_cast<const std::uint8_t*>(first.constData()));
    // Prefilled with 0x33, so a byte left unwritten would make the two blocks differ.
    QByteArray second(80, '\x33');
    copy.d_func()->copyTo(reinterpret_cast<std::uint8_t*>(second.data()));
    QCOMPARE(second, first);
    QCOMPARE(copy.d_func()->threshold, 120);
    // 777 777 reads back as level 777 / 111 = 7, and touchMature comes from "tdelayn".
    QCOMPARE(copy.d_func()->blobRejectionSize, 7);
    QCOMPARE(copy.d_func()->touchMature, 9);
    QCOMPARE(copy.enable(), VTNTouchParam::SoftEnabled);
    // productID travels in the block.
    QCOMPARE(copy.productID(), 32);
}

void TestTouchParam::blockDefaults()
{
    VTNTouchParamPrivate d;
    QByteArray bytes(80, '\x11');
    d.copyTo(reinterpret_cast<std::uint8_t*>(bytes.data()));
    // Reads the 32-bit little-endian value at a byte offset.
    const auto at = [&bytes](int offset) {
        return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(bytes.constData()) + offset);
    };
    QCOMPARE(at(VTNTouchParamPrivate::ThresholdMinOffset), 5);
    QCOMPARE(at(VTNTouchParamPrivate::ThresholdMaxOffset), 20);
    QCOMPARE(at(VTNTouchParamPrivate::BlurModeOffset), 1);
    QCOMPARE(at(VTNTouchParamPrivate::NormalizedThresholdOffset), 50);
    QCOMPARE(at(VTNTouchParamPrivate::SmoothingOffset), 100);
    // Together with the five named offsets, these twelve cover every field from offset 8 to 72;
    // the reserved and padding bytes are not checked.
    for (int offset : {8, 20, 24, 28, 32, 36, 40, 44, 48, 52, 64, 72})
        QCOMPARE(at(offset), 0);
}

// --- from one controller to another -------------------------------------------------

void TestTouchParam::deviceRoundTrip_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<QByteArray>("threshold");
    QTest::addColumn<QByteArray>("distance");

    // Each distance is an exact level: 444 444 is level 4, 555 275 is level 5 on product 6 (5 ×
    // 111, 5 × 55), and 1500 750 is level 9 on product 4 revision 2.
    QTest::newRow("ORVA KESTO") << 2 << QByteArray("20") << QByteArray("33") << QByteArray("444 444");
    QTest::newRow("PALVO 42") << 6 << QByteArray("20") << QByteArray("40") << QByteArray("555 275");
    QTest::newRow("Lumo rev 2") << 4 << QByteArray("20") << QByteArray("12") << QByteArray("1500 750");
    QTest::newRow("Palvo 55 new") << 32 << QByteArray("20") << QByteArray("150") << QByteArray("444 444");
}

void TestTouchParam::deviceRoundTrip()
{
    QFETCH(int, product);
    QFETCH(QByteArray, revision);
    QFETCH(QByteArray, threshold);
    QFETCH(QByteArray, distance);

    // Two controllers of one product, told apart by ordinals 1 and 2.
    Sim source(config(product, 0, QString(), revision, QSize(), 1));
    Sim target(config(product, 0, QString(), revision, QSize(), 2));
    // On product 4 revision 2, level 9 forces blob threshold 4 on write, so that row sets 4
    // instead of 9.
    const QHash<QByteArray, QByteArray> settings = {
        {"th", threshold}, {"tcstrong", "1"},    {"bmode", "3"},     {"tblobrej", "1"},
        {"tblobdis", distance}, {"tblobth", product == 4 ? "4" : "9"}, {"tidled", "700"}, {"tidlee", "6"},
        {"tdelayn", "7"},  {"tdelayde", "150"}, {"ttsmooth", "200"}, {"tcenable", "3"},
    };
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        source.controller->setValue(it.key(), it.value());

    // The factory reads the source while choosing the variant; the same object then writes to the
    // target.
    std::unique_ptr<VTNDeviceHIDRWProtocol> feature(
        VTNDeviceHIDRWProtocol::factory(QStringLiteral("VTNTouchParam"), source.device.get()));
    QVERIFY(feature);
    QVERIFY(feature->writeDataToDevice(target.device.get()));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (it.key() == "tcenable")
            continue; // not part of a write
        QCOMPARE(target.controller->value(it.key()), it.value());
    }
    // "thn" is not in the hash; the target must end with the same "thn" answer as the source.
    QCOMPARE(target.controller->value("thn"), source.controller->value("thn"));
    // The target's "tcenable" is compared with "1", not with the source's 3.
    QCOMPARE(target.controller->value("tcenable"), QByteArray("1"));
}

void TestTouchParam::settingsFileRoundTrip()
{
    // What a settings file does: pull, store the bytes, push elsewhere.
    Sim source(config(6, 0, QStringLiteral("2.002"), kDefaultRevision, QSize(), 1));
    Sim target(config(6, 0, QStringLiteral("2.002"), kDefaultRevision, QSize(), 2));
    // Product 6 values chosen to survive the block: 666 330 is level 6 (6 × 111, 6 × 55).
    // "tcenable" is included because a push writes it.
    const QHash<QByteArray, QByteArray> settings = {
        {"th", "40"},         {"tcenable", "3"}, {"tcstrong", "1"}, {"bmode", "4"},    {"tblobrej", "1"},
        {"tblobdis", "666 330"}, {"tblobth", "9"}, {"tidled", "700"}, {"tidlee", "6"}, {"tdelayn", "7"},
        {"tdelayde", "150"},  {"ttsmooth", "450"},
    };
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        source.controller->setValue(it.key(), it.value());

    VTNTouchParamPrivate pulled;
    QVERIFY(pulled.pullFromDevice(source.device->d_func()));
    // Sized by dataSize, the 80-byte block.
    QByteArray file(int(pulled.dataSize()), '\0');
    pulled.copyTo(reinterpret_cast<std::uint8_t*>(file.data()));

    VTNTouchParamPrivate restored;
    restored.copyFrom(reinterpret_cast<const std::uint8_t*>(file.constData()));
    // Every value, "tcenable" and "ttsmooth" 450 included, must reach the target.
    QVERIFY(restored.pushToDevice(target.device->d_func()));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        QCOMPARE(target.controller->value(it.key()), it.value());
}

// --- failures -----------------------------------------------------------------------

void TestTouchParam::unparsableAnswers()
{
    // Scripted answers: words read as 0, two-number properties keep their
    // values unless the answer has exactly two parts.
    auto link = std::make_shared<VTNFakeLink>();
    // The version answer 2.001 puts the device at the second generation, which the object below
    // serves.
    link->answer(QStringLiteral("sversion"), {QStringLiteral("2.001")});
    link->answer(QStringLiteral("th"), {QStringLiteral("abc")});
    link->answer(QStringLiteral("thbound"), {QStringLiteral("7 30 1")});
    link->answer(QStringLiteral("tcenable"), {QStringLiteral(" 3 ")});
    link->answer(QStringLiteral("tcstrong"), {QStringLiteral("1")});
    link->answer(QStringLiteral("bmode"), {QStringLiteral("0x3")});
    link->answer(QStringLiteral("tblobrej"), {QStringLiteral("Error! Unknow command!")});
    link->answer(QStringLiteral("tblobdis"), {QStringLiteral("x 3")});
    link->answer(QStringLiteral("tblobth"), {QStringLiteral("12")});
    link->answer(QStringLiteral("tidled"), {QStringLiteral("2.5")});
    link->answer(QStringLiteral("tidlee"), {QStringLiteral("4")});
    link->answer(QStringLiteral("tdelayn"), {QStringLiteral("5")});
    link->answer(QStringLiteral("tdelayde"), {QStringLiteral("-6")});
    const std::unique_ptr<VTNDeviceHID> device = makeFakeDevice(link, 2);

    VTNTouchParam2 p;
    // Threshold 9 and level 4 are set first, so the read shows it replaced them.
    p.d_func()->threshold = 9;
    p.setBlobRejectionSize(4);
    QVERIFY(p.readDataFromDevice(device.get()));
    // "abc" reads as 0 and replaces the 9 set before.
    QCOMPARE(p.d_func()->threshold, 0);
    // "7 30 1" has three parts, so the bounds stay 5..20.
    QCOMPARE(p.thresholdMin(), 5);
    QCOMPARE(p.thresholdMax(), 20);
    // Spaces around a number are accepted.
    QCOMPARE(int(p.enable()), 3);
    QVERIFY(p.strongTouch());
    // "0x3" is not decimal and reads as 0.
    QCOMPARE(p.blurMode(), 0);
    // An error text reads as 0, which means off.
    QVERIFY(!p.blobRejection());
    QCOMPARE(p.blobRejectionSize(), 1); // two parts, the first one not a number
    QCOMPARE(p.touchs2BlobThreshold(), 12);
    // "2.5" is not an integer and reads as 0.
    QCOMPARE(p.idleDisable(), 0);
    QCOMPARE(p.touchHolder(), 4);
    QCOMPARE(p.touchMature(), 5);
    // A negative value is kept.
    QCOMPARE(p.delayDisable(), -6);

    // The values travel as decimal numbers.
    link->clear();
    p.setBlobRejectionSize(2);
    QVERIFY(p.writeDataToDevice(device.get()));
    const QStringList names = link->sentNames();
    // Level 2 on product 2 is sent as 2 × 111 in both numbers; sentValue takes the index of the
    // first "tblobdis" sent.
    QCOMPARE(link->sentValue(names.indexOf(QStringLiteral("tblobdis"))), QStringLiteral("222 222"));
    QCOMPARE(link->sentValue(names.indexOf(QStringLiteral("tdelayde"))), QStringLiteral("-6"));
}

void TestTouchParam::lockedDevice()
{
    Sim sim(config(2));
    VTNTouchParam22 owner;
    VTNTouchParam22 p;
    p.setThreshold(12);
    // Locked by another object, the device refuses this object's exchanges.
    sim.device->lock(&owner);

    // Every exchange is refused: nothing reaches the controller and the
    // caller learns that it failed.
    QVERIFY(p.deviceHasFeature(sim.device.get()));
    QVERIFY(!p.writeDataToDevice(sim.device.get()));
    QVERIFY(!p.d_func()->pushToDevice(sim.device->d_func()));
    QVERIFY(!p.readDataFromDevice(sim.device.get()));
    QVERIFY(!p.d_func()->pullFromDevice(sim.device->d_func()));
    QCOMPARE(sim.controller->commandLog().size(), 0);

    // After unlocking with the same owner, reading works, and the normalised threshold equals the
    // controller's "thn".
    sim.device->unlock(&owner);
    QVERIFY(p.readDataFromDevice(sim.device.get()));
    QCOMPARE(QByteArray::number(p.threshold()), sim.controller->value("thn"));
}

void TestTouchParam::lostController()
{
    Sim sim(config(2));
    VTNTouchParam22 p;
    // The controller disappears after its next set-feature report.
    sim.controller->unplugAfterNextSetFeature();
    QVERIFY(!p.readDataFromDevice(sim.device.get()));
    QVERIFY(!p.writeDataToDevice(sim.device.get()));
    // One command went out before the controller was lost; the write then sent nothing.
    QCOMPARE(sim.controller->commandLog().size(), 1);
}

QTEST_GUILESS_MAIN(TestTouchParam)
#include "tst_touchparam.moc"
