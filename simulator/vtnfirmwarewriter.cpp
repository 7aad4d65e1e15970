/*
 * Builds DFU firmware files for the simulated loader. withSuffix appends the 16-byte DFU suffix
 * with a zero CRC and lets fixCrc fill it in. dfuseImage lays out the DfuSe prefix, target and
 * element records. firmware makes a payload starting with the loader's header, and
 * simulatedFirmwareFile combines these into a plain or DfuSe file.
 */
#include "vtnfirmwarewriter.h"

#include "dfu/vtnfirmwarefile.h"
#include "vtnproducts.h"
#include "vtnsimdfuloader.h"

#include <QtEndian>

namespace VTNFirmwareWriter {

namespace {
void append32(QByteArray& b, quint32 v)
{
    char bytes[4];
    qToLittleEndian<quint32>(v, bytes);
    b.append(bytes, 4);
}
void append16(QByteArray& b, quint16 v)
{
    char bytes[2];
    qToLittleEndian<quint16>(v, bytes);
    b.append(bytes, 2);
}
} // namespace

QByteArray fixCrc(QByteArray file)
{
    // The CRC covers every byte except the last four and is stored little-endian in those four, so
    // the file must already end with its CRC field.
    const quint32 crc = VTNFirmwareFile::crc(file.constData(), file.size() - 4);
    qToLittleEndian<quint32>(crc, file.data() + file.size() - 4);
    return file;
}

QByteArray withSuffix(const QByteArray& payload, quint16 release, quint16 productId, quint16 vendorId,
                      quint16 dfuVersion)
{
    QByteArray file = payload;
    append16(file, release);
    append16(file, productId);
    append16(file, vendorId);
    append16(file, dfuVersion);
    // The suffix is four 16-bit fields, a 3-byte signature, the length byte 16 and a 4-byte CRC: 8
    // + 3 + 1 + 4 = 16 bytes.
    file.append("UFD", 3);
    file.append(char(16));
    append32(file, 0);
    return fixCrc(file);
}

QByteArray dfuseImage(const QList<Target>& targets)
{
    QByteArray body;
    for (const Target& t : targets) {
        QByteArray elements;
        for (const Element& e : t.elements) {
            append32(elements, e.address);
            append32(elements, quint32(e.data.size()));
            elements.append(e.data);
        }
        // Each target record is 274 bytes of header (6 + 1 + 4 + 255 + 4 + 4) followed by its
        // elements, each an 8-byte address/size pair plus its data.
        body.append("Target", 6);
        body.append(char(t.alternateSetting));
        append32(body, 1);
        QByteArray name("Internal Flash");
        name.resize(255);
        body.append(name);
        append32(body, quint32(elements.size()));
        append32(body, quint32(t.elements.size()));
        body.append(elements);
    }
    QByteArray image("DfuSe", 5);
    image.append(char(1));
    // 11 is the prefix's own size (5 + 1 + 4 + 1). One target holding a 16 KiB element gives 11 +
    // 274 + 8 + 16384 = 16677.
    append32(image, quint32(11 + body.size()));
    image.append(char(targets.size()));
    image.append(body);
    return image;
}

QByteArray firmware(quint16 release, int size)
{
    QByteArray data = VTNSimDfuLoader::firmwareHeader(release);
    data.reserve(size);
    // The pattern depends on the absolute index; for example, i = 300 gives (2100 + 1) & 0xFF =
    // 53. left() trims the result when the header alone is longer than size.
    for (int i = data.size(); i < size; ++i)
        data.append(char((i * 7 + i / 251) & 0xFF));
    return data.left(size);
}

QByteArray simulatedFirmwareFile(quint16 release, quint16 productId, bool dfuse, int size)
{
    const quint32 kFlashBase = VTNSimDfuLoaderConfig().flashBase;
    const QByteArray data = firmware(release, size);
    if (!dfuse)
        return withSuffix(data, release, productId, VTNProducts::vendorId());
    return withSuffix(dfuseImage({{0, {{kFlashBase, data}}}}), release, productId, VTNProducts::vendorId(), 0x011A);
}

} // namespace VTNFirmwareWriter
