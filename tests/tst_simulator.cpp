// The controller simulator on its own: the command list parser, the text
// channel as the firmware answers it, the foil-specification sessions, the
// injected faults and the HID enumeration it offers.

#include "vtnmanualclock.h"
#include "vtnproducts.h"
#include "vtnsimcontroller.h"
#include "vtnsimhidbackend.h"
#include "vtnsimulationlist.h"
#include "vtntextreport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

// Tests drive the simulated controller directly over the raw HID connections its backend hands
// out, with no device layer in between. `exchange` writes one text report with setFeature and
// reads the answer back with getFeature, and `Rig` bundles a backend, one controller added to it
// and a connection opened on that controller's interface path, so most tests only call `send`.
// Simulation lists are parsed into controller configs that fix the product, firmware release,
// settings version, serial and build a controller reports. Faults such as failing transfers,
// silent commands, answer overrides and unplugging are set on the controller between exchanges and
// checked through its counters, command log and stored values.
Q_DECLARE_METATYPE(VTNSimValidationFault)
Q_DECLARE_METATYPE(VTNSimController::Silence)

namespace {

// Outcome of one `exchange`: whether each transfer succeeded and, only when the read succeeded,
// what the report held; the defaults, including a report id of -1, stay when the read fails.
struct Reply
{
    bool sent = false;
    bool received = false;
    int reportId = -1;
    QByteArray name;
    // The answer text as VTNTextReport::replyBytes cuts it out of the report.
    QByteArray text;
    QByteArray payload; // bytes 9-72 as read
};

// One exchange on the text channel: set the request, then read the report
// back whatever the set gave.
Reply exchange(VTNHidConnection& connection, const QByteArray& name, const QByteArray& payload)
{
    // Built in a fixed-size report buffer that is reused for the read below.
    VTNTextReport::Buffer report;
    VTNTextReport::fill(report, name, payload);
    Reply reply;
    // The read is tried even when the set failed, so tests can tell a dead link (both false) from
    // a lost answer (sent but not received).
    reply.sent = connection.setFeature(report.data(), report.size());
    // Zeroed and given the text report id before the read, so the request's own bytes cannot pass
    // for an answer and the read asks for the text report, whose id goes in the first byte as for
    // any HID feature read.
    report.fill(0);
    report[0] = VTNTextReport::kReportId;
    reply.received = connection.getFeature(report.data(), report.size());
    // Fields are parsed only from a successful read.
    if (reply.received) {
        reply.reportId = report[0];
        reply.name = VTNTextReport::nameBytes(report.data());
        reply.text = VTNTextReport::replyBytes(report);
        // The raw value bytes, untrimmed, so binary chunks with zeros in them compare whole.
        reply.payload = QByteArray(reinterpret_cast<const char*>(report.data() + VTNTextReport::kValueOffset),
                                   int(VTNTextReport::kValueSize));
    }
    return reply;
}

// Cuts or pads to exactly 64 bytes: chunk("64") is those two characters followed by 62 zeros,
// chunk({}) is 64 zeros, and a 100-byte argument keeps its first 64 bytes.
QByteArray chunk(const QByteArray& data)
{
    QByteArray c = data.left(64);
    c.append(QByteArray(64 - c.size(), '\0'));
    return c;
}

// Byte i is i + 1; for the sizes used here, at most 130, no byte is zero and each byte differs
// from its neighbours, so a misplaced chunk shows in a comparison.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i + 1);
    return data;
}

// A backend with one controller and an open connection to its
// configuration collection.
struct Rig
{
    // Adds the controller, then opens the connection on its path; the default config is a product
    // 2 controller.
    explicit Rig(const VTNSimControllerConfig& config = VTNSimControllerConfig::forProduct(2))
    {
        controller = backend.addController(config);
        connection = open();
    }

    // Looks the path up by the controller's serial each time, so it can be called again after a
    // replug; it gives null when the open fails, as `unplugMidExchange` and `closeAndRemove`
    // check.
    std::unique_ptr<VTNHidConnection> open()
    {
        return backend
            .open(backend.interfacePath(controller->serialNumber()))
            .connection;
    }

    // One set and read on the rig's current connection.
    Reply send(const QByteArray& name, const QByteArray& value = {}) { return exchange(*connection, name, value); }

    // Declared first, so it is constructed before and destroyed after the controller handle and
    // connection taken from it.
    VTNSimHidBackend backend;
    std::shared_ptr<VTNSimController> controller;
    std::unique_ptr<VTNHidConnection> connection;
};

} // namespace

// Slots are declared here and defined below by section: list parsing, text channel, foil
// specification sessions, injected faults and enumeration.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void parseList_data();
    void parseList();
    void listSerialsAreStable();
    void listRevisions_data();
    void listRevisions();
    void versionText_data();
    void versionText();

    void textExchange_data();
    void textExchange();
    void saveDefaultsAndRestart();
    void restartHandler_data();
    void restartHandler();
    void powerUp();
    void frameReferences();
    void otherReports();
    void reportLengths_data();
    void reportLengths();
    void firmwareGenerations_data();
    void firmwareGenerations();
    void hugeNumbers_data();
    void hugeNumbers();
    void flashFileValuesChecked();
    void flashWriteTakesTime();
    void commandLogIsBounded();

    void foilSpecsDownload();
    void foilSpecsUpload_data();
    void foilSpecsUpload();
    void foilSpecsSessionOrder_data();
    void foilSpecsSessionOrder();

    void failingTransfers_data();
    void failingTransfers();
    void silentCommand_data();
    void silentCommand();
    void answerOverride();
    void unplugMidExchange();
    void validationFaults_data();
    void validationFaults();

    void enumeration();
    void openResults_data();
    void openResults();
    void closeAndRemove();
    void concurrentTransfers();
};

// --- simulation list ------------------------------------------------------------

