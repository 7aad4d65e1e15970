// The firmware file checks and the loader's memory layout: everything that is
// decided before a single byte goes to a controller.
#include "dfu/vtndfuprotocol.h"
#include "dfu/vtnfirmwarefile.h"
#include "vtnfirmwarewriter.h"
#include "vtnproducts.h"

#include <QtEndian>
#include <QtTest>

using namespace VTNFirmwareWriter;

namespace {

// Flash start address for every element in this file's images; the memory layout rows below place
// internal flash at the same address.
constexpr quint32 kBase = 0x08000000;

quint16 vendor()
{
    return VTNProducts::vendorId();
}

// Wraps a DfuSe image in a DFU suffix with release 0x0140 and the vendor from VTNProducts. Product
// is 2 unless given. In these tests the last argument, 0x011A, is passed only for DfuSe images.
QByteArray dfuseFile(const QList<Target>& targets, quint16 product = 2)
{
    return withSuffix(dfuseImage(targets), 0x0140, product, vendor(), 0x011A);
}

// Overwrites a little-endian field of a built image.
void put32(QByteArray& b, int offset, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// A valid single-target DfuSe file: target 0 holds one element of `size` firmware bytes at kBase.
QByteArray oneElement(int size = 100)
{
    return dfuseFile({{0, {{kBase, firmware(0x0140, size)}}}});
}

} // namespace

class TestFirmwareFile : public QObject
{
    Q_OBJECT

private slots:
    void crcIsTheDfuFileCrc()
    {
        // The reflected IEEE CRC-32 of "123456789" is 0xCBF43926 after the
        // final inversion, which the DFU file CRC leaves out.
        QCOMPARE(VTNFirmwareFile::crc("123456789", 9), quint32(~0xCBF43926u));
    }

    void validPlainFile()
    {
        // A plain DFU file has no DfuSe prefix. Everything before the suffix is the payload, and
        // the suffix supplies release, product and vendor.
        const QByteArray payload = firmware(0x0141, 5000);
        const VTNFirmwareFile f = VTNFirmwareFile::parse(withSuffix(payload, 0x0141, 2, vendor()));
        QVERIFY2(f.isValid(), qPrintable(f.errorString()));
        QCOMPARE(f.payload(), payload);
        QCOMPARE(f.release(), quint16(0x0141));
        QCOMPARE(f.productId(), quint16(2));
        QVERIFY(!f.isDfuSe());
        QVERIFY(f.checkFor(vendor(), 3).ok());
        // The one-call check takes the HID-mode product.
        QVERIFY(VTNFirmwareFile::check(withSuffix(payload, 0x0141, 2, vendor()), 2).ok());
        // Product 4 differs from the file's product 2, so the parse succeeds and only the product
        // comparison fails.
        QCOMPARE(VTNFirmwareFile::check(withSuffix(payload, 0x0141, 2, vendor()), 4).status,
                 VTNDeviceDFU::ProductMismatch);
    }

    void damagedSuffix_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // Reference file for the rows below; each row damages one field of a copy. The DFU suffix
        // is the last 16 bytes: the CRC takes the final four, the length byte sits at size - 5,
        // and the three signature bytes sit at size - 8 to size - 6.
        const QByteArray good = withSuffix(firmware(0x0141, 64), 0x0141, 2, vendor());
        QTest::newRow("empty") << QByteArray() << "The firmware file is empty";
        // The last 15 bytes are one short of a whole suffix, so parsing stops before reading any
        // field.
        QTest::newRow("15 bytes") << good.right(15) << "File too short for DFU suffix";
        QByteArray badSignature = good;
        // size - 7 is the middle signature byte. The copy goes through fixCrc, and the row expects
        // the signature message, not the CRC message.
        badSignature[badSignature.size() - 7] = 'X';
        QTest::newRow("signature") << fixCrc(badSignature) << "Invalid DFU suffix signature";
        QByteArray badCrc = good;
        // Byte 3 lies in the firmware, not the suffix, so only the CRC over the file can notice
        // the flipped bit.
        badCrc[3] = char(badCrc[3] ^ 0x01);
        QTest::newRow("one bit of the firmware flipped") << badCrc << "DFU suffix CRC does not match";
        QByteArray shortSuffix = good;
        shortSuffix[shortSuffix.size() - 5] = char(15);
        QTest::newRow("suffix length 15") << fixCrc(shortSuffix) << "Unsupported DFU suffix length 15";
        // With an empty payload the file is only the 16 suffix bytes, so a declared length of 200
        // is larger than the whole file.
        QByteArray longSuffix = withSuffix(QByteArray(), 0x0141, 2, vendor());
        longSuffix[longSuffix.size() - 5] = char(200);
        QTest::newRow("suffix longer than the file") << fixCrc(longSuffix) << "Invalid DFU suffix length 200";
        // The same 16-byte file with an intact suffix passes every suffix check and is refused
        // only because zero payload bytes remain.
        QTest::newRow("suffix only") << withSuffix(QByteArray(), 0x0141, 2, vendor())
                                     << "The firmware file holds no firmware";
    }

