#pragma once

#include "vtndevicedfu.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The outcome of a file check or a download: a status and, for a failure,
// the message to show.
struct VTNFirmwareResult
{
    VTNDeviceDFU::UploadStatus status = VTNDeviceDFU::DownloadFailed;
    QString message;

    bool ok() const { return status == VTNDeviceDFU::Success; }
    static VTNFirmwareResult success() { return {VTNDeviceDFU::Success, QString()}; }
    static VTNFirmwareResult failure(VTNDeviceDFU::UploadStatus status, const QString& message)
    {
        return {status, message};
    }
};

// One element of a DfuSe image: bytes for one address.
struct VTNDfuSeElement
{
    quint32 address = 0;
    QByteArray data;
};

struct VTNDfuSeTarget
{
    int alternateSetting = 0;
    QString name;
    QList<VTNDfuSeElement> elements;
};

// A firmware image file, read and checked as a whole before anything is sent
// to a controller: the 16-byte DFU suffix with its CRC and, for a DfuSe file
// (suffix version 0x011A), the image prefix, the targets and their elements.
class VTNFirmwareFile
{
public:
    static constexpr int kSuffixSize = 16;
    static constexpr quint16 kAnyId = 0xFFFF;

    // The DFU file CRC: reflected IEEE 802.3 CRC-32 from 0xFFFFFFFF without
    // the final inversion.
    static quint32 crc(const char* data, qint64 length, quint32 crc = 0xFFFFFFFFu);

    // Parses `image`; on failure isValid() is false and errorString() says why.
    static VTNFirmwareFile parse(const QByteArray& image);

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    quint16 release() const { return m_release; } // bcdDevice: the firmware version
    quint16 productId() const { return m_productId; }
    quint16 vendorId() const { return m_vendorId; }
    quint16 dfuVersion() const { return m_dfuVersion; }
    bool isDfuSe() const { return m_dfuVersion == 0x011A; }
    // The file without its suffix.
    QByteArray payload() const { return m_payload; }
    QList<VTNDfuSeTarget> targets() const { return m_targets; }
    int leftoverBytes() const { return m_leftover; }
    // The bytes the file writes through alternate setting `alternateSetting`.
    qint64 bytesFor(int alternateSetting) const;

    // Whether this file may go to the loader of product `dfuProductId`
    // (the HID product ID + 1) of the maker `vendorId`, through its
    // alternate setting `alternateSetting`: a valid file for that vendor
    // and product that writes something there.
    VTNFirmwareResult checkFor(quint16 vendorId, int dfuProductId, int alternateSetting = 0) const;

    // The whole check of `image` for a controller of HID-mode product
    // `hidProductId` of the maker, before it is restarted into its loader.
    static VTNFirmwareResult check(const QByteArray& image, int hidProductId);

private:
    bool parseDfuSe();
    bool fail(const QString& message);

    QString m_error;
    QByteArray m_payload;
    quint16 m_release = 0;
    quint16 m_productId = 0;
    quint16 m_vendorId = 0;
    quint16 m_dfuVersion = 0;
    QList<VTNDfuSeTarget> m_targets;
    int m_leftover = 0;
};