void TestSimulator::parseList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("error"); // part of the expected error; empty for success
    // products, releases and settings hold one entry per parsed controller, in list order.
    QTest::addColumn<QList<int>>("products");
    QTest::addColumn<QList<int>>("releases");
    QTest::addColumn<QStringList>("settings");

    // The firmware the maker ships now.
    const int kK = VTNSimControllerConfig::kKestoFirmware;
    const int kP = VTNSimControllerConfig::kPalvoFirmware;
    const QString k = QStringLiteral("2.008");
    const QString p = QStringLiteral("2.010");
    // Without versions, product 2 takes kKestoFirmware with settings 2.008 and product 32
    // kPalvoFirmware with 2.010.
    QTest::newRow("current versions") << "2,32" << QString() << QList<int>{2, 32} << QList<int>{kK, kP}
                                      << QStringList{k, p};
    QTest::newRow("versions given, spaces trimmed")
        << " 8 , 4 @ 1.004 / 2.002 ,6@0.127 " << QString() << QList<int>{8, 4, 6}
        << QList<int>{kK, 0x0104, 0x007F} << QStringList{k, "2.002", k};
    QTest::newRow("every product") << "2,4,6,8,10,12,14,32" << QString() << QList<int>{2, 4, 6, 8, 10, 12, 14, 32}
                                   << QList<int>{kK, kK, kK, kK, kK, kK, kK, kP}
                                   << QStringList{k, k, k, k, k, k, k, p};
    // Both firmware parts may reach 127, giving 0x7F7F; the settings version needs no three-digit
    // minor, unlike the firmware.
    QTest::newRow("limits") << "12@127.127/3.1" << QString() << QList<int>{12} << QList<int>{0x7F7F}
                            << QStringList{"3.1"};
    // A leading zero is read as decimal, while the 0x02 row below is refused.
    QTest::newRow("leading zero") << "02" << QString() << QList<int>{2} << QList<int>{kK} << QStringList{k};

    const QList<int> none;
    // Entries are counted from 1 in the errors, and an empty entry anywhere fails the whole list.
    QTest::newRow("empty") << "" << "empty" << none << none << QStringList();
    QTest::newRow("blank") << "   " << "empty" << none << none << QStringList();
    QTest::newRow("trailing comma") << "2," << "entry 2 is empty" << none << none << QStringList();
    QTest::newRow("empty middle") << "2, ,4" << "entry 2 is empty" << none << none << QStringList();
    // Only ids in the product table are taken, so 3, 16 and 33 are refused like malformed numbers.
    QTest::newRow("DFU product") << "3" << "\"3\": unknown product" << none << none << QStringList();
    QTest::newRow("not in table") << "2,16" << "\"16\": unknown product" << none << none << QStringList();
    QTest::newRow("palvo DFU") << "33" << "\"33\": unknown product" << none << none << QStringList();
    QTest::newRow("hex") << "0x02" << "\"0x02\": unknown product" << none << none << QStringList();
    QTest::newRow("negative") << "-2" << "\"-2\": unknown product" << none << none << QStringList();
    // Settings without a firmware part leave the whole entry to be read as a product.
    QTest::newRow("settings without firmware") << "2/2.002" << "\"2/2.002\": unknown product" << none << none
                                               << QStringList();
    // The firmware minor must have exactly three digits, and neither part may exceed 127.
    QTest::newRow("short minor") << "2@1.4" << "\"2@1.4\": bad firmware" << none << none << QStringList();
    QTest::newRow("long minor") << "2@1.0045" << "\"2@1.0045\": bad firmware" << none << none << QStringList();
    QTest::newRow("major too big") << "2@128.000" << "\"2@128.000\": bad firmware" << none << none << QStringList();
    QTest::newRow("minor too big") << "2@1.128" << "\"2@1.128\": bad firmware" << none << none << QStringList();
    // Release 0.000 is refused, as is an empty firmware part.
    QTest::newRow("no release zero") << "2@0.000" << "\"2@0.000\": bad firmware" << none << none << QStringList();
    QTest::newRow("firmware missing") << "2@" << "\"2@\": bad firmware" << none << none << QStringList();
    // An empty settings part after the slash is refused.
    QTest::newRow("settings missing") << "32@1.060/" << "\"32@1.060/\": bad settings" << none << none
                                      << QStringList();
    // The error quotes only the bad entry, not the whole list.
    QTest::newRow("settings not a version") << "4,2@1.004/two" << "\"2@1.004/two\": bad settings" << none << none
                                            << QStringList();
}

void TestSimulator::parseList()
{
    QFETCH(QString, list);
    QFETCH(QString, error);
    QFETCH(QList<int>, products);
    QFETCH(QList<int>, releases);
    QFETCH(QStringList, settings);

    const VTNSimulationList::Result result = VTNSimulationList::parse(list);
    // A failed parse must return no configs at all, not the entries before the bad one.
    if (!error.isEmpty()) {
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(!result.isValid());
        QVERIFY(result.configs.isEmpty());
        return;
    }
    QVERIFY2(result.isValid(), qPrintable(result.error));
    QList<int> gotProducts;
    QList<int> gotReleases;
    QStringList gotSettings;
    for (const VTNSimControllerConfig& c : result.configs) {
        gotProducts.append(c.productId);
        gotReleases.append(c.firmwareRelease);
        gotSettings.append(c.settingsVersion);
        // Every parsed config carries a 40-character build.
        QCOMPARE(c.build.size(), 40);
    }
    QCOMPARE(gotProducts, products);
    QCOMPARE(gotReleases, releases);
    QCOMPARE(gotSettings, settings);
}

void TestSimulator::listSerialsAreStable()
{
    // Collects the serials of a parsed list in order.
    const auto serials = [](const QString& list) {
        QStringList s;
        for (const VTNSimControllerConfig& c : VTNSimulationList::parse(list).configs)
            s.append(c.serialNumber);
        return s;
    };
    // Parsing the same list twice gives the same serials, and two controllers of one product get
    // different ones.
    const QStringList first = serials("2,2,32");
    QCOMPARE(serials("2,2,32"), first);
    QCOMPARE(first.size(), 3);
    QVERIFY(first.at(0) != first.at(1));

    const QRegularExpression format(QStringLiteral("^[0-9A-F]{12}$"));
    for (const QString& s : first)
        QVERIFY2(format.match(s).hasMatch(), qPrintable(s));
    // Product 2 serials begin 0220 and product 32 serials 2020.
    QVERIFY(first.at(0).startsWith("0220"));
    QVERIFY(first.at(2).startsWith("2020"));

    // The n-th controller of a product keeps its serial wherever it stands.
    QCOMPARE(serials("32,2").at(1), first.at(0));
}

void TestSimulator::listRevisions_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("head"); // the serial's first four characters; empty: refused
    QTest::addColumn<QString>("error");

    // Each product's default revision is one the window has a page for.
    QTest::newRow("ORVA KESTO") << "2" << "0220" << QString();
    QTest::newRow("ORVA LUMO") << "4" << "0420" << QString();
    QTest::newRow("PALVO 42") << "6" << "0610" << QString();
    QTest::newRow("PALVO 55") << "8" << "0811" << QString();
    // The first two characters are the product id in hexadecimal, so product 12 is 0C and product
    // 32 is 20; the next two are the revision.
    QTest::newRow("ORVA TWINTAP") << "12" << "0C20" << QString();
    QTest::newRow("Palvo 55") << "32" << "2020" << QString();
    QTest::newRow("PALVO 70: no page at all") << "10" << "0A20" << QString();
    QTest::newRow("Tirnavel: no page at all") << "14" << "0E20" << QString();
    // A revision after a colon replaces the default pair: 4:30 gives 0430.
    QTest::newRow("chosen revision") << "4:30" << "0430" << QString();
    // Spaces around the colon are trimmed and versions may follow the revision.
    QTest::newRow("with versions") << " 4 : 10 @1.004/2.002" << "0410" << QString();
    QTest::newRow("letters") << "12:1X" << "0C1X" << QString();
    // A revision is exactly two characters; digits and upper-case letters pass, lower case is
    // refused.
    QTest::newRow("one character") << "4:3" << QString() << "\"4:3\": bad revision";
    QTest::newRow("three characters") << "4:300" << QString() << "bad revision";
    QTest::newRow("lower case") << "4:ab" << QString() << "bad revision";
    QTest::newRow("missing") << "4:" << QString() << "bad revision";
    QTest::newRow("before the product") << ":20" << QString() << "unknown product";
}

void TestSimulator::listRevisions()
{
    QFETCH(QString, list);
    QFETCH(QString, head);
    QFETCH(QString, error);

    const VTNSimulationList::Result result = VTNSimulationList::parse(list);
    // Refused rows check only the error text.
    if (head.isEmpty()) {
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        return;
    }
    QVERIFY2(result.isValid(), qPrintable(result.error));
    QCOMPARE(result.configs.size(), 1);
    const VTNSimControllerConfig& c = result.configs.first();
    QCOMPARE(c.serialNumber.left(4), head);
    QCOMPARE(c.serialNumber.size(), 12);
    // The build is derived from serial and release, so a chosen revision changes the build too.
    QCOMPARE(c.build, VTNSimControllerConfig::makeBuild(c.serialNumber, c.firmwareRelease));
    // The controller reports the serial it was given.
    VTNSimController controller(c);
    QCOMPARE(controller.serialNumber(), c.serialNumber);
}

void TestSimulator::versionText_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.004") << 0x0104 << "1.004";
    // The release is major in the high byte and minor in the low byte, the minor written with
    // three digits: 0x011E is 1 and 30, so 1.030.
    QTest::newRow("1.030") << 0x011E << "1.030";
    QTest::newRow("0.001") << 0x0001 << "0.001";
    QTest::newRow("127.127") << 0x7F7F << "127.127";
}

