// Settings files against simulated controllers: the four layouts from
// download to upload on a second controller of the same kind, format B byte
// for byte against its layout, which file goes to which controller, the
// chunked blob transfers, files cut short or damaged, the bounded waiting of
// the Palvo upload, failed downloads that leave nothing behind, downloads
// that would not load back, and the safe file helpers.

#include "featuresim.h"
#include "vtnfeatures.h"
#include "vtnfirmwaresettings.h"

#include <QDataStream>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

using Format = VTNFirmwareSettings::Format;

// Builds the feature through the protocol factory by its registered class name, for the simulated
// device. The qobject_cast yields null when the factory returns nothing or an object that is not a
// VTNFirmwareSettings, so callers that QVERIFY the pointer catch a missing registration. The
// unique_ptr owns and later deletes whatever the factory returned.
std::unique_ptr<VTNFirmwareSettings> featureFor(FeatureSim& sim)
{
    return std::unique_ptr<VTNFirmwareSettings>(qobject_cast<VTNFirmwareSettings*>(
        VTNDeviceHIDRWProtocol::factory(QStringLiteral("VTNFirmwareSettings"), sim.device.get())));
}

// One calibration zone: a near-identity matrix and the four touched corners.
void writeZone(FeatureSim& sim)
{
    // A 64-byte block: a three-byte prefix, nine little-endian floats at bytes 3 to 38, and eight
    // 16-bit corner values at bytes 44 to 59 (44 + 2 * 7 = 58, ending at 60).
    QByteArray block(64, '\0');
    // The write sends the prefix "bs "; readZone sends "bg " in the same three bytes.
    block.replace(0, 3, "bs ");
    // Elements away from the identity, so an upload that drops or zeroes one element shows as a
    // difference.
    const float h[9] = {1.01f, 0.0f, 3.0f, 0.0f, 0.99f, -2.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 9; ++i)
        qToLittleEndian<float>(h[i], block.data() + 3 + 4 * i);
    const quint16 touched[8] = {120, 110, 8100, 115, 118, 4550, 8090, 4560};
    for (int i = 0; i < 8; ++i)
        qToLittleEndian<quint16>(touched[i], block.data() + 44 + 2 * i);
    // With a null reply pointer no answer is copied back. A failing QVERIFY returns from this
    // helper only, so the calling test records the failure but carries on.
    QVERIFY(sim.hid()->requestBlock(QStringLiteral("cmatrix"), reinterpret_cast<const std::uint8_t*>(block.constData()),
                                    nullptr));
    sim.ask(QStringLiteral("csize")); // ends the write sequence
}

// Zone 0 as the controller answers it: the matrix and the touched corners.
QByteArray readZone(FeatureSim& sim)
{
    // The prefix fills the first three bytes, and the rest of the request is zero.
    std::uint8_t request[64] = {'b', 'g', ' '};
    std::uint8_t reply[64] = {};
    sim.hid()->requestBlock(QStringLiteral("cmatrix"), request, reply);
    // Thirty-six bytes from offset 3 are the nine four-byte matrix elements (9 * 4 = 36).
    return QByteArray(reinterpret_cast<const char*>(reply + 3), 36);
}

// Asks each entry and returns lines of the form "name -> answer", so a QCOMPARE of two such lists
// names the setting that differs. An entry with a space is split into a command and its argument,
// so "fcolsf c0" becomes ask("fcolsf", "c0").
QStringList answers(FeatureSim& sim, const QStringList& names)
{
    QStringList list;
    for (const QString& name : names) {
        // Only the first space splits: "tblobdis 555 275" gives the command "tblobdis" and the
        // argument "555 275".
        const int space = name.indexOf(QLatin1Char(' '));
        list << name + QLatin1String(" -> ")
                + (space < 0 ? sim.ask(name) : sim.ask(name.left(space), name.mid(space + 1)));
    }
    return list;
}

// Every command the controller received was one of `names`.
bool onlyCommands(const FeatureSim& sim, const QStringList& names)
{
    // Checks every logged command name against the list. An empty log passes.
    for (const QString& name : sim.names()) {
        if (!names.contains(name))
            return false;
    }
    return true;
}

// The array is taken by value, so the caller's file stays intact. XOR with 0xFF inverts every bit,
// so the byte is sure to change: for example 0x02 becomes 0xFD.
QByteArray flipped(QByteArray data, int offset)
{
    data[offset] = char(data.at(offset) ^ 0xFF);
    return data;
}

// The byte offset where the blob's bytes start in a settings stream: after
// the strings and the blob's length prefix.
int blobDataOffset(const QByteArray& stream, int strings)
{
    // QDataStream writes a QString as a big-endian 32-bit byte count followed by UTF-16 data, so
    // each string takes 4 plus that count. The header "Vortane Orva File Settings v2.4" has 31
    // characters, which is 62 bytes, so it takes 66. The final + 4 skips the QByteArray's own
    // length prefix.
    int offset = 0;
    for (int i = 0; i < strings; ++i)
        offset += 4 + int(qFromBigEndian<quint32>(stream.constData() + offset));
    return offset + 4;
}


// --- format B assembled from its layout --------------------------------------------------------
// Built field by field from the file format, independently of the writer.

QByteArray le32(qint32 v)
{
    // Four little-endian bytes; le64 below does the same with the eight bytes of a double.
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}

QByteArray le64(double v)
{
    QByteArray b(8, '\0');
    qToLittleEndian<double>(v, b.data());
    return b;
}

// One zone as the test writes it to a controller: the nine matrix elements as floats, the corners
// as 16-bit values, and the usable byte copied into the zone record.
struct ZoneFields
{
    float h[9];
    quint16 touched[8]; // x, y of corners 0..3
    quint8 usable;
};

// The 5240-byte calibration block: header, then 25 zone records of 208 bytes.
QByteArray calibrationBlock(int numZones, const QSize& device, int orientation, int flipX, int flipY, bool valid,
                            const QList<ZoneFields>& zones)
{
    // The header is 40 bytes: the zone count, screen width and height, device width and height,
    // rotation, orientation, flipX and flipY as nine int32s (36 bytes), then the valid byte and
    // three zero bytes. Each zone is 4 corners of 32 bytes, then nine 8-byte doubles (72) and the
    // usable byte with seven zero bytes: 128 + 72 + 8 = 208. A precondition is at most 25 zones,
    // since 40 + 25 * 208 = 5240.
    QByteArray b;
    b += le32(numZones);
    b += le32(0) + le32(0); // screen size: not known to a download
    b += le32(device.width()) + le32(device.height());
    b += le32(0); // screen rotation
    b += le32(orientation) + le32(flipX) + le32(flipY);
    b += char(valid ? 1 : 0);
    b += QByteArray(3, '\0'); // repositioned, padding
    Q_ASSERT(b.size() == 40);
    for (const ZoneFields& zone : zones) {
        for (int corner = 0; corner < 4; ++corner) {
            b += le32(0) + le32(0) + le32(0) + le32(0); // device and screen point
            // The touched corner is stored as two doubles, x then y, taken from the pair at 2 *
            // corner.
            b += le64(zone.touched[2 * corner]) + le64(zone.touched[2 * corner + 1]);
        }
        // Widening a float to a double is exact, so a reader that narrows the value back gets the
        // same float: 1.01f stays 1.01f.
        for (float h : zone.h)
            b += le64(double(h));
        b += char(zone.usable);
        b += QByteArray(7, '\0');
    }
    // Unused zone slots are zero. With one zone, 40 + 208 = 248 bytes are written and 4992 zero
    // bytes follow.
    b += QByteArray(5240 - b.size(), '\0');
    return b;
}

