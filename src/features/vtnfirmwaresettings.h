#pragma once

#include "vtndevicehidrwprotocol.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

class VTNFirmwareSettingsPrivate;

Q_DECLARE_LOGGING_CATEGORY(lcFirmwareSettings)

// A snapshot of a controller's settings as one byte array, downloaded from
// one controller and uploaded to another of the same kind. The bytes are
// what a settings file holds: a download's getData() is written to the file
// unchanged, and a file's bytes go to setData() before an upload.
//
// Four layouts, chosen by the controller's settings version:
//   A  2.0          a 112-byte record ("VTN Orva FSet 2", zero byte, ...)
//   B  2.1 - 2.3    the same header, then the calibration, cell-mask,
//                   touch-parameter and column-factor blocks
//   C  2.4 and up   a QDataStream wrapping the controller's opaque settings
//                   blob with its length and key
//   D  Palvo 55     a QDataStream wrapping the controller's opaque blob
//
// Snapshots are untrusted input: an upload checks every length and offset
// of the snapshot before it sends anything, and refuses a short, truncated
// or inconsistent one with a reason in errorString(). A download runs the
// same checks on the snapshot it made and fails when an upload would refuse
// it: a saved file always loads back.
//
// Construction never talks to the controller (the feature factory probes
// variants with throw-away objects).
class VTNFirmwareSettings : public VTNDeviceHIDRWProtocol
{
    Q_OBJECT

public:
    enum Format { UnknownFormat, FormatA, FormatB, FormatC, FormatD };
    Q_ENUM(Format)

    ~VTNFirmwareSettings() override;

    // "sdefault" without waiting: the controller's factory settings.
    void clearDataOnDevice(VTNDeviceHID* device) override;

    QByteArray getData() const;
    void setData(const QByteArray& data);

    // Why the last download or upload failed; empty after a success.
    QString errorString() const;

    // The layout a snapshot claims to have, from its first bytes only (it
    // says nothing about whether the rest is sound).
    static Format formatOf(const QByteArray& data);
    // Whether an upload would take the snapshot as far as the bytes alone
    // tell (the controller's product, sensor and version are checked on
    // upload); false with the reason otherwise. Downloads pass it too.
    static bool checkData(const QByteArray& data, QString* error = nullptr);

    // Writes a snapshot through a temporary file that replaces `path` only
    // when everything was written: an existing file survives a failed
    // write. An empty snapshot is refused (a failed download must not
    // leave an empty file behind).
    static bool saveToFile(const QByteArray& data, const QString& path, QString* error = nullptr);
    // Reads a whole settings file; files larger than any snapshot are refused.
    static bool loadFromFile(const QString& path, QByteArray* data, QString* error = nullptr);

    // The largest settings file read.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

protected:
    VTNFirmwareSettings(VTNFirmwareSettingsPrivate* dd, VTNDeviceHID* device, QObject* parent);

    VTNFirmwareSettingsPrivate* d();
    const VTNFirmwareSettingsPrivate* d() const;
};

// ORVA products and the older PALVO products (product IDs 2 to 14):
// formats A, B and C.
class VTNFirmwareSettingsKesto : public VTNFirmwareSettings
{
    Q_OBJECT

public:
    explicit VTNFirmwareSettingsKesto(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);

    // Downloads into the snapshot. On failure the snapshot is empty and
    // errorString() says why.
    bool readDataFromDevice(VTNDeviceHID* device) override;
    // Uploads the snapshot; false when it is empty, malformed or not meant
    // for this controller (nothing but "sversion" is sent then).
    bool writeDataToDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;
};

// The newer Palvo 55 (product ID 32): format D.
class VTNFirmwareSettingsPalvo : public VTNFirmwareSettings
{
    Q_OBJECT

public:
    explicit VTNFirmwareSettingsPalvo(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);

    bool readDataFromDevice(VTNDeviceHID* device) override;
    // The controller checks and applies the blob after the transfer,
    // answering "Wait" meanwhile; it is asked at most kMaxWaitPolls times a
    // phase, kWaitPauseMs apart, before the upload is given up.
    bool writeDataToDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;

    static constexpr int kMaxWaitPolls = 200;
    static constexpr int kWaitPauseMs = 25;
};