void TestSimulator::versionText()
{
    QFETCH(int, release);
    QFETCH(QString, text);
    // The text must round-trip through parseFirmware and be what a controller given that release
    // answers to dversion.
    QCOMPARE(VTNSimControllerConfig::versionText(quint16(release)), text);

    quint16 parsed = 0;
    QVERIFY(VTNSimulationList::parseFirmware(text, &parsed));
    QCOMPARE(int(parsed), release);

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    config.firmwareRelease = quint16(release);
    Rig rig(config);
    QCOMPARE(rig.send("dversion").text, text.toLatin1());
}

// --- text channel ---------------------------------------------------------------

void TestSimulator::textExchange_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("property"); // checked afterwards unless empty
    // held is the value the controller stores under property after the exchange.
    QTest::addColumn<QByteArray>("held");

    // The serial the product 2 default config carries, answered by the read-only row.
    const QByteArray serial = VTNSimControllerConfig::forProduct(2).serialNumber.toLatin1();
    const QByteArray range = "Error: value out of range";
    const QByteArray invalid = "Error: invalid value";

    // On product 2, gain starts at 4 and takes 6 but not 8, which is refused and leaves 4.
    QTest::newRow("query") << 2 << QByteArray("gain") << QByteArray() << QByteArray("4") << QByteArray("gain")
                           << QByteArray("4");
    QTest::newRow("setting") << 2 << QByteArray("gain") << QByteArray("6") << QByteArray("6") << QByteArray("gain")
                             << QByteArray("6");
    QTest::newRow("out of range keeps the old value")
        << 2 << QByteArray("gain") << QByteArray("8") << range << QByteArray("gain") << QByteArray("4");
    QTest::newRow("not a number") << 2 << QByteArray("gain") << QByteArray("x") << invalid << QByteArray("gain")
                                  << QByteArray("4");
    // The cut name threshol is the same setting as th.
    QTest::newRow("threshold under its cut name")
        << 2 << QByteArray("threshol") << QByteArray("30") << QByteArray("30") << QByteArray("th") << QByteArray("30");
    // Names longer than 8 bytes are cut, so threshold arrives as threshol and sets th.
    QTest::newRow("name cut to 8 characters")
        << 2 << QByteArray("threshold") << QByteArray("33") << QByteArray("33") << QByteArray("th")
        << QByteArray("33");
    // th is clamped, not refused: 999 becomes 55, the upper bound the thbound row reports.
    QTest::newRow("threshold clamped") << 2 << QByteArray("th") << QByteArray("999") << QByteArray("55")
                                       << QByteArray("threshol") << QByteArray("55");
    // On product 2 thbound is 5 55 and thn is th minus 5: thn 10 sets th 15.
    QTest::newRow("normalised threshold") << 2 << QByteArray("thn") << QByteArray("10") << QByteArray("10")
                                          << QByteArray("th") << QByteArray("15");
    // The default th of 25 gives thn 20, and thni reads 50 − 20 = 30.
    QTest::newRow("inverted threshold") << 2 << QByteArray("thni") << QByteArray() << QByteArray("30")
                                        << QByteArray("thn") << QByteArray("20");
    // On product 32 thbound is 10 210, and thni is a fraction of that span counted down from the
    // top: 210 − 0.25 × 200 = 160.
    QTest::newRow("palvo inverted threshold is a fraction")
        << 32 << QByteArray("thni") << QByteArray("0.25") << QByteArray("0.25") << QByteArray("th")
        << QByteArray("160");
    // tste holds four margins; a letter and a number set one of them, r being the second.
    QTest::newRow("one edge margin") << 2 << QByteArray("tste") << QByteArray("r 7") << QByteArray("7")
                                     << QByteArray("tste") << QByteArray("0 7 0 0");
    QTest::newRow("bad edge") << 2 << QByteArray("tste") << QByteArray("x 7") << invalid << QByteArray("tste")
                              << QByteArray("0 0 0 0");
    // Number lists are stored with single spaces, and a list one number short is refused, leaving
    // 666 666.
    QTest::newRow("numbers normalised") << 2 << QByteArray("tblobdis") << QByteArray("500   250")
                                        << QByteArray("500 250") << QByteArray("tblobdis") << QByteArray("500 250");
    QTest::newRow("one number short") << 2 << QByteArray("tblobdis") << QByteArray("500") << invalid
                                      << QByteArray("tblobdis") << QByteArray("666 666");
    // tblobth takes 111 but not 112, and a refused value leaves 5.
    QTest::newRow("blob threshold up to 111") << 2 << QByteArray("tblobth") << QByteArray("111") << QByteArray("111")
                                              << QByteArray("tblobth") << QByteArray("111");
    QTest::newRow("blob threshold above 111") << 2 << QByteArray("tblobth") << QByteArray("112") << range
                                              << QByteArray("tblobth") << QByteArray("5");
    QTest::newRow("threshold bounds") << 2 << QByteArray("thbound") << QByteArray() << QByteArray("5 55")
                                      << QByteArray() << QByteArray();
    QTest::newRow("palvo threshold bounds") << 32 << QByteArray("thbound") << QByteArray() << QByteArray("10 210")
                                            << QByteArray() << QByteArray();
    // Product 32 clamps thn at 200, which puts th at its upper bound 210.
    QTest::newRow("palvo normalised threshold clamped")
        << 32 << QByteArray("thn") << QByteArray("2000") << QByteArray("200") << QByteArray("th") << QByteArray("210");
    QTest::newRow("foil size") << 2 << QByteArray("fphys") << QByteArray() << QByteArray("1218 696") << QByteArray()
                               << QByteArray();
    // The foil class answer depends on the product: normal size on 2, small size on 4.
    QTest::newRow("large foil class") << 2 << QByteArray("fphysc") << QByteArray() << QByteArray("normal size")
                                      << QByteArray() << QByteArray();
    QTest::newRow("small foil class") << 4 << QByteArray("fphysc") << QByteArray() << QByteArray("small size")
                                      << QByteArray() << QByteArray();
    // A value out of range in a list refuses the whole list.
    QTest::newRow("calibration flips refused") << 2 << QByteArray("cfo") << QByteArray("1 0 9") << range
                                               << QByteArray("cfo") << QByteArray("0 0 0");
    // cba takes a letter and a value like tste; l is the second slot, and a keeps its letter form.
    QTest::newRow("border acceleration auto") << 2 << QByteArray("cba") << QByteArray("l a") << QByteArray("a")
                                              << QByteArray("cba") << QByteArray("100 a 100 100");
    // fmode takes only known words: raw is stored, fast is refused.
    QTest::newRow("frame mode") << 2 << QByteArray("fmode") << QByteArray("raw") << QByteArray("raw")
                                << QByteArray("fmode") << QByteArray("raw");
    QTest::newRow("frame mode unknown word") << 2 << QByteArray("fmode") << QByteArray("fast") << invalid
                                             << QByteArray("fmode") << QByteArray("normal");
    // dmode refuses 1 and keeps 2.
    QTest::newRow("device mode") << 2 << QByteArray("dmode") << QByteArray("1") << invalid << QByteArray("dmode")
                                 << QByteArray("2");
    // A read-only command ignores the value and answers as a query.
    QTest::newRow("read-only ignores a value") << 2 << QByteArray("dserial") << QByteArray("123") << serial
                                               << QByteArray("dserial") << serial;
    QTest::newRow("settings version") << 2 << QByteArray("sversion") << QByteArray("3.000") << QByteArray("2.008")
                                      << QByteArray() << QByteArray();
    QTest::newRow("palvo settings version") << 32 << QByteArray("sversion") << QByteArray() << QByteArray("2.010")
                                            << QByteArray() << QByteArray();
    // Product 12's frame info.
    QTest::newRow("frame info") << 12 << QByteArray("finfo") << QByteArray() << QByteArray("56 32 1 2")
                                << QByteArray() << QByteArray();
    QTest::newRow("frame rate") << 2 << QByteArray("dfps") << QByteArray() << QByteArray("120") << QByteArray()
                                << QByteArray();
    // fec stores each cell under its own key; 0 disables cell r3 c4.
    QTest::newRow("cell disabled") << 2 << QByteArray("fec") << QByteArray("r3 c4 0") << QByteArray("0")
                                   << QByteArray("fec r3 c4") << QByteArray("0");
    // Row 96 lies beyond the sensor, so it is refused and its key keeps 1.
    QTest::newRow("row beyond the sensor") << 2 << QByteArray("fec") << QByteArray("r96 0") << range
                                           << QByteArray("fec r96") << QByteArray("1");
    // Unknown names, including an unknown t-prefixed setting, answer with the name echoed ahead of
    // the error text.
    QTest::newRow("unknown command") << 2 << QByteArray("bogus") << QByteArray()
                                     << QByteArray("bogus: Error! Unknow command!") << QByteArray() << QByteArray();
    QTest::newRow("unknown setting") << 2 << QByteArray("tfoobar") << QByteArray("1")
                                     << QByteArray("tfoobar: Error! Unknow command!") << QByteArray() << QByteArray();
}