// Each field maps to its own byte or block of recordB. The defaults give settings version bytes 2
// and 3, firmware bytes 1 and 4, and product 2, matching a product-2 controller at settings "2.3".
struct RecordBFields
{
    quint8 settings[2] = {2, 3};
    quint8 firmware[2] = {1, 4};
    quint8 gain = 0;
    quint8 enable = 0;
    quint8 dutyCycle = 0;
    QByteArray build;
    quint8 product = 2;
    QByteArray calibration;
    QSize cells;
    QByteArray mask;
    // There are seventeen int32s (68 bytes). recordB adds eight reserved bytes before them and
    // four after, making the 80 bytes it asserts.
    QList<qint32> touch; // the int32 fields from offset 8 to 72 of the block
    bool factorsEnabled = false;
    QByteArray factors;
};

QByteArray recordB(const RecordBFields& f)
{
    // A 16-byte tag: fifteen characters and a zero. Then come the settings version at 16 and 17,
    // the firmware at 18 and 19, gain 20, enable 21, duty cycle 22, the build at 23 to 62, four
    // zero bytes, and the product at 67. That is 16 + 7 + 40 + 4 + 1 = 68.
    QByteArray r = QByteArray("VTN Orva FSet 2", 15) + '\0';
    r += char(f.settings[0]);
    r += char(f.settings[1]);
    r += char(f.firmware[0]);
    r += char(f.firmware[1]);
    r += char(f.gain);
    r += char(f.enable);
    r += char(f.dutyCycle);
    // With truncate set, a longer build is cut to 40 bytes and a shorter one is padded with zeros,
    // so the product byte stays at offset 67.
    r += f.build.leftJustified(40, '\0', true);
    r += QByteArray(4, '\0');
    r += char(f.product);
    Q_ASSERT(r.size() == 68);
    // The calibration must be exactly the 5240-byte block: 68 + 5240 = 5308.
    r += f.calibration;
    Q_ASSERT(r.size() == 5308);
    // The frame size is stored in single bytes. 168 and 96 fit, while a dimension over 255 would
    // not.
    r += char(f.cells.width());
    r += char(f.cells.height());
    // After the mask, the touch block starts at 5310 + wh, the factor count is at 5390 + wh, the
    // enable flag at 5391 + wh, and the factors from 5392 + wh. Then 17 zero bytes close the
    // record, for a total of wh + w + 5409.
    r += f.mask;
    QByteArray touch(8, '\0'); // reserved
    for (qint32 v : f.touch)
        touch += le32(v);
    touch += QByteArray(4, '\0'); // padding
    Q_ASSERT(touch.size() == 80);
    r += touch;
    // The count is one byte, so the 168 factors of a 168-wide frame fit.
    r += char(f.factors.size());
    r += char(f.factorsEnabled ? 1 : 0);
    r += f.factors;
    r += QByteArray(17, '\0');
    return r;
}

// Where two byte arrays first differ, for a readable failure.
QString firstDifference(const QByteArray& a, const QByteArray& b)
{
    // Compares only the common prefix. When that matches, it reports the two sizes instead.
    const int n = qMin(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        if (a.at(i) != b.at(i))
            return QStringLiteral("first difference at byte %1: %2 instead of %3")
                .arg(i)
                .arg(quint8(a.at(i)))
                .arg(quint8(b.at(i)));
    }
    return QStringLiteral("sizes %1 and %2").arg(a.size()).arg(b.size());
}

} // namespace

// Each private slot is one test. A slot with a matching _data slot runs once per row that the
// _data slot adds.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void factoryVariants_data();
    void factoryVariants();
    void variantsRefuseOtherFamilies();

    void roundTrip_data();
    void roundTrip();
    void scatteredMaskFitsPalvo();
    void recordALayout();
    void recordBLayout();
    void recordBAsControllersMakeIt_data();
    void recordBAsControllersMakeIt();
    void downloadRefused_data();
    void downloadRefused();
    void recordAOnlyToOrvaKesto_data();
    void recordAOnlyToOrvaKesto();
    void recordBOtherProduct_data();
    void recordBOtherProduct();
    void blobInThreeChunks();
    void streamNeedsVersionTwo();

    void damagedFiles_data();
    void damagedFiles();
    void corruptBlobRefusedByController();

    void palvoWaiting_data();
    void palvoWaiting();
    void palvoCheckRefused();

    void failedDownloadLeavesNothing_data();
    void failedDownloadLeavesNothing();
    void downloadThatWouldNotLoadBack_data();
    void downloadThatWouldNotLoadBack();
    void emptySnapshotNotUploaded();
    void clearRestoresDefaults();

    void saveKeepsExistingFile();
    void loadFromFile();
};

void TestSettingsFile::initTestCase()
{
    // The feature classes must be registered before any test, so that the factory can create the
    // class names that featureFor asks for and factoryVariants expects.
    VTNFeatures::registerAll();
}

// --- variants ---------------------------------------------------------------------------

void TestSettingsFile::factoryVariants_data()
{
    // The even products 2 to 14 expect the Kesto variant, and product 32 expects the Palvo one.
    QTest::addColumn<int>("product");
    QTest::addColumn<QByteArray>("variant");
    for (int product : {2, 4, 6, 8, 10, 12, 14})
        QTest::newRow(qPrintable(QStringLiteral("product %1").arg(product))) << product
                                                                            << QByteArray("VTNFirmwareSettingsKesto");
    QTest::newRow("product 32") << 32 << QByteArray("VTNFirmwareSettingsPalvo");
}

void TestSettingsFile::factoryVariants()
{
    QFETCH(int, product);
    QFETCH(QByteArray, variant);
    FeatureSim sim(product);
    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    QVERIFY(feature);
    // The class name is read through the metaObject, so the factory's choice shows even though the
    // pointer is typed as the base class.
    QCOMPARE(QByteArray(feature->metaObject()->className()), variant);
    // Neither probing nor construction talks to the controller.
    QVERIFY(sim.controller->commandLog().isEmpty());
    // Before any download the feature holds no data.
    QVERIFY(feature->getData().isEmpty());
}

void TestSettingsFile::variantsRefuseOtherFamilies()
{
    // The variants are built directly, not through the factory, and each is handed the other
    // family's device. Both calls must fail with an error text, and neither simulator may log a
    // command, so the refusal comes before any request.
    FeatureSim kesto(2);
    FeatureSim palvo(32);
    VTNFirmwareSettingsKesto k;
    VTNFirmwareSettingsPalvo p;
    QVERIFY(!k.deviceHasFeature(palvo.device.get()));
    QVERIFY(!p.deviceHasFeature(kesto.device.get()));
    QVERIFY(!k.deviceHasFeature(nullptr));
    QVERIFY(!k.readDataFromDevice(palvo.device.get()));
    QVERIFY(!k.errorString().isEmpty());
    // Non-empty data, so the refusal below is not the empty-data check covered by
    // emptySnapshotNotUploaded.
    p.setData(QByteArray("x"));
    QVERIFY(!p.writeDataToDevice(kesto.device.get()));
    QVERIFY(!p.errorString().isEmpty());
    QVERIFY(kesto.controller->commandLog().isEmpty());
    QVERIFY(palvo.controller->commandLog().isEmpty());
}

// --- round trips ----------------------------------------------------------------------------

void TestSettingsFile::roundTrip_data()
{
    // The format depends on both the product and the settings version. Product 2 gives format A at
    // 2.0, B at 2.3 and C at 2.4. Product 32 with no settings version gives D.
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("format");

    QTest::newRow("2.0, ORVA KESTO") << 2 << "2.0" << int(VTNFirmwareSettings::FormatA);
    QTest::newRow("2.3, ORVA KESTO") << 2 << "2.3" << int(VTNFirmwareSettings::FormatB);
    QTest::newRow("2.1, ORVA LUMO") << 4 << "2.1" << int(VTNFirmwareSettings::FormatB);
    QTest::newRow("2.002, PALVO 70") << 10 << "2.002" << int(VTNFirmwareSettings::FormatB);
    QTest::newRow("2.4, ORVA KESTO") << 2 << "2.4" << int(VTNFirmwareSettings::FormatC);
    QTest::newRow("2.008, PALVO 42") << 6 << "2.008" << int(VTNFirmwareSettings::FormatC);
    QTest::newRow("Palvo 55") << 32 << QString() << int(VTNFirmwareSettings::FormatD);
}

