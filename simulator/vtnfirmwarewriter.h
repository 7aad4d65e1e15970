#pragma once

#include <QByteArray>
#include <QList>

// Writes firmware files for the simulated controllers (tests and the
// command line's "make-test-firmware"): a payload with a valid DFU suffix
// (CRC computed as the format demands) and DfuSe images built from targets
// and elements. Everything is synthetic; damage is applied by the tests.
namespace VTNFirmwareWriter {

struct Element
{
    quint32 address;
    QByteArray data;
};

struct Target
{
    int alternateSetting = 0;
    QList<Element> elements;
};

// `payload` followed by the 16-byte suffix.
QByteArray withSuffix(const QByteArray& payload, quint16 release, quint16 productId, quint16 vendorId,
                      quint16 dfuVersion = 0x0110);
// Recomputes the CRC of a file whose suffix was edited.
QByteArray fixCrc(QByteArray file);
// A DfuSe image (prefix, targets, elements) without suffix.
QByteArray dfuseImage(const QList<Target>& targets);
// A simulated firmware of `size` bytes: the simulator's header with
// `release`, then a pattern.
QByteArray firmware(quint16 release, int size);
// A whole file the simulated loader of `productId` (the HID product) takes:
// a plain DFU file, or a DfuSe file with one element at the flash base.
QByteArray simulatedFirmwareFile(quint16 release, quint16 productId, bool dfuse, int size = 16 * 1024);

} // namespace VTNFirmwareWriter