void TestSimulator::textExchange()
{
    QFETCH(int, product);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, property);
    QFETCH(QByteArray, held);

    Rig rig(VTNSimControllerConfig::forProduct(product));
    const Reply reply = rig.send(name, value);
    QVERIFY(reply.sent);
    QVERIFY(reply.received);
    QCOMPARE(reply.reportId, int(VTNTextReport::kReportId));
    // The reply echoes the name as sent, cut to 8 bytes.
    QCOMPARE(reply.name, name.left(8));
    QCOMPARE(reply.text, answer);
    if (!property.isEmpty())
        QCOMPARE(rig.controller->value(property), held);

    // Exactly one command is logged, with the cut name and the value as sent.
    const QList<VTNSimCommand> log = rig.controller->commandLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().name, name.left(8));
    QCOMPARE(log.first().value, value);
}

void TestSimulator::saveDefaultsAndRestart()
{
    Rig rig;
    VTNSimController& c = *rig.controller;
    // Flash starts with the factory gain of 4.
    QCOMPARE(c.flashValue("gain"), QByteArray("4"));

    rig.send("gain", "2");
    // ssave copies the live values into flash.
    QCOMPARE(rig.send("ssave").text, QByteArray("ok"));
    QCOMPARE(c.flashValue("gain"), QByteArray("2"));

    rig.send("gain", "6");
    rig.send("fmode", "raw");
    // sdefault puts the live values back to factory, gain 4 and fmode normal, without touching
    // flash, which keeps 2.
    QCOMPARE(rig.send("sdefault").text, QByteArray("ok"));
    QCOMPARE(c.value("gain"), QByteArray("4"));
    QCOMPARE(c.value("fmode"), QByteArray("normal"));
    QCOMPARE(c.flashValue("gain"), QByteArray("2"));

    rig.send("gain", "5");
    rig.send("fmode", "raw");
    rig.send("ssave");
    rig.send("gain", "7");

    // The restart answers nothing: the report still holds the last answer.
    const Reply reset = rig.send("dreset");
    QVERIFY(reset.sent);
    QCOMPARE(reset.name, QByteArray("gain"));
    QCOMPARE(reset.text, QByteArray("7"));
    // One restart, not into the loader.
    QCOMPARE(c.resetCount(), 1);
    QCOMPARE(c.lastResetToDfu(), false);
    // Back from flash; the frame mode does not survive a restart.
    QCOMPARE(c.value("gain"), QByteArray("5"));
    QCOMPARE(c.value("fmode"), QByteArray("normal"));

    // With the value dfu the restart goes to the loader.
    rig.send("dreset", "dfu");
    QCOMPARE(c.resetCount(), 2);
    QCOMPARE(c.lastResetToDfu(), true);

    // serase puts flash back to factory but leaves the live gain at 5.
    QCOMPARE(rig.send("serase").text, QByteArray("ok"));
    QCOMPARE(c.flashValue("gain"), QByteArray("4"));
    QCOMPARE(c.value("gain"), QByteArray("5"));
}

void TestSimulator::restartHandler_data()
{
    QTest::addColumn<QByteArray>("name"); // empty: the old-firmware report 7
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("toLoader");

    QTest::newRow("dreset") << QByteArray("dreset") << QByteArray() << false;
    QTest::newRow("dreset dfu") << QByteArray("dreset") << QByteArray("dfu") << true;
    // The old-firmware restart report restarts into the loader.
    QTest::newRow("report 7") << QByteArray() << QByteArray() << true;
}

void TestSimulator::restartHandler()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, toLoader);

    Rig rig;
    VTNSimController& c = *rig.controller;
    rig.send("gain", "6"); // never saved
    QList<bool> calls;
    bool pluggedInHandler = true;
    // The handler receives whether the restart goes to the loader; the checks inside show the
    // controller is already unplugged and back on flash values when it runs.
    c.setRestartHandler([&](bool loader) {
        calls.append(loader);
        // Reaching back into the controller would deadlock under its lock.
        pluggedInHandler = c.isPlugged();
        QCOMPARE(c.value("gain"), QByteArray("4"));
    });

    // Report 7 is sent raw with a zero second byte, outside the text channel.
    if (name.isEmpty()) {
        const std::uint8_t restart[VTNTextReport::kRestartReportSize] = {VTNTextReport::kRestartReportId, 0};
        QVERIFY(rig.connection->setFeature(restart, sizeof restart));
    } else {
        // The link drops before an answer is written: the read fails.
        const Reply reply = rig.send(name, value);
        QVERIFY(reply.sent);
        QVERIFY(!reply.received);
    }
    QCOMPARE(calls, QList<bool>{toLoader});
    // The controller was off the bus by the time the handler ran.
    QVERIFY(!pluggedInHandler);
    QCOMPARE(c.resetCount(), 1);

    // Off the bus until its owner plugs it in again.
    QVERIFY(!c.isPlugged());
    QVERIFY(rig.backend.enumerate().isEmpty());
    // The old handle stays dead, and a replug alone does not revive it.
    QVERIFY(!rig.send("gain").sent);
    c.replug();
    QVERIFY(!rig.send("gain").sent);
    // Only a new open reaches the controller again, now holding the flash gain of 4.
    rig.connection = rig.open();
    QCOMPARE(rig.send("gain").text, QByteArray("4"));
    // The handler ran once, for the restart alone.
    QCOMPARE(calls.size(), 1);

    // Without a handler it restarts in place.
    c.setRestartHandler({});
    rig.send("dreset");
    QCOMPARE(c.resetCount(), 2);
    QVERIFY(c.isPlugged());
    QCOMPARE(rig.send("gain").text, QByteArray("4"));
}

void TestSimulator::powerUp()
{
    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    // A 100-byte block stored from the start, which the interrupted upload below must not replace.
    config.foilSpecs = pattern(100);
    Rig rig(config);
    VTNSimController& c = *rig.controller;
    rig.send("gain", "5");
    rig.send("ssave");
    rig.send("gain", "7");
    rig.send("fmode", "raw");
    // Opens a write session and sends one chunk, leaving the session unfinished.
    rig.send("fsbs", chunk("x"));
    rig.send("fss0", chunk("x"));

    // powerUp reloads flash like a restart, but counts no restart and keeps the controller on the
    // bus.
    c.powerUp();
    QCOMPARE(c.value("gain"), QByteArray("5"));
    QCOMPARE(c.value("fmode"), QByteArray("normal"));
    QCOMPARE(c.resetCount(), 0);
    QVERIFY(c.isPlugged());
    // The upload session did not survive.
    QVERIFY(rig.send("fse", chunk("64")).text.startsWith("error: "));
    QCOMPARE(c.foilSpecs(), pattern(100));
}