void TestSettingsFile::roundTrip()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(int, format);

    // The two simulators differ only in their last argument, so the upload goes to a second
    // controller of the same kind.
    FeatureSim source(product, settings, 1);
    FeatureSim target(product, settings, 2);

    // Values other than the defaults, set as a user would.
    QStringList changes = {"gain 6", "th 30", "bmode 3", "tcstrong 1", "ddcycle 40", "tcenable 1"};
    // The >= test relies on the order A < B < C < D in the Format enum. Which changes are made
    // follows what each format carries, as the compared list below shows: format B does not
    // compare "cenable".
    if (format == VTNFirmwareSettings::FormatA || format >= VTNFirmwareSettings::FormatC)
        changes << "cenable 0";
    if (format != VTNFirmwareSettings::FormatA) {
        changes << "tblobrej 1" << "tidled 700" << "tidlee 6" << "tdelayn 7" << "tdelayde 150" << "ttsmooth 200";
        // Fixed points of the blob-size conversion of each product.
        changes << (product == 4 ? "tblobdis 500 250" : product == 10 ? "tblobdis 555 275" : "tblobdis 555 555")
                << (product == 4 ? "tblobth 5" : "tblobth 9");
        changes << "fcolsf c0 150" << "fcolsf c3 20" << "fcolsf 1";
    }
    for (const QString& change : changes) {
        const int space = change.indexOf(QLatin1Char(' '));
        // Any answer containing "rror" (as in "error" or "Error") fails the test and names the
        // change.
        const QString answer = source.ask(change.left(space), change.mid(space + 1));
        QVERIFY2(!answer.contains(QLatin1String("rror")), qPrintable(change + " -> " + answer));
    }
    // After the calibration zone, cfo is set to "1 0 2". knownRecordB shows these three numbers
    // land as flipX 1, flipY 0 and orientation 2.
    writeZone(source);
    source.ask(QStringLiteral("cfo"), QStringLiteral("1 0 2"));
    const QSize frame = source.hid()->frameSize;
    // Every fifth cell is masked. For a 168×96 frame that is indices 0, 5, and so on up to 16125,
    // giving 3226 zeros among 16128 cells.
    QByteArray mask(frame.width() * frame.height(), '\1');
    for (int i = 0; i < mask.size(); i += 5)
        mask[i] = '\0';
    source.controller->setCellMask(mask);

    // These are the settings read back from both controllers after the upload.
    QStringList compared = {"gain", "th", "bmode", "tcenable", "cfo"};
    if (format == VTNFirmwareSettings::FormatA)
        compared << "tcstrong" << "ddcycle" << "cenable";
    if (format != VTNFirmwareSettings::FormatA)
        compared << "tcstrong" << "tblobrej" << "tblobdis" << "tblobth" << "tidled" << "tidlee" << "tdelayn"
                 << "tdelayde" << "ttsmooth" << "fcolsf" << "fcolsf c0" << "fcolsf c3" << "fcolsf c4" << "csize";
    if (format >= VTNFirmwareSettings::FormatC)
        compared << "ddcycle" << "cenable";
    // The precondition is that the controllers differ before the upload, so the later equality
    // shows the upload carried the values rather than both holding defaults.
    QVERIFY(answers(source, compared) != answers(target, compared));

    // Download.
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY(download);
    QVERIFY2(download->readDataFromDevice(source.device.get()), qPrintable(download->errorString()));
    QVERIFY(download->errorString().isEmpty());
    const QByteArray file = download->getData();
    QCOMPARE(int(VTNFirmwareSettings::formatOf(file)), format);
    // The string is filled beforehand, so checkData must clear it when it accepts the file.
    QString why = QStringLiteral("not cleared");
    QVERIFY(VTNFirmwareSettings::checkData(file, &why));
    QVERIFY(why.isEmpty());
    if (format == VTNFirmwareSettings::FormatA)
        QCOMPARE(file.size(), 112);
    if (format == VTNFirmwareSettings::FormatB)
        QCOMPARE(file.size(), frame.width() * frame.height() + frame.width() + 5409);

    // Upload to the second controller.
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    QVERIFY(upload);
    // The downloaded bytes go to the upload unchanged, as a saved file would.
    upload->setData(file);
    QVERIFY2(upload->writeDataToDevice(target.device.get()), qPrintable(upload->errorString()));
    QVERIFY(upload->errorString().isEmpty());

    // The target comes first, as the actual value, and the source second, as the expected one.
    QCOMPARE(answers(target, compared), answers(source, compared));
    if (format == VTNFirmwareSettings::FormatA) {
        QCOMPARE(readZone(target), readZone(source).left(36));
    } else {
        QCOMPARE(readZone(target), readZone(source));
        QCOMPARE(target.controller->cellMask(), mask);
    }
    if (format >= VTNFirmwareSettings::FormatC) {
        // Everything the controller keeps came across.
        QCOMPARE(target.controller->settingsBlob(), source.controller->settingsBlob());
    }
}

void TestSettingsFile::scatteredMaskFitsPalvo()
{
    // A mask without any order still makes a blob the Palvo offsets can reach.
    FeatureSim source(32, QString(), 1);
    FeatureSim target(32, QString(), 2);
    // A 174×98 mask (17052 cells) for the product-32 controller. A fixed seed gives the same mask
    // on every run.
    QByteArray mask(174 * 98, '\1');
    quint32 seed = 12345;
    for (char& cell : mask) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined. Bit 16 of each
        // value picks 0 or 1.
        seed = seed * 1103515245u + 12345u;
        cell = char((seed >> 16) & 1);
    }
    source.controller->setCellMask(mask);
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY2(download->readDataFromDevice(source.device.get()), qPrintable(download->errorString()));
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(download->getData());
    QVERIFY2(upload->writeDataToDevice(target.device.get()), qPrintable(upload->errorString()));
    // The mask must come through the Palvo download and upload cell for cell.
    QCOMPARE(target.controller->cellMask(), mask);
}

void TestSettingsFile::recordALayout()
{
    // The fourth argument 0x0104 shows up as bytes 1 and 4 at offsets 18 and 19 below.
    FeatureSim sim(2, QStringLiteral("2.0"), 0, 0x0104);
    sim.ask(QStringLiteral("gain"), QStringLiteral("5"));
    sim.ask(QStringLiteral("tcenable"), QStringLiteral("3")); // soft enable: stored as 0
    sim.ask(QStringLiteral("cfo"), QStringLiteral("0 1 3"));
    writeZone(sim);
    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    // The log is cleared after construction, so names() lists only the download's commands, in
    // their order.
    sim.controller->clearCommandLog();
    QVERIFY(feature->readDataFromDevice(sim.device.get()));
    const QByteArray r = feature->getData();
    QCOMPARE(r.size(), 112);
    // The tag fills offsets 0 to 15. Byte 21 carries the gain of 5 set above, and offsets 29 to 31
    // carry the cfo numbers 0 1 3 in order.
    QCOMPARE(r.left(16), QByteArray("VTN Orva FSet 2", 15) + '\0');
    QCOMPARE(int(r.at(16)), 2);
    QCOMPARE(int(r.at(17)), 0);
    QCOMPARE(int(r.at(18)), 1); // firmware 1.004
    QCOMPARE(int(r.at(19)), 4);
    QCOMPARE(int(r.at(20)), 0);
    QCOMPARE(int(r.at(21)), 5);
    QCOMPARE(int(r.at(22)), 25); // the threshold
    QCOMPARE(int(r.at(23)), 55); // "thbound" second number
    QCOMPARE(int(r.at(24)), 5);  // "thbound" first number
    QCOMPARE(int(r.at(25)), 1);
    QCOMPARE(int(r.at(27)), 26);
    QCOMPARE(int(r.at(28)), 1);
    QCOMPARE(r.mid(29, 3), QByteArray("\0\1\3", 3));
    // The matrix starts at 32: the first float is 1.01f, and offset 64 (32 + 8 * 4) is the ninth
    // element, 1.0f, so the nine floats end at 68.
    QCOMPARE(qFromLittleEndian<float>(r.constData() + 32), 1.01f);
    QCOMPARE(qFromLittleEndian<float>(r.constData() + 32 + 32), 1.0f);
    // The build fills 68 to 107, and the last four bytes of the 112-byte record are zero.
    QCOMPARE(r.mid(68, 40), sim.controller->config().build.toLatin1());
    QCOMPARE(r.mid(108), QByteArray(4, '\0'));
    // "sversion" is asked twice, then the touch settings, the calibration and the build, in
    // exactly this order.
    QCOMPARE(sim.names(), (QStringList{"sversion", "sversion", "dversion", "tcenable", "gain", "threshol", "thbound",
                                       "bmode", "tcstrong", "ddcycle", "cenable", "cmatrix", "cfo", "dbuild"}));
}

