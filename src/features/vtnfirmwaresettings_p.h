#pragma once

#include "vtndevicehidrwprotocol_p.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class VTNDeviceHIDPrivate;

// The snapshot of a settings file and the reason of the last failure.
// pullFromDevice() and pushToDevice() are the download and upload of the
// variant; the public objects check the device before calling them.
class VTNFirmwareSettingsPrivate : public VTNDeviceHIDRWProtocolPrivate
{
public:
    // Layout of the "VTN Orva FSet 2" records.
    static constexpr int kMagicSize = 16;
    static constexpr int kRecordASize = 112;
    static constexpr int kCalibrationOffset = 68;
    static constexpr int kCalibrationSize = 5240;
    static constexpr int kCellsOffset = kCalibrationOffset + kCalibrationSize; // 5308: W, H, mask
    static constexpr int kTouchParamSize = 80;
    static constexpr int kRecordBFixedSize = 5409; // plus W x H plus C
    static constexpr int kRecordBTrailerSize = 17;
    // Blob transfers move 64-byte chunks.
    static constexpr int kChunkSize = 64;
    // The largest blob taken from a controller or a file.
    static constexpr int kMaxBlobSize = 1024 * 1024;
    // Palvo chunk offsets travel as four decimal digits.
    static constexpr int kMaxPalvoOffset = 9999;

    ~VTNFirmwareSettingsPrivate() override;

    std::size_t dataSize() const override;
    void copyTo(std::uint8_t* buffer) const override;
    // Replaces the snapshot with dataSize() bytes (a snapshot of the same size).
    void copyFrom(const std::uint8_t* buffer) override;
    // Replaces the snapshot with `length` bytes.
    bool copyFromChecked(const std::uint8_t* buffer, std::size_t length) override;

    // Records the reason and returns false.
    bool fail(const QString& reason);

    QByteArray data;
    QString error;
};

class VTNFirmwareSettingsKestoPrivate : public VTNFirmwareSettingsPrivate
{
public:
    bool pullFromDevice(VTNDeviceHIDPrivate* device) override;
    bool pushToDevice(VTNDeviceHIDPrivate* device) override;

private:
    bool downloadRecordA(VTNDeviceHIDPrivate* device, QByteArray* snapshot);
    bool downloadRecordB(VTNDeviceHIDPrivate* device, int major, int minor, QByteArray* snapshot);
    bool downloadStream(VTNDeviceHIDPrivate* device, const QString& settingsVersion, QByteArray* snapshot);
    bool uploadRecordA(VTNDeviceHIDPrivate* device, int major);
    bool uploadRecordB(VTNDeviceHIDPrivate* device, int major, int minor);
    bool uploadStream(VTNDeviceHIDPrivate* device, int major);
};

class VTNFirmwareSettingsPalvoPrivate : public VTNFirmwareSettingsPrivate
{
public:
    bool pullFromDevice(VTNDeviceHIDPrivate* device) override;
    bool pushToDevice(VTNDeviceHIDPrivate* device) override;

private:
    // Repeats `command` while the controller answers exactly "Wait"; false
    // when it never stops or a transfer fails. `answer` is the last answer.
    bool pollWhileWaiting(VTNDeviceHIDPrivate* device, const QString& command, QString* answer);
};