void TestSimulator::frameReferences()
{
    Rig rig;
    rig.send("gain");
    // A plain query takes no frame reference.
    QCOMPARE(rig.controller->frameReferenceCount(), 0);
    rig.send("gain", "3");
    QCOMPARE(rig.controller->frameReferenceCount(), 1);
    // 9 is out of range for gain.
    rig.send("gain", "9"); // refused: nothing changes
    QCOMPARE(rig.controller->frameReferenceCount(), 1);
    // fnref takes one reference on request and answers ok.
    QCOMPARE(rig.send("fnref").text, QByteArray("ok"));
    QCOMPARE(rig.controller->frameReferenceCount(), 2);
}

void TestSimulator::otherReports()
{
    Rig rig;
    // The configured build, which dbuild answers.
    const QByteArray build = rig.controller->config().build.toLatin1();
    QCOMPARE(build.size(), 40);
    QCOMPARE(rig.send("dbuild").text, build);

    // The build report read directly: its id first, the 40 build bytes after it.
    std::uint8_t report22[VTNTextReport::kBuildReportSize] = {VTNTextReport::kBuildReportId};
    QVERIFY(rig.connection->getFeature(report22, sizeof report22));
    QCOMPARE(int(report22[0]), int(VTNTextReport::kBuildReportId));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(report22 + 1), 40), build);

    // The restart report by itself restarts into the loader.
    const std::uint8_t restart[VTNTextReport::kRestartReportSize] = {VTNTextReport::kRestartReportId, 0};
    QVERIFY(rig.connection->setFeature(restart, sizeof restart));
    QCOMPARE(rig.controller->resetCount(), 1);
    QVERIFY(rig.controller->lastResetToDfu());

    // A report id the controller does not have fails both ways.
    std::uint8_t other[73] = {9};
    QVERIFY(!rig.connection->setFeature(other, sizeof other));
    QVERIFY(!rig.connection->getFeature(other, sizeof other));
}

void TestSimulator::reportLengths_data()
{
    QTest::addColumn<int>("reportId");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");

    QTest::newRow("text, 73 bytes") << int(VTNTextReport::kReportId) << 73 << true;
    QTest::newRow("text, 72 bytes") << int(VTNTextReport::kReportId) << 72 << false;
    QTest::newRow("text, 74 bytes") << int(VTNTextReport::kReportId) << 74 << false;
    // A text report must be exactly 73 bytes; 72, 74 and 9 are all stalled.
    QTest::newRow("text, 9 bytes") << int(VTNTextReport::kReportId) << 9 << false;
    // The restart report must be exactly 2 bytes.
    QTest::newRow("restart, 2 bytes") << int(VTNTextReport::kRestartReportId) << 2 << true;
    QTest::newRow("restart, 73 bytes") << int(VTNTextReport::kRestartReportId) << 73 << false;
}

void TestSimulator::reportLengths()
{
    QFETCH(int, reportId);
    QFETCH(int, length);
    QFETCH(bool, taken);

    // The controller stalls a report whose length its descriptor does not
    // declare, and does nothing with it.
    Rig rig;
    rig.controller->clearCommandLog();
    // The name is put in the buffer whatever the length, but only `length` bytes are sent.
    QByteArray report(length + 8, '\0');
    report[0] = char(reportId);
    report.replace(VTNTextReport::kNameOffset, 6, "dreset");
    const bool sent = rig.connection->setFeature(reinterpret_cast<const std::uint8_t*>(report.constData()),
                                                 std::size_t(length));
    QCOMPARE(sent, taken);
    // For the 2-byte restart report the name bytes are not sent, so the restart comes from the
    // report itself and nothing enters the command log.
    QCOMPARE(rig.controller->resetCount(), taken ? 1 : 0);
    QCOMPARE(rig.controller->commandLog().size(), taken && reportId == VTNTextReport::kReportId ? 1 : 0);
    // Stalled transfers still count.
    QCOMPARE(rig.controller->setFeatureCount(), 1);
}

void TestSimulator::firmwareGenerations_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("knowsSerial");
    QTest::addColumn<bool>("knowsBuild");

    // Release 0 with no settings version is the current firmware the config completes to.
    QTest::newRow("current") << 0 << QString() << true << true;
    QTest::newRow("2.000") << 0x0200 << "2.008" << true << true;
    // From 0x0200 the firmware knows dserial; 1.127 and 1.030 know dbuild but not dserial, and
    // 1.004 knows neither.
    QTest::newRow("1.127") << 0x017F << "2.008" << false << true;
    QTest::newRow("1.030") << 0x011E << "2.008" << false << true;
    QTest::newRow("1.004, settings 1.005") << 0x0104 << "1.005" << false << false;
}

void TestSimulator::firmwareGenerations()
{
    QFETCH(int, release);
    QFETCH(QString, settings);
    QFETCH(bool, knowsSerial);
    QFETCH(bool, knowsBuild);

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    config.firmwareRelease = quint16(release);
    config.settingsVersion = settings;
    // The build is cleared so that completed() derives it again for this release.
    config.build.clear();
    Rig rig(config.completed());
    const VTNSimControllerConfig c = rig.controller->config();

    // Firmware answers what its generation knows, and nothing else.
    const QByteArray serial = rig.send("dserial").text;
    // Unknown commands answer with the name prefixed to the unknown-command text.
    QCOMPARE(serial, knowsSerial ? c.serialNumber.toLatin1() : "dserial: " + VTNSimController::kUnknownCommand);
    const QByteArray build = rig.send("dbuild").text;
    QCOMPARE(build, knowsBuild ? c.build.toLatin1() : "dbuild: " + VTNSimController::kUnknownCommand);
    // Report 22 carries the build whatever the generation.
    std::uint8_t report22[VTNTextReport::kBuildReportSize] = {VTNTextReport::kBuildReportId};
    QVERIFY(rig.connection->getFeature(report22, sizeof report22));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(report22 + 1), 40), c.build.toLatin1());
}

void TestSimulator::hugeNumbers_data()
{
    QTest::addColumn<int>("productId");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("answer");

    // Numbers beyond any integer are taken at the end of the range they
    // point to, or refused; never wrapped around.
    QTest::newRow("thn far above") << 2 << QByteArray("thn") << QByteArray("1e300") << QByteArray("50");
    // On product 2 thn runs from 0 to 50, so numbers far outside clamp to its ends.
    QTest::newRow("thn far below") << 2 << QByteArray("thn") << QByteArray("-1e300") << QByteArray("0");
    QTest::newRow("thn beyond int") << 2 << QByteArray("thn") << QByteArray("99999999999") << QByteArray("50");
    QTest::newRow("thni far below") << 2 << QByteArray("thni") << QByteArray("-1e300") << QByteArray("0");
    QTest::newRow("thni far above") << 2 << QByteArray("thni") << QByteArray("1e300") << QByteArray("50");
    // On product 32 thni is a fraction, so it clamps at 1.
    QTest::newRow("Palvo thni far above") << 32 << QByteArray("thni") << QByteArray("1e300") << QByteArray("1");
    // Infinity and NaN are refused, not clamped.
    QTest::newRow("thn not finite") << 2 << QByteArray("thn") << QByteArray("inf") << QByteArray("Error: invalid value");
    QTest::newRow("thn not a number") << 2 << QByteArray("thn") << QByteArray("nan") << QByteArray("Error: invalid value");
    // th refuses a number beyond int rather than clamp it as thn does.
    QTest::newRow("th beyond int") << 2 << QByteArray("th") << QByteArray("99999999999") << QByteArray("Error: invalid value");
    QTest::newRow("fec row beyond int") << 2 << QByteArray("fec") << QByteArray("r99999999999 0")
                                        << QByteArray("Error: value out of range");
    // 4294967296 is 2^32, which a 32-bit wrap would turn into column 0; it is refused as out of
    // range.
    QTest::newRow("fec column beyond int") << 2 << QByteArray("fec") << QByteArray("c4294967296")
                                           << QByteArray("Error: value out of range");
}