// The file a controller in a known state gives, compared byte for byte with
// one assembled from the format's layout.
RecordBFields knownRecordB(FeatureSim& sim, const QByteArray& mask)
{
    // The values mirror the changes recordBLayout makes. The threshold bounds are not set by the
    // test, so they are read from the controller.
    const QSize frame = sim.hid()->frameSize;
    RecordBFields f;
    f.gain = 6;
    f.enable = 1; // "tcenable" 2 (soft enable) is stored as 1
    f.dutyCycle = 40;
    f.build = sim.controller->config().build.toLatin1();
    f.product = 2;
    const ZoneFields zone = {{1.01f, 0.0f, 3.0f, 0.0f, 0.99f, -2.0f, 0.0f, 0.0f, 1.0f},
                             {120, 110, 8100, 115, 118, 4550, 8090, 4560},
                             1};
    // One zone with device size 8200×4650. The cfo numbers "1 0 2" appear as orientation 2, flipX
    // 1, flipY 0.
    f.calibration = calibrationBlock(1, QSize(8200, 4650), 2, 1, 0, true, {zone});
    f.cells = frame;
    f.mask = mask;
    const QStringList bounds = sim.ask(QStringLiteral("thbound")).split(QLatin1Char(' '));
    // threshold, its bounds, "tcenable", strong touch, blob rejection, blob
    // size level (555 / 111), blob threshold, idle disable, touch holder,
    // touch mature, delay disable, blur mode, normalised threshold (not
    // read: its default), product, smoothing, shield level (not read).
    f.touch = {30, bounds.value(0).toInt(), bounds.value(1).toInt(), 2, 1, 1, 5, 9, 700, 6, 7, 150, 3, 50, 2, 200, 0};
    f.factorsEnabled = true;
    // One factor per column, 100 unless set: columns 0 and 3 carry the values 150 and 20 from
    // "fcolsf".
    f.factors = QByteArray(frame.width(), char(100));
    f.factors[0] = char(150);
    f.factors[3] = char(20);
    return f;
}

void TestSettingsFile::recordBLayout()
{
    FeatureSim sim(2, QStringLiteral("2.3"), 0, 0x0104);
    const QStringList changes = {"gain 6", "tcenable 2", "ddcycle 40", "th 30", "tcstrong 1", "bmode 3",
                                 "tblobrej 1", "tblobdis 555 555", "tblobth 9", "tidled 700", "tidlee 6",
                                 "tdelayn 7", "tdelayde 150", "ttsmooth 200", "fcolsf c0 150", "fcolsf c3 20",
                                 "fcolsf 1", "cfo 1 0 2"};
    for (const QString& change : changes) {
        const int space = change.indexOf(QLatin1Char(' '));
        QVERIFY(!sim.ask(change.left(space), change.mid(space + 1)).contains(QLatin1String("rror")));
    }
    writeZone(sim);
    const QSize frame = sim.hid()->frameSize;
    // The frame size is fixed for product 2, so the offsets below can be literal: wh = 16128.
    QCOMPARE(frame, QSize(168, 96));
    QByteArray mask(frame.width() * frame.height(), '\1');
    // Every third cell is masked: 5376 zeros.
    for (int i = 0; i < mask.size(); i += 3)
        mask[i] = '\0';
    sim.controller->setCellMask(mask);

    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    QVERIFY2(feature->readDataFromDevice(sim.device.get()), qPrintable(feature->errorString()));
    const QByteArray file = feature->getData();
    const QByteArray expected = recordB(knownRecordB(sim, mask));
    // 16128 + 168 + 5409 = 21705 bytes.
    QCOMPARE(expected.size(), 168 * 96 + 168 + 5409);
    // A plain byte comparison, with firstDifference giving the first offset that differs as the
    // failure text.
    QVERIFY2(file == expected, qPrintable(firstDifference(file, expected)));

    // The offsets of the layout, spelled out.
    const int wh = 168 * 96;
    QCOMPARE(int(file.at(17)), 3);
    QCOMPARE(int(file.at(21)), 1);
    QCOMPARE(int(file.at(67)), 2);
    QCOMPARE(qFromLittleEndian<qint32>(file.constData() + 68), 1);        // zones
    QCOMPARE(qFromLittleEndian<qint32>(file.constData() + 68 + 12), 8200); // device width
    QCOMPARE(int(quint8(file.at(5308))), 168);
    QCOMPARE(int(quint8(file.at(5309))), 96);
    // Eight reserved bytes come before the first int32, the threshold, which is 30 as set by "th
    // 30".
    QCOMPARE(qFromLittleEndian<qint32>(file.constData() + 5310 + wh + 8), 30); // threshold
    QCOMPARE(int(quint8(file.at(5390 + wh))), 168);
    QCOMPARE(int(file.at(5391 + wh)), 1);
    QCOMPARE(int(quint8(file.at(5392 + wh))), 150);
    QCOMPARE(file.mid(5392 + wh + 168), QByteArray(17, '\0'));
}

void TestSettingsFile::recordBAsControllersMakeIt_data()
{
    // The files here are assembled with recordB rather than downloaded, so the upload is tried
    // against files a controller itself could have produced.
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<int>("usable"); // the zones' usable byte

    // An uncalibrated controller answers "csize" 0: one zone counted, none
    // held, and the block still says valid.
    QTest::newRow("uncalibrated, valid without zones") << false << 0;
    QTest::newRow("calibrated, usable bytes 0") << true << 0;
    QTest::newRow("calibrated, usable bytes 1") << true << 1;
}

void TestSettingsFile::recordBAsControllersMakeIt()
{
    QFETCH(bool, calibrated);
    QFETCH(int, usable);

    FeatureSim target(2, QStringLiteral("2.3"), 2);
    const QSize frame = target.hid()->frameSize;
    QByteArray mask(frame.width() * frame.height(), '\1');
    // One masked cell, at index 5.
    mask[5] = '\0';
    RecordBFields f = knownRecordB(target, mask);
    QList<ZoneFields> zones;
    if (calibrated)
        zones << ZoneFields{{1.01f, 0.0f, 3.0f, 0.0f, 0.99f, -2.0f, 0.0f, 0.0f, 1.0f},
                            {120, 110, 8100, 115, 118, 4550, 8090, 4560},
                            quint8(usable)};
    // Without zones the block is just the header with a zone count of 1, the valid byte set, and
    // zeros.
    f.calibration = calibrationBlock(1, QSize(8200, 4650), 0, 1, 0, true, zones);

    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(recordB(f));
    QVERIFY2(upload->writeDataToDevice(target.device.get()), qPrintable(upload->errorString()));
    QCOMPARE(target.ask(QStringLiteral("gain")), QStringLiteral("6"));
    QCOMPARE(target.ask(QStringLiteral("tidled")), QStringLiteral("700"));
    QCOMPARE(target.ask(QStringLiteral("fcolsf"), QStringLiteral("c3")), QStringLiteral("20"));
    QCOMPARE(target.controller->cellMask(), mask);
    // A calibration is written when the file holds one; an uncalibrated
    // controller's block leaves the controller's own alone.
    QCOMPARE(target.ask(QStringLiteral("csize")), calibrated ? QStringLiteral("1") : QStringLiteral("0"));
    // With a calibration, cfo reads "1 0 0", from flipX 1 and orientation 0. Without one, the
    // target keeps its own "0 0 0".
    QCOMPARE(target.ask(QStringLiteral("cfo")), calibrated ? QStringLiteral("1 0 0") : QStringLiteral("0 0 0"));
}