    void damagedSuffix()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        const VTNFirmwareFile f = VTNFirmwareFile::parse(file);
        QVERIFY(!f.isValid());
        QCOMPARE(f.errorString(), message);
        // Each parse error is expected to reach checkFor unchanged: status DownloadFailed and the
        // same text as errorString.
        const VTNFirmwareResult r = f.checkFor(vendor(), 3);
        QCOMPARE(r.status, VTNDeviceDFU::DownloadFailed);
        QCOMPARE(r.message, message);
    }

    void vendorAndProduct_data()
    {
        QTest::addColumn<int>("fileVendor");
        QTest::addColumn<int>("fileProduct");
        QTest::addColumn<int>("loaderProduct");
        QTest::addColumn<int>("status");
        // 0xFFFF in the suffix's vendor and product fields is accepted by this row for any vendor
        // and loader product.
        QTest::newRow("any vendor, any product") << 0xFFFF << 0xFFFF << 3 << int(VTNDeviceDFU::Success);
        // A file for HID product 2 is accepted by loader product 3 and refused by loader 5.
        QTest::newRow("product 2 on loader 3") << int(vendor()) << 2 << 3 << int(VTNDeviceDFU::Success);
        QTest::newRow("product 2 on loader 5") << int(vendor()) << 2 << 5 << int(VTNDeviceDFU::ProductMismatch);
        QTest::newRow("other vendor") << 0x1234 << 2 << 3 << int(VTNDeviceDFU::VendorMismatch);
    }

    void vendorAndProduct()
    {
        QFETCH(int, fileVendor);
        QFETCH(int, fileProduct);
        QFETCH(int, loaderProduct);
        QFETCH(int, status);
        const VTNFirmwareFile f = VTNFirmwareFile::parse(
            withSuffix(firmware(1, 32), 1, quint16(fileProduct), quint16(fileVendor)));
        const VTNFirmwareResult r = f.checkFor(vendor(), loaderProduct);
        QCOMPARE(int(r.status), status);
        // A refusal always carries a message and a success never does.
        QCOMPARE(r.message.isEmpty(), status == int(VTNDeviceDFU::Success));
    }

    void validDfuSeFile()
    {
        const QByteArray a = firmware(0x0140, 3000);
        const QByteArray b(10, 'b');
        const VTNFirmwareFile f = VTNFirmwareFile::parse(
            dfuseFile({{0, {{kBase, a}, {kBase + 0x4000, b}}}, {1, {{0x1FFFF800, QByteArray(16, 'o')}}}}));
        QVERIFY2(f.isValid(), qPrintable(f.errorString()));
        QVERIFY(f.isDfuSe());
        QCOMPARE(f.targets().size(), 2);
        QCOMPARE(f.targets()[0].elements.size(), 2);
        QCOMPARE(f.targets()[0].elements[1].address, kBase + 0x4000);
        QCOMPARE(f.targets()[0].elements[1].data, b);
        QCOMPARE(f.bytesFor(0), qint64(3010));
        QCOMPARE(f.bytesFor(1), qint64(16));
        // leftoverBytes counts bytes after the last target; this image ends exactly there.
        QCOMPARE(f.leftoverBytes(), 0);
    }

    void damagedDfuSe_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("message");
        // The offsets below follow this DfuSe layout. An 11-byte image prefix holds the revision
        // at 5 and the target count at 10. A 274-byte target prefix starts at 11, with the target
        // size at 11 + 266 and the element count at 11 + 270. Each element then has an 8-byte
        // address and size header. With 100 firmware bytes the element takes 108 bytes and the
        // image 393.
        const QByteArray good = dfuseImage({{0, {{kBase, firmware(1, 100)}}}});
        // 292 is one byte below 11 + 274 + 8 = 293, the smallest image that holds one element
        // header.
        QTest::newRow("292 bytes") << good.left(292) << "File too small for a DfuSe file";
        QByteArray signature = good;
        signature[0] = 'X';
        QTest::newRow("image signature") << signature << "No valid DfuSe signature";
        QByteArray revision = good;
        revision[5] = char(2);
        QTest::newRow("revision") << revision << "DFU format revision 2 not supported";
        QByteArray target = good;
        target[11] = 'X';
        QTest::newRow("target signature") << target << "No valid target signature";
        QByteArray twoTargets = good;
        twoTargets[10] = char(2);
        // With a count of 2, the first target uses up every remaining byte, so the second 274-byte
        // target prefix finds 0 bytes left.
        QTest::newRow("missing second target") << twoTargets << "Corrupt DfuSe file: Cannot read 274 bytes from 0 bytes";
        QByteArray elementSize = good;
        // 11 + 274 + 4 is the size field of the first element; 1000 bytes exceed the 100 that
        // follow it.
        put32(elementSize, 11 + 274 + 4, 1000);
        QTest::newRow("element larger than the file") << elementSize << "File too small for element size";
        QByteArray hugeElement = good;
        // The expected text is the same as for 1000, so the size check is expected to hold for
        // sizes close to 2^32 as well.
        put32(hugeElement, 11 + 274 + 4, 0xFFFFFFF0u);
        QTest::newRow("element size near 4 GiB") << hugeElement << "File too small for element size";
        QByteArray targetSize = good;
        // The declared target size is compared with the 108 bytes its element occupies, header
        // included.
        put32(targetSize, 11 + 266, 50);
        QTest::newRow("target size below its elements")
            << targetSize << "Target 0 declares 50 bytes, but its elements hold 108";
        QByteArray targetTooLarge = good;
        put32(targetTooLarge, 11 + 266, 0x7FFFFFFF);
        QTest::newRow("target size beyond the file")
            << targetTooLarge << "Target 0 declares 2147483647 bytes, but only 108 follow";
        const QByteArray empty = dfuseImage({{0, {{kBase, firmware(1, 100)}, {kBase + 200, QByteArray()}}}});
        QTest::newRow("zero-size element") << empty << "Element 1 of image 0 is empty";
        QByteArray elements = good;
        // Two elements are declared but only one is present, so the second 8-byte header cannot be
        // read.
        put32(elements, 11 + 270, 2);
        QTest::newRow("one element missing") << elements << "Corrupt DfuSe file: Cannot read 8 bytes from 0 bytes";
        // 0xFFFFFFF0 + 32 exceeds 2^32, so the element's last address would wrap around to the
        // bottom.
        const QByteArray wrap = dfuseImage({{0, {{0xFFFFFFF0u, QByteArray(32, 'x')}}}});
        QTest::newRow("element past 4 GiB") << wrap << "Element 0 of image 0 runs past the end of the address space";
    }

    void damagedDfuSe()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, message);
        const VTNFirmwareFile f = VTNFirmwareFile::parse(withSuffix(payload, 1, 2, vendor(), 0x011A));
        QVERIFY(!f.isValid());
        QCOMPARE(f.errorString(), message);
        // A failed parse keeps no targets, not even those read before the error.
        QVERIFY(f.targets().isEmpty());
    }

    void dfuSeWithoutElementsLeavesEightBytes()
    {
        // 293 bytes: image prefix, one target prefix without elements, 8 more.
        QByteArray payload = dfuseImage({{0, {}}});
        // 293 bytes is the smallest size that passes the DfuSe size check (see the 292-byte row).
        // The element-less image is 11 + 274 = 285 bytes, so eight zero bytes pad it up and are
        // then counted as leftover.
        payload.append(QByteArray(8, '\0'));
        QCOMPARE(payload.size(), 293);
        const VTNFirmwareFile f = VTNFirmwareFile::parse(withSuffix(payload, 1, 2, vendor(), 0x011A));
        QVERIFY2(f.isValid(), qPrintable(f.errorString()));
        QCOMPARE(f.leftoverBytes(), 8);
        // ... but it writes nothing, so no controller is restarted for it.
        const VTNFirmwareResult r = f.checkFor(vendor(), 3);
        QCOMPARE(r.status, VTNDeviceDFU::DownloadFailed);
        QVERIFY(r.message.contains(QLatin1String("nothing")));
    }

    void nothingForTheLoadersSetting()
    {
        // The only target is alternate setting 1, and checkFor's third argument names the setting.
        // Setting 0 finds nothing to write, while setting 1 succeeds.
        const VTNFirmwareFile f = VTNFirmwareFile::parse(dfuseFile({{1, {{kBase, firmware(1, 64)}}}}));
        QVERIFY(f.isValid());
        QVERIFY(!f.checkFor(vendor(), 3, 0).ok());
        QVERIFY(f.checkFor(vendor(), 3, 1).ok());
        // The two-argument form accepts a file whose only target is 0.
        QVERIFY(VTNFirmwareFile::parse(oneElement()).checkFor(vendor(), 3).ok());
    }

    void memoryLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("segments"); // start end page flags; ...
        // A descriptor reads "@name/0xaddress/count*size unit type", and groups repeat after
        // another "/0xaddress". Here 4 pages of 16 K cover 0x08000000 to 0x0800FFFF, and one 64 K
        // page follows up to 0x0801FFFF. Then 7 pages of 128 K (0xE0000 bytes) end at 0x080FFFFF.
        // Type letter g gives flags 7, a gives 1 and e gives 5.
        QTest::newRow("three sectors")
            << "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"
            << "08000000 0800ffff 16384 7;08010000 0801ffff 65536 7;08020000 080fffff 131072 7";
        QTest::newRow("simulated loader") << "@Internal Flash  /0x08000000/64*02Kg"
                                          << "08000000 0801ffff 2048 7";
        QTest::newRow("two groups, read only and bytes")
            << "@Option Bytes  /0x1FFFF800/01*016Ba/0x20000000/2*8Ke"
            << "1ffff800 1ffff80f 16 1;20000000 20003fff 8192 5";
        // "1g" has no unit letter, so g is the type and each page is one byte: 4 pages end at 0x3.
        QTest::newRow("type letter as multiplier") << "@Flash /0x0/4*1g" << "00000000 00000003 1 7";
        // A space in the unit position means plain bytes: 4 bytes from 0xFFFF0000.
        QTest::newRow("device feature") << "@Device Feature/0xFFFF0000/01*004 e" << "ffff0000 ffff0003 4 5";
    }

    void memoryLayout()
    {
        QFETCH(QString, name);
        QFETCH(QString, segments);
        VTNDfu::MemoryLayout layout;
        QString error;
        QVERIFY2(VTNDfu::MemoryLayout::parse(name, &layout, &error), qPrintable(error));
        QStringList got;
        // Segments are printed as hex start, hex end, decimal page size and flags, joined with
        // ';', to match the expected strings.
        for (const auto& s : layout.segments)
            got << QStringLiteral("%1 %2 %3 %4")
                       .arg(s.start, 8, 16, QLatin1Char('0'))
                       .arg(s.end, 8, 16, QLatin1Char('0'))
                       .arg(s.pageSize)
                       .arg(s.flags);
        QCOMPARE(got.join(QLatin1Char(';')), segments);
    }

    void badMemoryLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("no at-sign") << "Internal Flash  /0x08000000/64*02Kg";
        QTest::newRow("no address") << "@Internal Flash";
        QTest::newRow("no segments") << "@Internal Flash  /0x08000000";
        // 4096 pages of 1 M make 4 GiB, which cannot fit above 0x08000000 in a 32-bit address
        // space.
        QTest::newRow("count times size past 4 GiB") << "@Flash /0x08000000/4096*1Mg";
        // The count does not fit any integer type, so reading it must fail rather than wrap.
        QTest::newRow("huge count") << "@Flash /0x0/99999999999999999999*1Kg";
        // The type is a single letter; "Kgg" leaves one letter too many, and "1K" in the next row
        // leaves none.
        QTest::newRow("long type") << "@Flash /0x0/4*1Kgg";
        QTest::newRow("no type") << "@Flash /0x0/4*1K";
        QTest::newRow("zero count") << "@Flash /0x0/0*1Kg";
        // A 300-character name is refused as too long.
        QTest::newRow("name too long") << "@" + QString(300, QLatin1Char('x')) + "/0x0/1*1Kg";
    }

    void badMemoryLayout()
    {
        QFETCH(QString, name);
        VTNDfu::MemoryLayout layout;
        QString error;
        QVERIFY(!VTNDfu::MemoryLayout::parse(name, &layout, &error));
        // Every refusal comes with an error text.
        QVERIFY(!error.isEmpty());
    }

    void statusTexts()
    {
        VTNDfu::StatusReply r;
        r.state = 5;
        r.status = 0;
        // State 5 and status 0 are named as in the DFU standard. State 11 and status 16 lie past
        // the defined values and are shown as "unknown state" and "INVALID".
        QCOMPARE(VTNDfu::statusLine(r), QStringLiteral("state(5) = dfuDNLOAD-IDLE, status(0) = No error condition is present"));
        r.state = 11;
        r.status = 16;
        QCOMPARE(VTNDfu::statusLine(r), QStringLiteral("state(11) = unknown state, status(16) = INVALID"));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareFile)
#include "tst_firmwarefile.moc"