void TestSimulator::hugeNumbers()
{
    QFETCH(int, productId);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, answer);

    Rig rig(VTNSimControllerConfig::forProduct(productId));
    const QByteArray before = rig.controller->value("th");
    QCOMPARE(rig.send(name, value).text, answer);
    // A refused command leaves th as it was.
    if (answer.startsWith("Error"))
        QCOMPARE(rig.controller->value("th"), before);
    // A refused row or column leaves no entry behind.
    QCOMPARE(rig.controller->cellMask().count('\0'), 0);
}

void TestSimulator::flashFileValuesChecked()
{
    // A state file edited by hand: the firmware takes what it would take over
    // its text channel and keeps its own flash for the rest.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    // The controller reads its flash from a file named by its serial in the state directory.
    QFile file(dir.filePath(config.serialNumber + QStringLiteral(".flash")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Lines are name=value, with %20 standing for a space inside a name.
    file.write("th=-2147483648\ngain=99999999999\ntmax=abc\ntcenable=2\ndversion=9.999\ntste%20t=12\n"
               "tste%20x=5\ntste=7\n");
    file.close();
    config.stateDirectory = dir.path();
    Rig rig(config);

    QCOMPARE(rig.send("th").text, QByteArray("5"));   // clamped, as the firmware clamps a threshold
    QCOMPARE(rig.send("thn").text, QByteArray("0"));
    QCOMPARE(rig.send("gain").text, QByteArray("4")); // refused: the factory value stays
    // tmax=abc is refused, so the factory 20 stays.
    QCOMPARE(rig.send("tmax").text, QByteArray("20"));
    // A valid tcenable value is taken.
    QCOMPARE(rig.send("tcenable").text, QByteArray("2"));
    // A read-only value in the file is ignored; dversion answers the configured firmware.
    QCOMPARE(rig.send("dversion").text, config.firmwareVersion().toLatin1());
    // Only the t margin, 12, is taken; the x line and the bare tste line leave the other margins
    // at 0.
    QCOMPARE(rig.send("tste").text, QByteArray("12 0 0 0"));
}

void TestSimulator::flashWriteTakesTime()
{
    VTNManualClock clock;
    Rig rig;
    VTNSimController& c = *rig.controller;
    // With a clock set, a flash write takes kFlashWriteMs of its time.
    c.setClock(&clock);

    // A restart while the flash is still being written loses the save.
    rig.send("gain", "2");
    QCOMPARE(rig.send("ssave").text, QByteArray("ok"));
    // ssave answers ok while the write is still running, and flash has not changed yet.
    QVERIFY(c.isWritingFlash());
    QCOMPARE(c.flashValue("gain"), QByteArray("4"));
    // One unit short of done, the restart comes in time to cancel the write.
    clock.advance(VTNSimController::kFlashWriteMs - 1);
    rig.send("dreset");
    QVERIFY(!c.isWritingFlash());
    QCOMPARE(c.value("gain"), QByteArray("4"));
    QCOMPARE(c.flashValue("gain"), QByteArray("4"));

    // Given its time, the write holds what the controller had when asked.
    rig.send("gain", "3");
    rig.send("ssave");
    // The write keeps the gain of 3 it was started with; this later 6 is not written.
    rig.send("gain", "6");
    clock.advance(VTNSimController::kFlashWriteMs);
    QVERIFY(!c.isWritingFlash());
    QCOMPARE(c.flashValue("gain"), QByteArray("3"));
    rig.send("dreset");
    QCOMPARE(c.value("gain"), QByteArray("3"));

    // Pulling the cable is no better than a restart.
    rig.send("gain", "1");
    rig.send("ssave");
    // The unplug cancels the running write even though the clock then passes the full write time.
    c.unplug();
    clock.advance(VTNSimController::kFlashWriteMs);
    c.replug();
    // Power-up reloads flash, which still holds 3.
    c.powerUp();
    QCOMPARE(c.value("gain"), QByteArray("3"));

    // Without a clock the write is instantaneous.
    c.setClock(nullptr);
    // The unplug killed the old handle, so a new one is opened.
    rig.connection = rig.open();
    rig.send("gain", "5");
    rig.send("ssave");
    QVERIFY(!c.isWritingFlash());
    QCOMPARE(c.flashValue("gain"), QByteArray("5"));
}

void TestSimulator::commandLogIsBounded()
{
    Rig rig;
    VTNSimController& c = *rig.controller;
    c.clearCommandLog();
    // The log holds up to kDefaultCommandLogLimit entries by default.
    const int limit = VTNSimController::kDefaultCommandLogLimit;
    QCOMPARE(c.commandLogLimit(), limit);
    // limit + 10 tmax commands plus the gain below make limit + 11 in all.
    for (int i = 0; i < limit + 10; ++i)
        rig.send("tmax", QByteArray::number(1 + i % 100));
    rig.send("gain");
    // The newest commands stay; the counters count every transfer.
    const QList<VTNSimCommand> log = c.commandLog();
    QCOMPARE(log.size(), limit);
    QCOMPARE(log.last().name, QByteArray("gain"));
    // The 11 oldest, i = 0 to 10, are dropped, so the first kept is i = 11 with value 1 + 11 % 100
    // = 12.
    QCOMPARE(log.first().value, QByteArray::number(1 + 11 % 100));
    QCOMPARE(c.setFeatureCount(), limit + 11);
    QCOMPARE(c.getFeatureCount(), limit + 11);

    // Lowering the limit trims to the newest three entries at once.
    c.setCommandLogLimit(3);
    QCOMPARE(c.commandNames(), (QByteArrayList{"tmax", "tmax", "gain"}));
    // A limit of 0 keeps nothing.
    c.setCommandLogLimit(0);
    rig.send("gain");
    QVERIFY(c.commandLog().isEmpty());
}

// --- foil specifications --------------------------------------------------------

void TestSimulator::foilSpecsDownload()
{
    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    config.foilSpecs = pattern(100);
    Rig rig(config);

    // Every foil command carries a 64-byte chunk, even an empty one.
    QCOMPARE(rig.send("fsbg", chunk({})).text, QByteArray("ok"));
    // fsl answers the stored length inside a read session.
    QCOMPARE(rig.send("fsl", chunk({})).text, QByteArray("100"));
    QCOMPARE(rig.send("fsg0", chunk({})).payload, pattern(100).left(64));
    // The second chunk holds the last 36 bytes followed by 28 zeros.
    QCOMPARE(rig.send("fsg1", chunk({})).payload, chunk(pattern(100).mid(64)));
    QCOMPARE(rig.send("fse", chunk({})).text, QByteArray("ok"));
    // Reading leaves the stored block as it was.
    QCOMPARE(rig.controller->foilSpecs(), pattern(100));
}

void TestSimulator::foilSpecsUpload_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<QByteArray>("answer");

    // The commit carries the block's length as text in its chunk.
    QTest::newRow("short last chunk") << pattern(130) << QByteArray("130") << QByteArray("ok");
    QTest::newRow("whole chunks") << pattern(128) << QByteArray("128") << QByteArray("ok");
    QTest::newRow("empty block") << QByteArray() << QByteArray("0") << QByteArray("ok");
    QTest::newRow("length beyond what was written") << pattern(130) << QByteArray("200")
                                                    << QByteArray("error: length");
    // With three chunks written, 130 is taken, while 200, beyond the 192 bytes written, and 100,
    // which leaves the third chunk unused, are refused.
    QTest::newRow("length short of the last chunk") << pattern(130) << QByteArray("100")
                                                    << QByteArray("error: length");
    QTest::newRow("length not a number") << pattern(130) << QByteArray("abc") << QByteArray("error: length");
}

void TestSimulator::foilSpecsUpload()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, length);
    QFETCH(QByteArray, answer);

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(32);
    config.foilSpecs = "old block";
    Rig rig(config);

    QCOMPARE(rig.send("fsbs", chunk({})).text, QByteArray("ok"));
    // i * 64 < size sends three chunks for 130 bytes, two for 128 and none for an empty block.
    for (int i = 0; i * 64 < block.size(); ++i)
        QCOMPARE(rig.send("fss" + QByteArray::number(i), chunk(block.mid(i * 64))).text, QByteArray("ok"));
    QCOMPARE(rig.send("fse", chunk(length)).text, answer);
    // A refused commit keeps the old block.
    QCOMPARE(rig.controller->foilSpecs(), answer == "ok" ? block : QByteArray("old block"));
}

