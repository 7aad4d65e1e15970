// Identity of a device: the product table, title-casing, version texts and
// which HID interfaces are the maker's configuration collection.

#include "vtndevicedfu.h"
#include "vtndevicedfu_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtnfakelink.h"
#include "vtnproducts.h"

#include <QtTest>

// Builds devices for each product ID and checks the product table, name title-casing, version
// texts and which HID interfaces are accepted.
class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    void productTable_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("productSTR");
        QTest::addColumn<int>("family");
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QSize>("reportSize");

        // Each row gives the product ID, name, family, frame size in cells and the HID report
        // frame size.
        QTest::newRow("2") << 2 << "Orva Kesto" << 0 << QSize(168, 96) << QSize(8200, 4650);
        QTest::newRow("4") << 4 << "Orva Lumo" << 0 << QSize(84, 48) << QSize(4000, 2250);
        QTest::newRow("6") << 6 << "Palvo 42" << 0 << QSize(134, 76) << QSize(6600, 3750);
        QTest::newRow("8") << 8 << "Palvo 55" << 0 << QSize(174, 98) << QSize(8600, 4850);
        QTest::newRow("10") << 10 << "Palvo 70" << 0 << QSize(236, 134) << QSize(11650, 6600);
        QTest::newRow("12") << 12 << "Orva Twintap" << 0 << QSize(56, 32) << QSize(2600, 1450);
        QTest::newRow("14") << 14 << "Orva Kesto (tirnavel)" << 0 << QSize(168, 96) << QSize(8200, 4650);
        // Same frame as product 8 but family 1 and a report 50 units wider.
        QTest::newRow("32") << 32 << "Palvo 55" << 1 << QSize(174, 98) << QSize(8650, 4850);
        // Loader IDs name the product but carry no frame geometry.
        QTest::newRow("33") << 33 << "Palvo 55" << 1 << QSize(0, 0) << QSize();
        QTest::newRow("3") << 3 << "Orva Kesto" << 0 << QSize(0, 0) << QSize();
        QTest::newRow("unknown 16") << 16 << "" << 0 << QSize(0, 0) << QSize();
        // The frame constructor maps 0xF002..0xF00E like 2..14.
        QTest::newRow("0xF004") << 0xF004 << "" << 0 << QSize(84, 48) << QSize(4000, 2250);
    }

    void productTable()
    {
        QFETCH(int, productId);
        QFETCH(QString, productSTR);
        QFETCH(int, family);
        QFETCH(QSize, frameSize);
        QFETCH(QSize, reportSize);

        auto link = std::make_shared<VTNFakeLink>();
        const auto device = makeFakeDevice(link, productId);
        QCOMPARE(device->productSTR(), productSTR);
        QCOMPARE(int(device->family()), family);
        QCOMPARE(device->productID(), productId);
        // product() is a one-character string whose character code is the product ID.
        QCOMPARE(device->product(), QString(QChar(productId)));
        const VTNDeviceHIDPrivate* d = device->d_func();
        QCOMPARE(d->frameSize, frameSize);
        QCOMPARE(d->HIDReportFrameSize, reportSize);
        // One cell per frame position, for example 168 × 96 = 16128; loader and unknown IDs give
        // 0.
        QCOMPARE(int(d->cellCount), frameSize.width() * frameSize.height());
    }

    void productModes_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<bool>("hid");
        QTest::addColumn<bool>("dfu");
        QTest::newRow("2") << 2 << true << false;
        // The rows show 2 and 32 as HID products and 3 and 33 as loader products.
        QTest::newRow("3") << 3 << false << true;
        QTest::newRow("32") << 32 << true << false;
        QTest::newRow("33") << 33 << false << true;
        QTest::newRow("0") << 0 << false << false;
        QTest::newRow("1") << 1 << false << false;
        QTest::newRow("16") << 16 << false << false;
        QTest::newRow("34") << 34 << false << false;
        // The frame constructor's 0xF0xx range is neither a HID nor a loader product.
        QTest::newRow("0xF002") << 0xF002 << false << false;
    }

    void productModes()
    {
        QFETCH(int, productId);
        QFETCH(bool, hid);
        QFETCH(bool, dfu);
        QCOMPARE(VTNProducts::isHidProduct(productId), hid);
        QCOMPARE(VTNProducts::isDfuProduct(productId), dfu);
    }

    void titleCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper") << "ORVA KESTO" << "Orva Kesto";
        // Only the first letter of each blank-separated word is upper case, so "(Tirnavel)"
        // becomes "(tirnavel)" because its first character is the bracket.
        QTest::newRow("bracket") << "Orva Kesto (Tirnavel)" << "Orva Kesto (tirnavel)";
        // A run of blanks collapses to one.
        QTest::newRow("double blank") << "PALVO  70" << "Palvo 70";
        QTest::newRow("empty") << "" << "";
    }

    void titleCase()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(VTNProducts::titleCase(name), expected);
    }

    void versions_data()
    {
        QTest::addColumn<quint16>("release");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("versionf");
        // 0x0119 gives major 1 and minor 0x19 = 25, written "1.025". versionf() adds 0.0003,
        // giving 1.0253.
        QTest::newRow("0x0119") << quint16(0x0119) << "1.025" << 1.0253f;
        QTest::newRow("0x0104") << quint16(0x0104) << "1.004" << 1.0043f;
        QTest::newRow("0x0200") << quint16(0x0200) << "2.000" << 2.0003f;
        // Release 0 still gets the offset: 0.0003.
        QTest::newRow("0x0000") << quint16(0x0000) << "0.000" << 0.0003f;
    }

    void versions()
    {
        QFETCH(quint16, release);
        QFETCH(QString, text);
        QFETCH(float, versionf);
        QCOMPARE(VTNDeviceOpener::versionText(release), text);
        auto link = std::make_shared<VTNFakeLink>();
        const auto device = makeFakeDevice(link, 2, release);
        QCOMPARE(device->version(), text);
        QCOMPARE(device->versionf(), versionf);
    }

    void versionfOfText()
    {
        // "1.25" (as a settings file or a loader may report it) is 1.2503:
        // at the threshold of new firmware.
        const auto device = VTNDeviceOpener::createDfu(QStringLiteral("usb:1"), QStringLiteral("x"), 3, 0);
        device->d_func()->version = QStringLiteral("1.25");
        // The text is parsed as a decimal, so "1.25" gives 1.25 + 0.0003 and not 1.025.
        QCOMPARE(device->versionf(), 1.2503f);
        QVERIFY(device->versionf() >= 1.25f);
    }

    void identityDefaults()
    {
        // What a device reports before the manager fills it in.
        struct Bare : VTNDevicePrivate {};
        Bare bare;
        QCOMPARE(bare.serialNumber, QStringLiteral("0"));
        QCOMPARE(bare.version, QStringLiteral("0.0"));
        QCOMPARE(bare.path, QString());
        QCOMPARE(bare.productID, 0);
        QVERIFY(!bare.valid);
        QVERIFY(!bare.handle);
    }

    void hidAndDfuObjects()
    {
        auto link = std::make_shared<VTNFakeLink>();
        VTNHidInterfaceInfo info;
        info.path = QStringLiteral("/DEV/HidRaw3");
        info.productId = 8;
        info.releaseNumber = 0x0119;
        info.serialNumber = QStringLiteral("0820ABCDEF01");
        const auto hid = VTNDeviceOpener::createHid(info, makeFakeConnection(link));
        QCOMPARE(hid->mode(), VTNDevice::Hid);
        // Paths are stored lower-cased.
        QCOMPARE(hid->path(), QStringLiteral("/dev/hidraw3"));
        QCOMPARE(hid->serialNumber(), QStringLiteral("0820ABCDEF01"));
        // A freshly opened HID object is not valid until it has been validated, but it already
        // holds an open handle.
        QVERIFY(!hid->isValid());
        QVERIFY(hid->d_func()->handle);

        const auto dfu = VTNDeviceOpener::createDfu(QStringLiteral("USB:1-2"), QStringLiteral("0820ABCDEF01"), 9, 0x0119);
        QCOMPARE(dfu->mode(), VTNDevice::Dfu);
        QCOMPARE(dfu->path(), QStringLiteral("usb:1-2"));
        // Loader ID 9 takes the name of HID product 8.
        QCOMPARE(dfu->productSTR(), QStringLiteral("Palvo 55"));
        QCOMPARE(dfu->family(), VTNDevice::Kesto);
        QVERIFY(!dfu->d_func()->handle);
        // The loader validates with no handle and no reports.
        QVERIFY(dfu->d_func()->validate()); // the loader is always usable
    }

    void acceptedInterfaces_data()
    {
        QTest::addColumn<quint16>("vendor");
        QTest::addColumn<quint16>("product");
        QTest::addColumn<quint16>("usagePage");
        QTest::addColumn<quint16>("usage");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("accepted");

        const quint16 maker = VTNProducts::vendorId();
        // Accepted only with the maker's vendor ID, usage page 0x0D, usage 0, a HID product ID and
        // a non-empty serial. Each later row changes one of these.
        QTest::newRow("configuration collection") << maker << quint16(2) << quint16(0x0D) << quint16(0) << "0220A" << true;
        QTest::newRow("palvo") << maker << quint16(32) << quint16(0x0D) << quint16(0) << "2001A" << true;
        QTest::newRow("touch screen collection") << maker << quint16(2) << quint16(0x0D) << quint16(4) << "0220A" << false;
        QTest::newRow("other usage page") << maker << quint16(2) << quint16(0x01) << quint16(0) << "0220A" << false;
        // ID 3 is a loader ID, so it is refused when seen as a HID interface.
        QTest::newRow("loader id over HID") << maker << quint16(3) << quint16(0x0D) << quint16(0) << "0220A" << false;
        QTest::newRow("other vendor") << quint16(maker + 1) << quint16(2) << quint16(0x0D) << quint16(0) << "0220A" << false;
        QTest::newRow("no serial") << maker << quint16(2) << quint16(0x0D) << quint16(0) << "" << false;
    }

    void acceptedInterfaces()
    {
        QFETCH(quint16, vendor);
        QFETCH(quint16, product);
        QFETCH(quint16, usagePage);
        QFETCH(quint16, usage);
        QFETCH(QString, serial);
        QFETCH(bool, accepted);
        VTNHidInterfaceInfo info;
        info.vendorId = vendor;
        info.productId = product;
        info.usagePage = usagePage;
        info.usage = usage;
        info.serialNumber = serial;
        QCOMPARE(VTNDeviceOpener::acceptsHidInterface(info), accepted);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_deviceidentity.moc"