void TestSettingsFile::downloadRefused_data()
{
    QTest::addColumn<QString>("settings");
    // Refused versions: a major number other than 2, a wrong number of parts, or a part that is
    // not a number.
    QTest::newRow("3.0") << "3.0";
    QTest::newRow("1.9") << "1.9";
    QTest::newRow("one part") << "2";
    QTest::newRow("three parts") << "2.0.1";
    QTest::newRow("not a number") << "2.x";
}

void TestSettingsFile::downloadRefused()
{
    QFETCH(QString, settings);
    FeatureSim sim(2, settings);
    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    QVERIFY(feature);
    // Old data is set first, so the test sees a failed download empty it.
    feature->setData(QByteArray("old"));
    QVERIFY(!feature->readDataFromDevice(sim.device.get()));
    QVERIFY(feature->getData().isEmpty());
    // The error text names the version string, and only "sversion" was sent: the refusal comes
    // right after the version is read.
    QVERIFY(feature->errorString().contains(settings));
    QCOMPARE(sim.names(), QStringList{"sversion"});
}

void TestSettingsFile::recordAOnlyToOrvaKesto_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("accepted");
    // Format A goes only to product 2 with settings 2.x. Other products, and settings 3.0, refuse
    // it.
    QTest::newRow("ORVA KESTO 2.0") << 2 << "2.0" << true;
    QTest::newRow("ORVA KESTO 2.008") << 2 << "2.008" << true;
    QTest::newRow("ORVA LUMO 2.0") << 4 << "2.0" << false;
    QTest::newRow("ORVA KESTO (Tirnavel) 2.0") << 14 << "2.0" << false;
    QTest::newRow("ORVA TWINTAP 2.0") << 12 << "2.0" << false;
    QTest::newRow("ORVA KESTO 3.0") << 2 << "3.0" << false;
}

void TestSettingsFile::recordAOnlyToOrvaKesto()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(bool, accepted);

    FeatureSim source(2, QStringLiteral("2.0"), 1);
    source.ask(QStringLiteral("gain"), QStringLiteral("2"));
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY(download->readDataFromDevice(source.device.get()));

    FeatureSim target(product, settings, 2);
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(download->getData());
    QCOMPARE(upload->writeDataToDevice(target.device.get()), accepted);
    // The target's own gain answers 4 when untouched and 2 once the upload is applied.
    QCOMPARE(target.ask(QStringLiteral("gain")), accepted ? QStringLiteral("2") : QStringLiteral("4"));
    if (!accepted) {
        QVERIFY(!upload->errorString().isEmpty());
        // A refused target saw only "sversion". The "gain" entry is the test's own question on the
        // line above.
        QCOMPARE(target.names(), (QStringList{"sversion", "gain"}));
    }
}

void TestSettingsFile::recordBOtherProduct_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same product") << 2 << "2.3" << true;
    QTest::newRow("same product, newer settings") << 2 << "2.008" << true;
    QTest::newRow("same sensor, other product") << 14 << "2.3" << false;
    QTest::newRow("ORVA LUMO") << 4 << "2.3" << false;
    QTest::newRow("same product, settings 2.0") << 2 << "2.0" << false;
    QTest::newRow("same product, settings 3.0") << 2 << "3.0" << false;
}

void TestSettingsFile::recordBOtherProduct()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(bool, accepted);

    FeatureSim source(2, QStringLiteral("2.3"), 1);
    source.ask(QStringLiteral("gain"), QStringLiteral("2"));
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY(download->readDataFromDevice(source.device.get()));
    // Byte 67 of format B is the product, 2 for the source.
    QCOMPARE(int(quint8(download->getData().at(67))), 2);

    FeatureSim target(product, settings, 2);
    // The blob taken before the upload is compared after a refusal to show nothing was written.
    const QByteArray before = target.controller->settingsBlob();
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(download->getData());
    QCOMPARE(upload->writeDataToDevice(target.device.get()), accepted);
    if (accepted) {
        QCOMPARE(target.ask(QStringLiteral("gain")), QStringLiteral("2"));
    } else {
        QVERIFY(!upload->errorString().isEmpty());
        // Even product 14, with the same settings version, is refused after "sversion" alone.
        QCOMPARE(target.names(), QStringList{"sversion"});
        QCOMPARE(target.controller->settingsBlob(), before);
    }
}