void TestSimulator::foilSpecsSessionOrder_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("payload");

    // Each row ends in a command the session state does not allow; the reply must begin with the
    // error prefix and the stored block must stay unchanged.
    QTest::newRow("length outside a session") << QByteArrayList() << QByteArray("fsl") << QByteArray();
    QTest::newRow("read outside a session") << QByteArrayList() << QByteArray("fsg0") << QByteArray();
    QTest::newRow("end outside a session") << QByteArrayList() << QByteArray("fse") << QByteArray();
    // A session ends once; a second fse is outside any session.
    QTest::newRow("end twice") << QByteArrayList{"fsbg", "fse"} << QByteArray("fse") << QByteArray();
    QTest::newRow("write in a read session") << QByteArrayList{"fsbg"} << QByteArray("fss0") << QByteArray("x");
    QTest::newRow("read in a write session") << QByteArrayList{"fsbs"} << QByteArray("fsg0") << QByteArray();
    QTest::newRow("length in a write session") << QByteArrayList{"fsbs"} << QByteArray("fsl") << QByteArray();
    // 100 bytes fill chunks 0 and 1 only.
    QTest::newRow("read beyond the block") << QByteArrayList{"fsbg"} << QByteArray("fsg2") << QByteArray();
    QTest::newRow("write beyond the room") << QByteArrayList{"fsbs"} << QByteArray("fss64") << QByteArray("x");
    // Chunks must arrive without gaps, so a commit after chunks 0 and 2 is refused.
    QTest::newRow("gap in the chunks") << QByteArrayList{"fsbs", "fss0", "fss2"} << QByteArray("fse")
                                       << QByteArray("128");
    // A restart drops the open write session, so the commit finds none.
    QTest::newRow("restart ends the session") << QByteArrayList{"fsbs", "fss0", "dreset"} << QByteArray("fse")
                                              << QByteArray("64");
}

void TestSimulator::foilSpecsSessionOrder()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, payload);

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    config.foilSpecs = pattern(100);
    Rig rig(config);
    for (const QByteArray& step : steps)
        rig.send(step, chunk("x"));
    const Reply reply = rig.send(last, chunk(payload));
    QVERIFY2(reply.text.startsWith("error: "), reply.text.constData());
    QCOMPARE(rig.controller->foilSpecs(), pattern(100));
}

// --- faults ---------------------------------------------------------------------

void TestSimulator::failingTransfers_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("outcomes"); // set, get, set, get, ...: 1 ok, 0 failed

    // Failing two sets leaves their reads working, each read returning what the report held.
    QTest::newRow("sets") << int(VTNSimController::SetFeature) << 2 << "010111";
    // Failing one read leaves the first set delivered.
    QTest::newRow("gets") << int(VTNSimController::GetFeature) << 1 << "101111";
    // Any-transfer failures hit transfers in order: the first set, its read, then the second set.
    QTest::newRow("any") << int(VTNSimController::AnyTransfer) << 3 << "000111";
    QTest::newRow("none") << int(VTNSimController::AnyTransfer) << 0 << "111111";
}

void TestSimulator::failingTransfers()
{
    QFETCH(int, which);
    QFETCH(int, count);
    QFETCH(QString, outcomes);

    Rig rig;
    // The transfer kind goes in as an int data column and is cast back.
    rig.controller->failNextTransfers(count, VTNSimController::Transfer(which));
    QString got;
    for (int i = 0; i < 3; ++i) {
        const Reply reply = rig.send("tmax", QByteArray::number(10 + i));
        got += QLatin1Char(reply.sent ? '1' : '0');
        got += QLatin1Char(reply.received ? '1' : '0');
    }
    QCOMPARE(got, outcomes);
    // Failed transfers count too.
    QCOMPARE(rig.controller->setFeatureCount(), 3);
    QCOMPARE(rig.controller->getFeatureCount(), 3);
    // A failed set never reached the firmware.
    int delivered = 0;
    for (int i = 0; i < outcomes.size(); i += 2)
        delivered += outcomes.at(i) == QLatin1Char('1') ? 1 : 0;
    // The command log holds only the delivered sets.
    QCOMPARE(rig.controller->commandNames().size(), delivered);
}

void TestSimulator::silentCommand_data()
{
    QTest::addColumn<VTNSimController::Silence>("how");
    // The controller reads back the report as the previous answer left it.
    QTest::newRow("stale report") << VTNSimController::Silence::StaleReport;
    // The read of the silenced command fails.
    QTest::newRow("failing read") << VTNSimController::Silence::FailingGet;
}

void TestSimulator::silentCommand()
{
    QFETCH(VTNSimController::Silence, how);

    Rig rig;
    QCOMPARE(rig.send("gain").text, QByteArray("4"));
    // The silenced command reaches the controller and is logged, but is not carried out: th stays
    // at 25.
    rig.controller->setSilent("th", how);

    // In the stale case the reply still names gain with its value 4.
    const Reply reply = rig.send("th", "30");
    QVERIFY(reply.sent);
    if (how == VTNSimController::Silence::FailingGet) {
        QVERIFY(!reply.received);
    } else {
        QVERIFY(reply.received);
        QCOMPARE(reply.name, QByteArray("gain"));
        QCOMPARE(reply.text, QByteArray("4"));
    }
    QCOMPARE(rig.controller->value("th"), QByteArray("25"));
    QCOMPARE(rig.controller->commandNames(), (QByteArrayList{"gain", "th"}));

    // Once cleared, th is set and answered again.
    rig.controller->clearSilent("th");
    QCOMPARE(rig.send("th", "30").text, QByteArray("30"));
}

void TestSimulator::answerOverride()
{
    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    // Overrides can be given in the config before the controller exists.
    config.answerOverrides.insert("dfps", "60");
    Rig rig(config);
    QCOMPARE(rig.send("dfps").text, QByteArray("60"));

    // An overridden command is not carried out: ssave answers the error and saves nothing, so
    // flash keeps 4.
    rig.controller->setAnswerOverride("ssave", "Error: flash busy");
    rig.send("gain", "2");
    QCOMPARE(rig.send("ssave").text, QByteArray("Error: flash busy"));
    QCOMPARE(rig.controller->flashValue("gain"), QByteArray("4"));

    rig.controller->clearAnswerOverride("ssave");
    // After clearing, ssave works again and flash takes the live gain of 2.
    QCOMPARE(rig.send("ssave").text, QByteArray("ok"));
    QCOMPARE(rig.controller->flashValue("gain"), QByteArray("2"));
}

