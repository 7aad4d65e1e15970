#pragma once

#include "vtndevicehidrwprotocol_p.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class VTNDeviceHIDPrivate;

// The touch-parameter block shared by every VTNTouchParam variant. Its
// serialised form is a file format (settings files store it byte for byte):
// 80 bytes, little-endian 32-bit integers at the offsets below, after 8
// reserved bytes (written as zeros, ignored when read) and followed by 4
// bytes of padding (zeros).
class VTNTouchParamPrivate : public VTNDeviceHIDRWProtocolPrivate
{
public:
    enum Offset : std::size_t {
        ReservedOffset = 0,
        ThresholdOffset = 8,
        ThresholdMinOffset = 12,
        ThresholdMaxOffset = 16,
        EnableOffset = 20,
        StrongTouchOffset = 24,
        BlobRejectionOffset = 28,
        BlobRejectionSizeOffset = 32,
        Touchs2BlobThresholdOffset = 36,
        IdleDisableOffset = 40,
        TouchHolderOffset = 44,
        TouchMatureOffset = 48,
        DelayDisableOffset = 52,
        BlurModeOffset = 56,
        NormalizedThresholdOffset = 60,
        ProductIDOffset = 64,
        SmoothingOffset = 68,
        XtrShieldIIOffset = 72,
        PaddingOffset = 76,
    };
    static constexpr std::size_t kReservedSize = 8;
    static constexpr std::size_t kPaddingSize = 4;
    static constexpr std::size_t kDataSize = 80;
    static_assert(ThresholdOffset == ReservedOffset + kReservedSize, "reserved bytes come first");
    static_assert(PaddingOffset == XtrShieldIIOffset + 4, "the shield level is the last field");
    static_assert(PaddingOffset + kPaddingSize == kDataSize, "the block is 80 bytes");

    VTNTouchParamPrivate() = default;
    ~VTNTouchParamPrivate() override;

    std::size_t dataSize() const override;
    void copyTo(std::uint8_t* buffer) const override;
    void copyFrom(const std::uint8_t* buffer) override;
    // The whole block as settings files move it. False without traffic for a
    // missing device or one not in HID mode, and false when an exchange was
    // refused or got no answer.
    bool pushToDevice(VTNDeviceHIDPrivate* device) override;
    bool pullFromDevice(VTNDeviceHIDPrivate* device) override;

    // Fields, in block order, with their defaults.
    qint32 threshold = 0;              // "th"
    qint32 thresholdMin = 5;           // "thbound", first number
    qint32 thresholdMax = 20;          // "thbound", second number
    qint32 enable = 0;                 // "tcenable"
    qint32 strongTouch = 0;            // "tcstrong"
    qint32 blobRejection = 0;          // "tblobrej"
    qint32 blobRejectionSize = 0;      // level 1..10 of "tblobdis"
    qint32 touchs2BlobThreshold = 0;   // "tblobth"
    qint32 idleDisable = 0;            // "tidled"
    qint32 touchHolder = 0;            // "tidlee"
    qint32 touchMature = 0;            // "tdelayn"
    qint32 delayDisable = 0;           // "tdelayde"
    qint32 blurMode = 1;               // "bmode"
    qint32 normalizedThreshold = 50;   // "thn"
    qint32 productID = 0;              // of the device last read
    qint32 smoothing = 100;            // "ttsmooth"
    qint32 xtrShieldII = 0;            // shield level, -1 or 0..6

    // --- exchanges --------------------------------------------------------
    // Starts a sequence of exchanges whose link failures are counted.
    void beginExchanges() { linkFailed = false; }
    // One exchange, waiting for the answer; a refused or unanswered one marks
    // the sequence failed.
    QString ask(VTNDeviceHIDPrivate* device, const QString& name, const QString& value = QString());
    // A value as a base-10 integer; anything else reads as 0.
    int askInt(VTNDeviceHIDPrivate* device, const QString& name);
    void tell(VTNDeviceHIDPrivate* device, const QString& name, int value);
    // A two-number property; a malformed answer leaves both fields as they
    // were.
    void askPair(VTNDeviceHIDPrivate* device, const QString& name, qint32& first, qint32& second);
    // "tblobdis" into the size level.
    void readBlobDistance(VTNDeviceHIDPrivate* device);
    // "tblobdis" from the size level; may change touchs2BlobThreshold.
    void writeBlobDistance(VTNDeviceHIDPrivate* device);

    bool linkFailed = false;

    // --- conversions ------------------------------------------------------
    static int parseInt(const QString& answer);

    struct BlobDistance
    {
        int primary = 0;
        int secondary = 0;
        int touchs2BlobThreshold = -1; // -1: unchanged
    };
    static BlobDistance blobDistance(int level, int productID, bool lumoRev2);
    static int blobLevel(int primary, bool lumoRev2);

    // The normalised threshold and the smoothing factor, the values the
    // newer generations add.
    bool readThresholdAndSmoothing(VTNDeviceHIDPrivate* device);
    bool writeThresholdAndSmoothing(VTNDeviceHIDPrivate* device);
    static int smoothLevel(int factor);
    static int smoothFactor(int level);

    // --- device tests -----------------------------------------------------
    static bool isHidMode(const VTNDeviceHIDPrivate* device);
    static bool isLumoRev(const VTNDeviceHIDPrivate* device, QChar revision);
    static bool isSmallSensor(VTNDeviceHIDPrivate* device);
    // F > 1.004: firmware with the current shield presets and smoothing.
    static bool hasPresetFirmware(const VTNDeviceHIDPrivate* device);
};