void TestSettingsFile::blobInThreeChunks()
{
    // A controller with a 130-byte blob.
    FeatureSim source(2, QStringLiteral("2.4"), 1);
    QByteArray chunks[3];
    for (int i = 0; i < 3; ++i) {
        chunks[i] = QByteArray(64, char('A' + i));
        source.controller->setAnswerOverride("sbg" + QByteArray::number(i), chunks[i]);
    }
    source.controller->setAnswerOverride("sbl", "130");
    source.controller->setAnswerOverride("sbk", "KEY1");
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY2(download->readDataFromDevice(source.device.get()), qPrintable(download->errorString()));
    // Begin, length, key, the chunks, and end. The read session's "sbe" carries a payload of 64
    // zero bytes.
    QCOMPARE(source.names(), (QStringList{"sversion", "sbb", "sbl", "sbk", "sbg0", "sbg1", "sbg2", "sbe"}));
    QCOMPARE(source.commands("sbe").first().payload, QByteArray(64, '\0'));

    const QByteArray file = download->getData();
    QDataStream in(file);
    QString header, version, length, key;
    QByteArray blob;
    in >> header >> version >> length >> key >> blob;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(header, QStringLiteral("Vortane Orva File Settings v2.4"));
    QCOMPARE(version, QStringLiteral("2.4"));
    QCOMPARE(length, QStringLiteral("130"));
    QCOMPARE(key, QStringLiteral("KEY1"));
    // The blob keeps all 192 chunk bytes rather than being cut to 130. The length travels
    // separately as the string "130".
    QCOMPARE(blob.size(), 192);
    QCOMPARE(blob, chunks[0] + chunks[1] + chunks[2]);

    // Up again: three chunks, then the key and the length.
    FeatureSim target(2, QStringLiteral("2.4"), 2);
    // The key "KEY1" came from an override and is not this target's own, so the commit is answered
    // "ok" by an override as well.
    target.controller->setAnswerOverride("sbe", "ok");
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(file);
    QVERIFY2(upload->writeDataToDevice(target.device.get()), qPrintable(upload->errorString()));
    QCOMPARE(target.names(), (QStringList{"sversion", "sbb", "sbs0", "sbs1", "sbs2", "sbe"}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(target.commands("sbs" + QByteArray::number(i)).first().payload, chunks[i]);
    // The commit value is the key, a space, and the length.
    QCOMPARE(target.commands("sbe").first().value, QByteArray("KEY1 130"));
}

void TestSettingsFile::streamNeedsVersionTwo()
{
    FeatureSim source(2, QStringLiteral("2.4"), 1);
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY(download->readDataFromDevice(source.device.get()));

    // A stream file from settings 2.4 is refused by a 3.4 controller after the version alone.
    FeatureSim target(2, QStringLiteral("3.4"), 2);
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(download->getData());
    QVERIFY(!upload->writeDataToDevice(target.device.get()));
    QCOMPARE(target.names(), QStringList{"sversion"});
}

// --- damaged files --------------------------------------------------------------------------

void TestSettingsFile::damagedFiles_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("damage"); // "cut" or "flip"

    QTest::newRow("2.0 cut") << 2 << "2.0" << "cut";
    QTest::newRow("2.0 flipped") << 2 << "2.0" << "flip";
    QTest::newRow("2.3 cut") << 2 << "2.3" << "cut";
    QTest::newRow("2.3 flipped") << 2 << "2.3" << "flip";
    QTest::newRow("2.4 cut") << 2 << "2.4" << "cut";
    QTest::newRow("2.4 flipped") << 2 << "2.4" << "flip";
    QTest::newRow("Palvo cut") << 32 << QString() << "cut";
    QTest::newRow("Palvo flipped") << 32 << QString() << "flip";
}

void TestSettingsFile::damagedFiles()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(QString, damage);

    FeatureSim source(product, settings, 1);
    source.ask(QStringLiteral("gain"), QStringLiteral("1"));
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY(download->readDataFromDevice(source.device.get()));
    const QByteArray file = download->getData();
    const VTNFirmwareSettings::Format format = VTNFirmwareSettings::formatOf(file);

    QList<QPair<QString, QByteArray>> damaged;
    if (damage == QLatin1String("cut")) {
        QList<int> lengths;
        // Cutting a format B file at every length would mean more than 21,000 uploads. Instead the
        // cuts cover each header length 0 to 80, then both sides of each boundary: calibration end
        // 5308, frame size 5310, mask end, touch block end, factor count, enable flag, and the
        // trailing 17 zero bytes.
        if (format == VTNFirmwareSettings::FormatB) {
            // Every length of the header, then both sides of every boundary.
            const int wh = 168 * 96;
            for (int n = 0; n <= 80; ++n)
                lengths << n;
            for (int n : {5307, 5308, 5309, 5310, 5310 + wh - 1, 5310 + wh, 5390 + wh - 1, 5390 + wh, 5391 + wh,
                          5392 + wh, 5392 + wh + 100, file.size() - 17, file.size() - 1})
                lengths << n;
        } else {
            for (int n = 0; n < file.size(); ++n)
                lengths << n;
        }
        for (int n : qAsConst(lengths))
            damaged << qMakePair(QStringLiteral("cut at %1").arg(n), file.left(n));
        // A file one byte too long must be refused too.
        damaged << qMakePair(QStringLiteral("one byte more"), file + '\0');
    } else {
        QList<int> offsets;
        // For formats A and B the flips hit the tag text at 0 to 14 and the version bytes 16 and
        // 17. Format B adds the product byte, the frame size bytes and the factor count.
        if (format == VTNFirmwareSettings::FormatA || format == VTNFirmwareSettings::FormatB) {
            // The text, the versions, the product and the block sizes.
            for (int i = 0; i < 15; ++i)
                offsets << i;
            offsets << 16 << 17;
            if (format == VTNFirmwareSettings::FormatB)
                offsets << 67 << 5308 << 5309 << 5390 + 168 * 96;
        } else {
            // Every string, the blob's length and the blob's own header.
            const int strings = format == VTNFirmwareSettings::FormatC ? 4 : 3;
            const int blobStart = blobDataOffset(file, strings);
            for (int i = 0; i < blobStart + 36; ++i)
                offsets << i;
        }
        for (int offset : qAsConst(offsets))
            damaged << qMakePair(QStringLiteral("flipped at %1").arg(offset), flipped(file, offset));
    }
    // Guards that the damage lists were actually built.
    QVERIFY(damaged.size() > 10);

    FeatureSim target(product, settings, 2);
    const QByteArray before = target.controller->settingsBlob();
    // The undamaged file passes, so the refusals below come from the damage alone.
    QVERIFY(VTNFirmwareSettings::checkData(file));
    for (const auto& entry : qAsConst(damaged)) {
        // A file cut short or grown is found without a controller.
        QString why;
        // Only cut files must fail checkData without a controller. A flipped byte may be found
        // only during the upload.
        if (damage == QLatin1String("cut")) {
            QVERIFY2(!VTNFirmwareSettings::checkData(entry.second, &why), qPrintable(entry.first));
            QVERIFY2(!why.isEmpty(), qPrintable(entry.first));
        }
        // The log is cleared for each entry, so onlyCommands sees this upload only.
        target.controller->clearCommandLog();
        const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
        upload->setData(entry.second);
        QVERIFY2(!upload->writeDataToDevice(target.device.get()), qPrintable(entry.first));
        QVERIFY2(!upload->errorString().isEmpty(), qPrintable(entry.first));
        QVERIFY2(target.controller->settingsBlob() == before, qPrintable(entry.first));
        // Anything wrong with the file itself is found before a setting is sent.
        if (damage == QLatin1String("cut") || format == VTNFirmwareSettings::FormatA
            || format == VTNFirmwareSettings::FormatB)
            QVERIFY2(onlyCommands(target, {"sversion"}), qPrintable(entry.first + ": " + target.names().join(' ')));
    }
    // After every damaged upload the target keeps its default gain (3 on product 32, 4 otherwise),
    // not the source's 1.
    QCOMPARE(target.ask(QStringLiteral("gain")), source.controller->config().productId == 32 ? QStringLiteral("3")
                                                                                             : QStringLiteral("4"));
}

void TestSettingsFile::corruptBlobRefusedByController()
{
    // The controller's own checks: a wrong key, a wrong length, a blob of
    // another product.
    FeatureSim source(2, QStringLiteral("2.4"), 1);
    source.ask(QStringLiteral("gain"), QStringLiteral("1"));
    const QByteArray blob = source.controller->settingsBlob();

    FeatureSim target(2, QStringLiteral("2.4"), 2);
    FeatureSim other(4, QStringLiteral("2.4"), 3);
    // A hand-made upload: "sbb" with zeros, then "sbs<i>" with each 64-byte chunk padded with
    // zeros, then "sbe" with the commit text padded to 64 bytes. The reply is returned up to its
    // first zero byte. A 130-byte blob is sent as chunks 0, 1 and 2.
    const auto send = [](FeatureSim& sim, const QByteArray& data, const QByteArray& commit) {
        std::uint8_t zeros[64] = {};
        std::uint8_t reply[64] = {};
        sim.hid()->requestBlock(QStringLiteral("sbb"), zeros, reply);
        for (int i = 0; i * 64 < data.size(); ++i) {
            QByteArray chunk = data.mid(i * 64, 64).leftJustified(64, '\0');
            sim.hid()->requestBlock(QStringLiteral("sbs%1").arg(i),
                                    reinterpret_cast<const std::uint8_t*>(chunk.constData()), reply);
        }
        const QByteArray payload = commit.leftJustified(64, '\0');
        sim.hid()->requestBlock(QStringLiteral("sbe"), reinterpret_cast<const std::uint8_t*>(payload.constData()),
                                reply);
        return QByteArray(reinterpret_cast<const char*>(reply));
    };
    // The key is the controller's: ask it for one.
    std::uint8_t zeros[64] = {};
    std::uint8_t reply[64] = {};
    // "sbb" begins a session on the source, and "sbk" answers with the key used below.
    source.hid()->requestBlock(QStringLiteral("sbb"), zeros, reply);
    source.hid()->requestBlock(QStringLiteral("sbk"), zeros, reply);
    const QByteArray key(reinterpret_cast<const char*>(reply));
    const QByteArray length = QByteArray::number(blob.size());

    // The commits are refused for a wrong key, a length one chunk too long, a length one byte
    // short, and no length at all. After them the gain is still the target's 4.
    QVERIFY(send(target, blob, "wrongkey " + length).startsWith("error"));
    QVERIFY(send(target, blob, key + ' ' + QByteArray::number(blob.size() + 64)).startsWith("error"));
    QVERIFY(send(target, blob, key + ' ' + QByteArray::number(blob.size() - 1)).startsWith("error"));
    QVERIFY(send(target, blob, key).startsWith("error"));
    QCOMPARE(target.ask(QStringLiteral("gain")), QStringLiteral("4"));
    // Sent to the product-4 controller with the key's first two characters replaced by "4-". The
    // product-2 blob is still refused.
    QVERIFY(send(other, blob, "4-" + key.mid(2) + ' ' + length).startsWith("error"));
    // The right key and the exact length give "ok", and the blob's gain of 1 is applied.
    QCOMPARE(send(target, blob, key + ' ' + length), QByteArray("ok"));
    QCOMPARE(target.ask(QStringLiteral("gain")), QStringLiteral("1"));
}