void TestSimulator::unplugMidExchange()
{
    Rig rig;
    rig.controller->unplugAfterNextSetFeature();

    // The command reaches the firmware, its answer never comes back.
    const Reply reply = rig.send("gain", "6");
    QVERIFY(reply.sent);
    QVERIFY(!reply.received);
    // The set was carried out before the link dropped.
    QCOMPARE(rig.controller->value("gain"), QByteArray("6"));
    QVERIFY(!rig.controller->isPlugged());
    QVERIFY(rig.backend.enumerate().isEmpty());
    QVERIFY(!rig.send("gain").sent);
    // An unplugged controller cannot be opened.
    QCOMPARE(rig.open(), nullptr);

    // Plugged in again it is a new device: the old handle stays dead.
    rig.controller->replug();
    // Plugged in again, it shows both its collections.
    QCOMPARE(rig.backend.enumerate().size(), 2);
    QVERIFY(!rig.send("gain").sent);
    rig.connection = rig.open();
    QVERIFY(rig.connection);
    // The live gain of 6 survived the unplug without ever being saved.
    QCOMPARE(rig.send("gain").text, QByteArray("6"));
}

void TestSimulator::validationFaults_data()
{
    QTest::addColumn<VTNSimValidationFault>("fault");
    QTest::addColumn<QByteArray>("gain");
    QTest::addColumn<int>("buildLength");
    QTest::addColumn<int>("serialLength");

    // Each fault spoils one answer: an empty gain, a 20-character build or an 8-character serial,
    // against 40 and 12 normally.
    QTest::newRow("none") << VTNSimValidationFault::None << QByteArray("4") << 40 << 12;
    QTest::newRow("empty gain") << VTNSimValidationFault::EmptyGain << QByteArray() << 40 << 12;
    QTest::newRow("short build") << VTNSimValidationFault::ShortBuild << QByteArray("4") << 20 << 12;
    QTest::newRow("short serial") << VTNSimValidationFault::ShortSerial << QByteArray("4") << 40 << 8;
}

void TestSimulator::validationFaults()
{
    QFETCH(VTNSimValidationFault, fault);
    QFETCH(QByteArray, gain);
    QFETCH(int, buildLength);
    QFETCH(int, serialLength);

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(8);
    config.validationFault = fault;
    Rig rig(config);
    // Asked twice, as the handshake does.
    QCOMPARE(rig.send("gain").text, gain);
    QCOMPARE(rig.send("gain").text, gain);
    QCOMPARE(rig.send("dbuild").text.size(), buildLength);
    QCOMPARE(rig.send("dserial").text.size(), serialLength);
}

// --- enumeration ----------------------------------------------------------------

void TestSimulator::enumeration()
{
    // Two controllers from the list, products 2 and 32.
    VTNSimHidBackend backend(VTNSimulationList::parse("2,32").configs);
    const QList<VTNHidInterfaceInfo> interfaces = backend.enumerate();
    // Two collections per controller.
    QCOMPARE(interfaces.size(), 4);

    QSet<QString> paths;
    for (const auto& controller : backend.controllers()) {
        QList<int> usages;
        for (const VTNHidInterfaceInfo& info : interfaces) {
            if (info.serialNumber != controller->serialNumber())
                continue;
            usages.append(info.usage);
            QCOMPARE(info.vendorId, VTNProducts::vendorId());
            QCOMPARE(int(info.productId), controller->productId());
            QCOMPARE(info.releaseNumber, controller->firmwareRelease());
            // Both collections share usage page 0x0D and differ in usage, 0x00 and 0x04.
            QCOMPARE(int(info.usagePage), 0x0D);
            // Both collections on the controller's one hidraw node.
            QCOMPARE(info.path, backend.interfacePath(controller->serialNumber()));
            QVERIFY(info.path.startsWith(QLatin1String("/dev/hidraw")));
            paths.insert(info.path);
        }
        std::sort(usages.begin(), usages.end());
        QCOMPARE(usages, (QList<int>{0x00, 0x04}));
    }
    // Each controller has a node of its own.
    QCOMPARE(paths.size(), 2);

    // A second controller with the same serial would be the same device.
    QCOMPARE(backend.addController(VTNSimControllerConfig::forProduct(2)), nullptr);
    // The refused controller was not added.
    QCOMPARE(backend.controllers().size(), 2);
}

void TestSimulator::openResults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("denied");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("transfers");

    // The only controller is on the first node.
    const QString configuration = VTNSimHidBackend::nodePath(0);
    QTest::newRow("configuration") << configuration << false << int(VTNHidOpenError::None) << true;
    // Path lookup ignores case.
    QTest::newRow("upper-case path") << configuration.toUpper() << false << int(VTNHidOpenError::None) << true;
    // The second node has no controller.
    QTest::newRow("unknown") << VTNSimHidBackend::nodePath(1) << false << int(VTNHidOpenError::NotFound) << false;
    // A controller configured to deny opening is found, but the open is refused.
    QTest::newRow("permission denied") << configuration << true << int(VTNHidOpenError::PermissionDenied) << false;
}

void TestSimulator::openResults()
{
    QFETCH(QString, path);
    QFETCH(bool, denied);
    QFETCH(int, error);
    QFETCH(bool, transfers);

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
    config.denyOpen = denied;
    VTNSimHidBackend backend;
    backend.addController(config);

    VTNHidOpenResult result = backend.open(path);
    QCOMPARE(int(result.error), error);
    // A connection is returned exactly when there is no error.
    QCOMPARE(bool(result.connection), error == int(VTNHidOpenError::None));
    if (!result.connection) {
        // Every failed open explains itself.
        QVERIFY(!result.message.isEmpty());
        return;
    }
    const Reply reply = exchange(*result.connection, "gain", {});
    QCOMPARE(reply.sent, transfers);
    QCOMPARE(reply.received, transfers);
}

void TestSimulator::closeAndRemove()
{
    Rig rig;
    std::unique_ptr<VTNHidConnection> second = rig.open();
    // A second connection on the same controller, used once the first is closed.
    QVERIFY(rig.send("gain").received);

    rig.connection->close();
    // Closing twice is allowed.
    rig.connection->close();
    QVERIFY(!rig.send("gain").sent);
    // Closing one connection leaves the other working.
    QVERIFY(exchange(*second, "gain", {}).received);

    QVERIFY(rig.backend.removeController(rig.controller));
    // Removing the controller kills every open connection to it.
    QVERIFY(!exchange(*second, "gain", {}).sent);
    QVERIFY(rig.backend.enumerate().isEmpty());
    QCOMPARE(rig.open(), nullptr);
    // A controller already removed cannot be removed again.
    QVERIFY(!rig.backend.removeController(rig.controller));
}

void TestSimulator::concurrentTransfers()
{
    Rig rig;
    constexpr int kRounds = 500;
    // 500 set and read pairs straight on the controller, bypassing the connection.
    const auto hammer = [&rig] {
        for (int i = 0; i < kRounds; ++i) {
            VTNTextReport::Buffer report;
            VTNTextReport::fill(report, QByteArray("tmax"), QByteArray::number(1 + i % 100));
            rig.controller->setFeature(report.data(), report.size());
            rig.controller->getFeature(report.data(), report.size());
        }
    };
    // Runs the same loop on a second thread while this one runs it too.
    std::unique_ptr<QThread> worker(QThread::create(hammer));
    worker->start();
    hammer();
    // Waits up to 60000 ms for the worker before the counts are read.
    QVERIFY(worker->wait(60000));
    // No transfer and no log entry may be lost between the two threads: each count is exactly
    // 1000.
    QCOMPARE(rig.controller->setFeatureCount(), 2 * kRounds);
    QCOMPARE(rig.controller->getFeatureCount(), 2 * kRounds);
    QCOMPARE(rig.controller->commandLog().size(), 2 * kRounds);
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