// --- the Palvo upload ---------------------------------------------------------------------------

void TestSettingsFile::palvoWaiting_data()
{
    // The rows set how long the simulator keeps the check and the apply waiting. The expected poll
    // counts are one more than the waits while within kMaxWaitPolls: "a few waits" gives 3 + 1 = 4
    // checks and 2 + 1 = 3 applies. An endless check stops at the bound and never applies.
    QTest::addColumn<int>("checkWaits");
    QTest::addColumn<int>("applyWaits");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("checks");
    QTest::addColumn<int>("applies");

    const int most = VTNFirmwareSettingsPalvo::kMaxWaitPolls;
    QTest::newRow("no waiting") << 0 << 0 << true << 1 << 1;
    QTest::newRow("a few waits") << 3 << 2 << true << 4 << 3;
    QTest::newRow("just within the bound") << most - 1 << most - 1 << true << most << most;
    QTest::newRow("check never ends") << 1000000 << 0 << false << most << 0;
    QTest::newRow("apply never ends") << 0 << 1000000 << false << 1 << most;
}

void TestSettingsFile::palvoWaiting()
{
    QFETCH(int, checkWaits);
    QFETCH(int, applyWaits);
    QFETCH(bool, accepted);
    QFETCH(int, checks);
    QFETCH(int, applies);

    FeatureSim source(32, QString(), 1);
    source.ask(QStringLiteral("gain"), QStringLiteral("6"));
    source.controller->clearCommandLog();
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY(download->readDataFromDevice(source.device.get()));
    QCOMPARE(source.names().first(), QStringLiteral("sversion"));
    // The Palvo download begins a session, asks the size, reads chunks at four-digit offsets 0000
    // and 0064, and ends with "sbse0000".
    QCOMPARE(source.names().at(1), QStringLiteral("sbsb0000"));
    QCOMPARE(source.names().at(2), QStringLiteral("sbss0000"));
    QCOMPARE(source.names().at(3), QStringLiteral("sbsr0000"));
    QCOMPARE(source.names().at(4), QStringLiteral("sbsr0064"));
    QCOMPARE(source.names().last(), QStringLiteral("sbse0000"));

    FeatureSim target(32, QString(), 2);
    target.controller->setSettingsLoadWaits(checkWaits, applyWaits);
    // Sleeps from construction are cleared, so only the upload's pauses are counted.
    target.clock.clearSleeps();
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(download->getData());
    QCOMPARE(upload->writeDataToDevice(target.device.get()), accepted);
    QCOMPARE(target.names().count(QStringLiteral("sblt0000")), checks);
    QCOMPARE(target.names().count(QStringLiteral("sble")), applies);
    QCOMPARE(target.names().at(1), QStringLiteral("sblb0000"));
    QCOMPARE(target.names().at(2), QStringLiteral("sblw0000"));
    QCOMPARE(target.names().at(3), QStringLiteral("sblw0064"));
    // A short pause between polls, on the device's clock.
    const int pauses = (checks - 1) + qMax(0, applies - 1);
    QCOMPARE(target.clock.sleeps(), QList<int>() << QVector<int>(pauses, VTNFirmwareSettingsPalvo::kWaitPauseMs).toList());
    // Product 32's default gain answers 3, and the source's 6 appears only if the upload was
    // applied.
    QCOMPARE(target.ask(QStringLiteral("gain")), accepted ? QStringLiteral("6") : QStringLiteral("3"));
    if (!accepted)
        QVERIFY(upload->errorString().contains(QLatin1String("Wait")));
}

void TestSettingsFile::palvoCheckRefused()
{
    FeatureSim source(32, QString(), 1);
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(source);
    QVERIFY(download->readDataFromDevice(source.device.get()));

    FeatureSim target(32, QString(), 2);
    // The check answers with an error, so the upload must stop before "sble" and pass on the
    // controller's words.
    target.controller->setAnswerOverride("sblt0000", "error: damaged");
    const std::unique_ptr<VTNFirmwareSettings> upload = featureFor(target);
    upload->setData(download->getData());
    QVERIFY(!upload->writeDataToDevice(target.device.get()));
    // What the controller found damaged is not applied.
    QVERIFY(!target.names().contains(QStringLiteral("sble")));
    QVERIFY(upload->errorString().contains(QLatin1String("damaged")));
}

// --- failures ---------------------------------------------------------------------------------

void TestSettingsFile::failedDownloadLeavesNothing_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer"); // empty: the command is never answered
    QTest::addColumn<QString>("closing");   // the session's end, when one was begun

    QTest::newRow("2.0, lost answer") << 2 << "2.0" << QByteArray("ddcycle") << QByteArray() << QString();
    QTest::newRow("2.3, lost cell mask") << 2 << "2.3" << QByteArray("fec") << QByteArray() << QString();
    QTest::newRow("2.3, lost factors") << 2 << "2.3" << QByteArray("fcolsf") << QByteArray() << QString();
    QTest::newRow("2.3, lost touch parameters") << 2 << "2.3" << QByteArray("tidlee") << QByteArray() << QString();
    QTest::newRow("2.4, refused start") << 2 << "2.4" << QByteArray("sbb") << QByteArray("error: busy") << QString();
    QTest::newRow("2.4, refused chunk") << 2 << "2.4" << QByteArray("sbg1") << QByteArray("error: busy") << "sbe";
    QTest::newRow("2.4, lost chunk") << 2 << "2.4" << QByteArray("sbg2") << QByteArray() << "sbe";
    QTest::newRow("2.4, length not a number") << 2 << "2.4" << QByteArray("sbl") << QByteArray("abc") << "sbe";
    QTest::newRow("2.4, length zero") << 2 << "2.4" << QByteArray("sbl") << QByteArray("0") << "sbe";
    QTest::newRow("2.4, length huge") << 2 << "2.4" << QByteArray("sbl") << QByteArray("2000000000") << "sbe";
    QTest::newRow("2.4, refused key") << 2 << "2.4" << QByteArray("sbk") << QByteArray("Error") << "sbe";
    // With a begin that is refused, no session starts and no closing command is expected.
    QTest::newRow("Palvo, refused start") << 32 << QString() << QByteArray("sbsb0000") << QByteArray("error")
                                          << QString();
    QTest::newRow("Palvo, refused chunk") << 32 << QString() << QByteArray("sbsr0064") << QByteArray("error")
                                          << "sbse0000";
    QTest::newRow("Palvo, size zero") << 32 << QString() << QByteArray("sbss0000") << QByteArray("0") << "sbse0000";
    // The 64-byte chunks of 10049 bytes need ceil(10049 / 64) = 158 reads, and the last offset,
    // 157 * 64 = 10048, no longer fits four digits.
    QTest::newRow("Palvo, size beyond four-digit offsets")
        << 32 << QString() << QByteArray("sbss0000") << QByteArray("10049") << "sbse0000";
    QTest::newRow("Palvo, lost version") << 32 << QString() << QByteArray("sversion") << QByteArray() << QString();
    // Sizes are the controller's answers: none of them may overflow.
    for (const QByteArray& size : {QByteArray("2147483647"), QByteArray("2147483584"), QByteArray("-2147483648"),
                                   QByteArray("99999999999"), QByteArray("-64"), QByteArray("64abc")}) {
        QTest::newRow(("2.4, length " + size).constData()) << 2 << "2.4" << QByteArray("sbl") << size << "sbe";
        QTest::newRow(("Palvo, size " + size).constData())
            << 32 << QString() << QByteArray("sbss0000") << size << "sbse0000";
    }
    QTest::newRow("2.3, lost calibration zone") << 2 << "2.3" << QByteArray("cmatrix") << QByteArray() << QString();
}

void TestSettingsFile::failedDownloadLeavesNothing()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(QString, closing);

    FeatureSim sim(product, settings);
    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    // A first download must succeed, so the later failure shows the earlier data being dropped.
    QVERIFY(feature->readDataFromDevice(sim.device.get()));
    QVERIFY(!feature->getData().isEmpty());

    // With an empty answer the command is silenced so its get fails. Otherwise the answer is
    // overridden.
    if (answer.isEmpty())
        sim.controller->setSilent(command, VTNSimController::Silence::FailingGet);
    else
        sim.controller->setAnswerOverride(command, answer);
    sim.controller->clearCommandLog();
    QVERIFY(!feature->readDataFromDevice(sim.device.get()));
    QVERIFY(feature->getData().isEmpty());
    QVERIFY(!feature->errorString().isEmpty());
    // A session that was begun is ended even when the download fails.
    if (!closing.isEmpty())
        QCOMPARE(sim.names().last(), closing);
}

void TestSettingsFile::downloadThatWouldNotLoadBack_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("fault");

    // The downloads run, but the file would be refused when loaded back: a matrix element that is
    // not finite, a key too long for the commit, or a version that cannot be read.
    QTest::newRow("calibration not a number") << 2 << "2.3" << "nan";
    QTest::newRow("calibration infinite") << 2 << "2.3" << "inf";
    QTest::newRow("settings key too long") << 2 << "2.4" << "key";
    QTest::newRow("format A version not read") << 2 << "2.x" << "version A";
    QTest::newRow("Palvo version with three parts") << 32 << QString() << "1.0.2";
    QTest::newRow("Palvo version with one part") << 32 << QString() << "1";
    QTest::newRow("Palvo version not a number") << 32 << QString() << "v1.x";
}

void TestSettingsFile::downloadThatWouldNotLoadBack()
{
    QFETCH(int, product);
    QFETCH(QString, settings);
    QFETCH(QString, fault);

    FeatureSim sim(product, settings);
    if (fault == QLatin1String("nan") || fault == QLatin1String("inf")) {
        // A normal zone first, so that a calibration exists, then the matrix is rewritten with
        // element 2 not finite.
        writeZone(sim);
        // The controller holds a matrix element that is no number.
        QByteArray block(64, '\0');
        block.replace(0, 3, "bs ");
        const float h[9] = {1.0f, 0.0f, fault == QLatin1String("nan") ? std::numeric_limits<float>::quiet_NaN()
                                                                       : std::numeric_limits<float>::infinity(),
                            0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 9; ++i)
            qToLittleEndian<float>(h[i], block.data() + 3 + 4 * i);
        const quint16 touched[8] = {100, 100, 8000, 100, 100, 4500, 8000, 4500};
        for (int i = 0; i < 8; ++i)
            qToLittleEndian<quint16>(touched[i], block.data() + 44 + 2 * i);
        QVERIFY(sim.hid()->requestBlock(QStringLiteral("cmatrix"),
                                        reinterpret_cast<const std::uint8_t*>(block.constData()), nullptr));
        sim.ask(QStringLiteral("csize"));
    } else if (fault == QLatin1String("key")) {
        // With a space and the length the commit no longer fits one block.
        sim.controller->setAnswerOverride("sbk", QByteArray(60, 'K'));
    } else if (fault == QLatin1String("version A")) {
        // The first answer picks the 112-byte record, the second one fills it.
        sim.controller->setAnswerOverride("sversion", "2.0", 1);
    } else {
        // Palvo answers its version with the fault string itself.
        sim.controller->setAnswerOverride("sversion", fault.toLatin1());
    }

    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    feature->setData(QByteArray("old"));
    QVERIFY(!feature->readDataFromDevice(sim.device.get()));
    QVERIFY(feature->getData().isEmpty());
    // All these refusals share one error prefix.
    QVERIFY2(feature->errorString().startsWith(QLatin1String("The controller's settings cannot be saved: ")),
             qPrintable(feature->errorString()));
    QTemporaryDir dir;
    // The empty result is refused by saveToFile, so a failed download cannot reach a file.
    QVERIFY(!VTNFirmwareSettings::saveToFile(feature->getData(), dir.filePath(QStringLiteral("s.vls"))));
}

void TestSettingsFile::emptySnapshotNotUploaded()
{
    QString why;
    // Empty data is refused with a reason, even without a controller.
    QVERIFY(!VTNFirmwareSettings::checkData(QByteArray(), &why));
    QVERIFY(!why.isEmpty());
    for (int product : {2, 32}) {
        FeatureSim sim(product);
        const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
        // No setData: the empty snapshot is refused before any command is sent, for both families.
        QVERIFY(!feature->writeDataToDevice(sim.device.get()));
        QVERIFY(!feature->errorString().isEmpty());
        QVERIFY(sim.controller->commandLog().isEmpty());
    }
}

void TestSettingsFile::clearRestoresDefaults()
{
    FeatureSim sim(2);
    sim.ask(QStringLiteral("gain"), QStringLiteral("7"));
    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    sim.controller->clearCommandLog();
    feature->clearDataOnDevice(sim.device.get());
    // Resetting sends only "sdefault".
    QCOMPARE(sim.names(), QStringList{"sdefault"});
    QCOMPARE(sim.controller->getFeatureCount(), 0); // not waited for
    // The simulated device's gain is back at the default of 4 rather than 7.
    QCOMPARE(sim.device->gain(), 4);
}

// --- files ------------------------------------------------------------------------------------

void TestSettingsFile::saveKeepsExistingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.vls"));
    {
        // The inner scope closes the file before it is read back.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }

    // A download that fails leaves nothing to save, and the file stays.
    FeatureSim sim(2, QStringLiteral("3.0"));
    const std::unique_ptr<VTNFirmwareSettings> feature = featureFor(sim);
    QVERIFY(!feature->readDataFromDevice(sim.device.get()));
    QString error;
    QVERIFY(!VTNFirmwareSettings::saveToFile(feature->getData(), path, &error));
    QVERIFY(!error.isEmpty());
    QByteArray read;
    QVERIFY(VTNFirmwareSettings::loadFromFile(path, &read));
    QCOMPARE(read, QByteArray("precious"));

    // A write that cannot complete leaves no file and no temporary behind.
    error.clear();
    // The "missing" directory does not exist, so the write fails. The listing then shows only the
    // original file remains.
    QVERIFY(!VTNFirmwareSettings::saveToFile("data", dir.filePath(QStringLiteral("missing/settings.vls")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"settings.vls"});

    // A good one replaces it.
    FeatureSim good(2, QStringLiteral("2.4"), 1);
    const std::unique_ptr<VTNFirmwareSettings> download = featureFor(good);
    QVERIFY(download->readDataFromDevice(good.device.get()));
    // A valid download replaces the file, and loading gives back the same bytes.
    QVERIFY(VTNFirmwareSettings::saveToFile(download->getData(), path, &error));
    QVERIFY(VTNFirmwareSettings::loadFromFile(path, &read, &error));
    QCOMPARE(read, download->getData());
}

void TestSettingsFile::loadFromFile()
{
    QTemporaryDir dir;
    // "untouched" shows that a failed load leaves the output array alone.
    QByteArray data("untouched");
    QString error;
    QVERIFY(!VTNFirmwareSettings::loadFromFile(dir.filePath(QStringLiteral("none.vls")), &data, &error));
    QVERIFY(!error.isEmpty());

    const QString empty = dir.filePath(QStringLiteral("empty.vls"));
    // The temporary QFile is destroyed at the end of the statement, leaving a zero-byte file.
    QFile(empty).open(QIODevice::WriteOnly);
    error.clear();
    QVERIFY(!VTNFirmwareSettings::loadFromFile(empty, &data, &error));
    QVERIFY(!error.isEmpty());

    const QString huge = dir.filePath(QStringLiteral("huge.vls"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing makes a file one byte over kMaxFileSize without writing its contents.
        QVERIFY(file.resize(VTNFirmwareSettings::kMaxFileSize + 1));
    }
    error.clear();
    QVERIFY(!VTNFirmwareSettings::loadFromFile(huge, &data, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(data, QByteArray("untouched"));
}

// A test main that needs no GUI application. The moc include that follows is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
