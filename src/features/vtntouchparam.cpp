/*
 * Reads, writes and resets a touch controller's detection settings as named text requests, and
 * keeps them as a fixed little-endian block for files. The classes form a chain by settings
 * generation. VTNTouchParam carries threshold, enable, strong touch and blur mode; VTNTouchParam2
 * adds blob rejection and the touch delays; VTNTouchParam22 adds a normalised threshold and
 * smoothing; VTNTouchParamPalvo changes their ranges. Each read or write runs its base first and
 * stops when that fails. All levels share one VTNTouchParamPrivate, whose linkFailed flag collects
 * failed answers. Shield levels 0 to 6 stand for product-specific presets of four fields.
 */
#include "vtntouchparam.h"
#include "vtnsmoothing.h"
#include "vtntouchparam_p.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

// Used for the debug output of VTNTouchParam22::setThreshold.
Q_LOGGING_CATEGORY(lcTouchParam, "vtn.features.touchparam")

namespace {

// Settings-protocol generations of the variants. S carries a small positive
// bias, so ">=" is safe against "2.002" reading as 2.00199.
constexpr float kSettings20 = 2.0f;
constexpr float kSettings21 = 2.001f;
constexpr float kSettings22 = 2.002f;
// Compared with the settings version only for product 32 (kPalvo55New).
constexpr float kSettingsPalvo = 1.0f;
// Firmware above 1.004 has the current shield presets and smoothing.
constexpr float kPresetFirmware = 1.004f;
constexpr int kPalvo55New = 32;

// A foil is small below 30" (ORVA LUMO) or 42" (the others).
constexpr double kSmallLumoDiagonalMm = 762.0;
constexpr double kSmallDiagonalMm = 1066.8;

// What the controllers hold after a reset of the touch settings.
constexpr int kDefaultThreshold = 20;
constexpr int kDefaultBlurMode = 1;
constexpr int kDefaultBlobThreshold = 5;
constexpr int kDefaultIdleDisable = 500;
constexpr int kDefaultDelayDisable = 200;
constexpr int kDefaultNormalizedThreshold = 50;
constexpr int kDefaultSmoothing = 100;
constexpr int kPalvoDefaultNormalizedThreshold = 2000;
// Written only by the Palvo reset, after the VTNTouchParam22 defaults.
constexpr int kPalvoDefaultSmoothing = 250;

// Range of the Palvo smoothing factor, used by both smooth and setSmooth.
constexpr int kPalvoSmoothingMin = 50;
constexpr int kPalvoSmoothingMax = 1000;

// Names of the controller's text settings: reading sends the name alone, and tell adds the value
// as a decimal number.
const QString kThreshold = QStringLiteral("th");
const QString kThresholdBounds = QStringLiteral("thbound");
const QString kEnable = QStringLiteral("tcenable");
const QString kStrong = QStringLiteral("tcstrong");
const QString kBlurMode = QStringLiteral("bmode");
const QString kBlobRejection = QStringLiteral("tblobrej");
const QString kBlobDistance = QStringLiteral("tblobdis");
const QString kBlobThreshold = QStringLiteral("tblobth");
const QString kIdleDisable = QStringLiteral("tidled");
const QString kIdleEnable = QStringLiteral("tidlee");
const QString kDelayNew = QStringLiteral("tdelayn");
const QString kDelayDisable = QStringLiteral("tdelayde");
const QString kNormalizedThreshold = QStringLiteral("thn");
const QString kSmoothing = QStringLiteral("ttsmooth");


// --- shield presets -------------------------------------------------------------

// The four settings a shield level stands for.
struct ShieldTuple
{
    // Sent as "tdelayn", while touchHolder is sent as "tidlee".
    int touchMature;
    int touchHolder;
    int blurMode;
    int strongTouch;

    bool operator==(const ShieldTuple& o) const
    {
        return touchMature == o.touchMature && touchHolder == o.touchHolder && blurMode == o.blurMode
            && strongTouch == o.strongTouch;
    }
};

enum class ShieldTable {
    None,       // products without presets: the level is always 0
    Palvo70,    // keeps whatever level it is given, changes nothing
    Kesto,      // ORVA KESTO 2 and 14, normal foil
    KestoSmall, // ORVA KESTO 2 and 14, small foil
    // Product 4 with '2' as the third serial-number character.
    LumoRev2,
    Lumo,       // other ORVA LUMO revisions
    Palvo42,
    Palvo55,
    Twintap,
};

// Tables whose presets need firmware above 1.004.
bool needsPresetFirmware(ShieldTable table)
{
    // LumoRev2 and Twintap are absent here, so their presets apply whatever the firmware.
    switch (table) {
    case ShieldTable::Kesto:
    case ShieldTable::KestoSmall:
    case ShieldTable::Lumo:
    case ShieldTable::Palvo42:
    case ShieldTable::Palvo55:
        return true;
    default:
        return false;
    }
}

// The foil size only matters to ORVA KESTO presets of current firmware, so
// the controller is asked only then.
ShieldTable shieldTable(VTNDeviceHIDPrivate* device)
{
    // KestoSmall is chosen only with preset firmware, so the old-firmware branch of setXtrShieldII
    // never sees it.
    switch (device->productID) {
    case 2:
    case 14:
        if (VTNTouchParamPrivate::hasPresetFirmware(device) && VTNTouchParamPrivate::isSmallSensor(device))
            return ShieldTable::KestoSmall;
        return ShieldTable::Kesto;
    case 4:
        return VTNTouchParamPrivate::isLumoRev(device, QLatin1Char('2')) ? ShieldTable::LumoRev2 : ShieldTable::Lumo;
    case 6:
        return ShieldTable::Palvo42;
    case 8:
        return ShieldTable::Palvo55;
    case 10:
        return ShieldTable::Palvo70;
    case 12:
        return ShieldTable::Twintap;
    default:
        return ShieldTable::None;
    }
}

// The preset of `level` (1..6; anything else is the "off" row) computed with
// the blob-rejection flag `blob`.
std::optional<ShieldTuple> shieldPreset(ShieldTable table, int level, bool blob)
{
    struct Pair
    {
        int touchMature;
        int touchHolder;
    };
    Pair low{};
    Pair high{};
    ShieldTuple off{};
    // Each product fixes the pairs for odd (low) and even (high) levels and its off row; blur and
    // strong touch then follow from the level alike for all.
    switch (table) {
    case ShieldTable::Kesto:
        low = {4, 2};
        high = {6, 3};
        off = {blob ? 2 : 0, 0, 1, 0};
        break;
    case ShieldTable::KestoSmall:
        // A small foil cannot use strong touch: levels 5 and 6 lengthen the
        // delays instead.
        if (level == 5)
            return ShieldTuple{7, 3, 3, 0};
        if (level == 6)
            return ShieldTuple{8, 4, 3, 0};
        low = {4, 2};
        high = {6, 3};
        off = {4, 0, 1, 0};
        break;
    case ShieldTable::LumoRev2:
        low = {4, 2};
        high = {8, 4};
        off = {blob ? 4 : 0, 0, 1, 0};
        break;
    case ShieldTable::Lumo:
    case ShieldTable::Twintap:
        low = {6, 4};
        high = {8, 4};
        off = {4, 4, 1, 0};
        break;
    case ShieldTable::Palvo42:
        low = {blob ? 5 : 4, 2};
        high = {6, 3};
        off = {0, 0, 1, 0};
        break;
    case ShieldTable::Palvo55:
        low = {blob ? 3 : 2, 1};
        high = {4, 2};
        off = {0, 0, 1, 0};
        break;
    case ShieldTable::None:
    case ShieldTable::Palvo70:
        return std::nullopt;
    }
    // Example, Kesto without blob rejection: level 0 gives {0, 0, 1, 0}, level 3 gives {4, 2, 3,
    // 0}, level 6 gives {6, 3, 3, 1}.
    if (level < 1 || level > 6)
        return off;
    // Levels 1 and 2 use blur 1, levels 3 to 6 use blur 3, and levels 5 and 6 add strong touch.
    const Pair& pair = (level % 2 == 1) ? low : high;
    const int blurMode = level <= 2 ? 1 : 3;
    const int strongTouch = level >= 5 ? 1 : 0;
    return ShieldTuple{pair.touchMature, pair.touchHolder, blurMode, strongTouch};
}

// Same field order as ShieldTuple, so comparing it with a preset decides the shield level.
ShieldTuple currentTuple(const VTNTouchParamPrivate* d)
{
    return ShieldTuple{d->touchMature, d->touchHolder, d->blurMode, d->strongTouch};
}

void applyTuple(VTNTouchParamPrivate* d, const ShieldTuple& t)
{
    d->touchMature = t.touchMature;
    d->touchHolder = t.touchHolder;
    d->blurMode = t.blurMode;
    d->strongTouch = t.strongTouch;
}

} // namespace

// --- VTNTouchParamPrivate ---------------------------------------------------------

VTNTouchParamPrivate::~VTNTouchParamPrivate() = default;

// The size is fixed whatever the settings generation, so fields a device lacks still take their
// place in the block.
std::size_t VTNTouchParamPrivate::dataSize() const
{
    return kDataSize;
}

void VTNTouchParamPrivate::copyTo(std::uint8_t* buffer) const
{
    if (!buffer)
        return;
    // Zeroing first leaves any bytes between fields at zero; each field is a signed 32-bit
    // little-endian value at its offset.
    std::memset(buffer, 0, kDataSize);
    const auto put = [buffer](Offset offset, qint32 value) { qToLittleEndian<qint32>(value, buffer + offset); };
    put(ThresholdOffset, threshold);
    put(ThresholdMinOffset, thresholdMin);
    put(ThresholdMaxOffset, thresholdMax);
    put(EnableOffset, enable);
    put(StrongTouchOffset, strongTouch);
    put(BlobRejectionOffset, blobRejection);
    put(BlobRejectionSizeOffset, blobRejectionSize);
    put(Touchs2BlobThresholdOffset, touchs2BlobThreshold);
    put(IdleDisableOffset, idleDisable);
    put(TouchHolderOffset, touchHolder);
    put(TouchMatureOffset, touchMature);
    put(DelayDisableOffset, delayDisable);
    put(BlurModeOffset, blurMode);
    put(NormalizedThresholdOffset, normalizedThreshold);
    put(ProductIDOffset, productID);
    put(SmoothingOffset, smoothing);
    put(XtrShieldIIOffset, xtrShieldII);
}

// The buffer must hold kDataSize bytes, and a null buffer changes nothing. productID and
// xtrShieldII come from the file here, not from a device.
void VTNTouchParamPrivate::copyFrom(const std::uint8_t* buffer)
{
    if (!buffer)
        return;
    const auto get = [buffer](Offset offset) { return qFromLittleEndian<qint32>(buffer + offset); };
    threshold = get(ThresholdOffset);
    thresholdMin = get(ThresholdMinOffset);
    thresholdMax = get(ThresholdMaxOffset);
    enable = get(EnableOffset);
    strongTouch = get(StrongTouchOffset);
    blobRejection = get(BlobRejectionOffset);
    blobRejectionSize = get(BlobRejectionSizeOffset);
    touchs2BlobThreshold = get(Touchs2BlobThresholdOffset);
    idleDisable = get(IdleDisableOffset);
    touchHolder = get(TouchHolderOffset);
    touchMature = get(TouchMatureOffset);
    delayDisable = get(DelayDisableOffset);
    blurMode = get(BlurModeOffset);
    normalizedThreshold = get(NormalizedThresholdOffset);
    productID = get(ProductIDOffset);
    smoothing = get(SmoothingOffset);
    xtrShieldII = get(XtrShieldIIOffset);
}

// Reads the fields of all generations in one pass. A failed request stores 0 through parseInt, and
// the result reports linkFailed only after every request has run.
bool VTNTouchParamPrivate::pullFromDevice(VTNDeviceHIDPrivate* device)
{
    // Anything but a device in HID mode is refused before any request.
    if (!isHidMode(device))
        return false;
    beginExchanges();
    threshold = askInt(device, kThreshold);
    askPair(device, kThresholdBounds, thresholdMin, thresholdMax);
    enable = askInt(device, kEnable);
    strongTouch = askInt(device, kStrong);
    blurMode = askInt(device, kBlurMode);
    blobRejection = askInt(device, kBlobRejection);
    readBlobDistance(device);
    touchs2BlobThreshold = askInt(device, kBlobThreshold);
    idleDisable = askInt(device, kIdleDisable);
    touchHolder = askInt(device, kIdleEnable);
    touchMature = askInt(device, kDelayNew);
    delayDisable = askInt(device, kDelayDisable);
    smoothing = askInt(device, kSmoothing);
    // Taken from the device, not asked for.
    productID = device->productID;
    return !linkFailed;
}

bool VTNTouchParamPrivate::pushToDevice(VTNDeviceHIDPrivate* device)
{
    if (!isHidMode(device))
        return false;
    const int pid = device->productID;
    const bool lumoRev2 = isLumoRev(device, QLatin1Char('2'));
    beginExchanges();
    tell(device, kThreshold, threshold);
    tell(device, kEnable, enable);
    tell(device, kBlurMode, blurMode);
    tell(device, kBlobRejection, blobRejection);
    writeBlobDistance(device);
    tell(device, kBlobThreshold, touchs2BlobThreshold);
    tell(device, kIdleDisable, idleDisable);
    tell(device, kDelayDisable, delayDisable);
    // ORVA LUMO (but revision 2) needs at least 4 for both counters.
    if (pid == 4 && !lumoRev2) {
        // Example: 2 becomes 4, 4 stays 4, and 5 or more is sent as it is. The stored value itself
        // changes.
        if (touchMature < 5)
            touchMature = 4;
        if (touchHolder < 5)
            touchHolder = 4;
    }
    tell(device, kIdleEnable, touchHolder);
    // The small-foil changes below apply only to what is sent; the stored values stay.
    int mature = touchMature;
    int strong = strongTouch;
    // isSmallSensor sends its own requests, and they do not go through linkFailed.
    if (isSmallSensor(device)) {
        // A small foil needs a new touch to mature for at least 4 frames and
        // cannot use strong touch on ORVA KESTO.
        if (!lumoRev2 && mature <= 3)
            mature = 4;
        if (pid == 2 || pid == 14)
            strong = 0;
    }
    tell(device, kStrong, strong);
    tell(device, kDelayNew, mature);
    tell(device, kSmoothing, smoothing);
    return !linkFailed;
}

QString VTNTouchParamPrivate::ask(VTNDeviceHIDPrivate* device, const QString& name, const QString& value)
{
    // An empty answer or the blocked answer marks the link as failed, and nothing here clears the
    // flag again.
    const QString answer = device->request(name, value, true, nullptr);
    if (answer.isEmpty() || answer == VTNDeviceHIDPrivate::blockedAnswer)
        linkFailed = true;
    return answer;
}

int VTNTouchParamPrivate::askInt(VTNDeviceHIDPrivate* device, const QString& name)
{
    // A failed or unparsable answer reads as 0.
    return parseInt(ask(device, name));
}

// A write is a request too, so its answer sets linkFailed the same way a read does.
void VTNTouchParamPrivate::tell(VTNDeviceHIDPrivate* device, const QString& name, int value)
{
    ask(device, name, QString::number(value));
}

void VTNTouchParamPrivate::askPair(VTNDeviceHIDPrivate* device, const QString& name, qint32& first, qint32& second)
{
    // Expects exactly two space-separated numbers such as "5 100"; any other answer leaves both
    // fields unchanged.
    const QStringList parts = ask(device, name).split(QLatin1Char(' '));
    if (parts.size() != 2)
        return;
    first = parseInt(parts.at(0));
    second = parseInt(parts.at(1));
}

void VTNTouchParamPrivate::readBlobDistance(VTNDeviceHIDPrivate* device)
{
    // Only the first number carries the level; the second follows from it.
    const QStringList parts = ask(device, kBlobDistance).split(QLatin1Char(' '));
    if (parts.size() != 2)
        return;
    blobRejectionSize = blobLevel(parseInt(parts.at(0)), isLumoRev(device, QLatin1Char('2')));
}

void VTNTouchParamPrivate::writeBlobDistance(VTNDeviceHIDPrivate* device)
{
    // Product and revision decide the pair; for revision 2 the stored blob threshold follows the
    // level as well.
    const BlobDistance distance =
        blobDistance(blobRejectionSize, device->productID, isLumoRev(device, QLatin1Char('2')));
    if (distance.touchs2BlobThreshold >= 0)
        touchs2BlobThreshold = distance.touchs2BlobThreshold;
    ask(device, kBlobDistance,
        QStringLiteral("%1 %2").arg(distance.primary).arg(distance.secondary));
}

// Base 10 after trimming: " 42" gives 42, and "abc" or an empty answer gives 0.
int VTNTouchParamPrivate::parseInt(const QString& answer)
{
    bool ok = false;
    const int value = answer.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

VTNTouchParamPrivate::BlobDistance VTNTouchParamPrivate::blobDistance(int level, int productID, bool lumoRev2)
{
    // Levels outside 1..10 are clamped first, so 0 is sent as level 1.
    const int l = std::clamp(level, 1, 10);
    BlobDistance d;
    if (lumoRev2) {
        // Revision 2 example: level 8 gives 1000 and 500, level 9 gives 1500 and 750, level 10
        // gives 2000 and 1000.
        if (l > 8) {
            d.primary = 500 * l - 3000;
            d.touchs2BlobThreshold = 4;
        } else {
            d.primary = 100 * l + 200;
            d.touchs2BlobThreshold = 5;
        }
        d.secondary = d.primary / 2;
        return d;
    }
    // Example, level 3: primary 333; products 6, 8 and 10 pair it with 165, the others with 333
    // again.
    d.primary = 111 * l;
    d.secondary = (productID == 6 || productID == 8 || productID == 10) ? 55 * l : d.primary;
    return d;
}

// Inverse of blobDistance. On revision 2, 1500 gives (1500 + 3000) / 500 = 9 and 1000 gives (1000
// - 200) / 100 = 8; elsewhere 333 gives 333 / 111 = 3. Results outside 1..10 are clamped.
int VTNTouchParamPrivate::blobLevel(int primary, bool lumoRev2)
{
    // The distance is the controller's answer, any int: the arithmetic runs
    // wide enough that no answer overflows.
    const qint64 p = primary;
    qint64 level = 0;
    if (lumoRev2)
        level = p > 1000 ? (p + 3000) / 500 : (p - 200) / 100;
    else
        level = p / 111;
    return int(std::clamp<qint64>(level, 1, 10));
}

// Only the two VTNTouchParam22 fields; run after the base reads, so linkFailed reports them all.
bool VTNTouchParamPrivate::readThresholdAndSmoothing(VTNDeviceHIDPrivate* device)
{
    normalizedThreshold = askInt(device, kNormalizedThreshold);
    smoothing = askInt(device, kSmoothing);
    return !linkFailed;
}

bool VTNTouchParamPrivate::writeThresholdAndSmoothing(VTNDeviceHIDPrivate* device)
{
    tell(device, kNormalizedThreshold, normalizedThreshold);
    tell(device, kSmoothing, smoothing);
    return !linkFailed;
}

int VTNTouchParamPrivate::smoothLevel(int factor)
{
    return VTNSmoothing::factorToLevel(factor);
}

int VTNTouchParamPrivate::smoothFactor(int level)
{
    return VTNSmoothing::levelToFactor(level);
}

bool VTNTouchParamPrivate::isHidMode(const VTNDeviceHIDPrivate* device)
{
    return device && device->mode == VTNDevice::Hid;
}

bool VTNTouchParamPrivate::isLumoRev(const VTNDeviceHIDPrivate* device, QChar revision)
{
    return device && device->productID == 4 && device->serialNumber.size() > 2
        && device->serialNumber.at(2) == revision;
}

// ORVA LUMO revision 1 is never small. Otherwise the controller's own verdict counts first, then
// the diagonal of the physical size is compared with 762 for product 4 or 1066.8 otherwise.
// Example: 900 by 500 gives about 1029.6, small for other products but not for product 4.
bool VTNTouchParamPrivate::isSmallSensor(VTNDeviceHIDPrivate* device)
{
    if (!isHidMode(device) || isLumoRev(device, QLatin1Char('1')))
        return false;
    if (device->request(QStringLiteral("fphysc")) == QLatin1String("small size"))
        return true;
    const QStringList parts = device->request(QStringLiteral("fphys")).split(QLatin1Char(' '));
    if (parts.size() != 2)
        return false;
    bool widthOk = false;
    bool heightOk = false;
    const double width = parts.at(0).toDouble(&widthOk);
    const double height = parts.at(1).toDouble(&heightOk);
    if (!widthOk || !heightOk || !(width > 0) || !(height > 0))
        return false;
    const double limit = device->productID == 4 ? kSmallLumoDiagonalMm : kSmallDiagonalMm;
    return std::hypot(width, height) < limit;
}

bool VTNTouchParamPrivate::hasPresetFirmware(const VTNDeviceHIDPrivate* device)
{
    // Needs the public device behind the private one; firmware exactly 1.004 is not enough.
    return device && device->q_ptr && device->q_ptr->versionf() > kPresetFirmware;
}

// --- VTNTouchParam ----------------------------------------------------------------

VTNTouchParam::VTNTouchParam(VTNDeviceHID* device, QObject* parent)
    : VTNTouchParam(new VTNTouchParamPrivate, device, parent)
{
    // Only public constructors read, and the protected ones leave reading to the most derived
    // class, so each object reads once as its own generation.
    if (device)
        readDataFromDevice(device);
}

VTNTouchParam::VTNTouchParam(VTNTouchParamPrivate* dd, VTNDeviceHID* device, QObject* parent)
    : VTNDeviceHIDRWProtocol(dd, device, parent)
{
}

VTNTouchParam::~VTNTouchParam() = default;

VTNTouchParamPrivate* VTNTouchParam::d_func()
{
    return static_cast<VTNTouchParamPrivate*>(d_ptr.get());
}

const VTNTouchParamPrivate* VTNTouchParam::d_func() const
{
    return static_cast<const VTNTouchParamPrivate*>(d_ptr.get());
}

bool VTNTouchParam::accepts(VTNDeviceHID* device)
{
    // Needs HID private data and a passing feature check; every read and write of the chain starts
    // with it.
    return hidPrivate(device) && deviceHasFeature(device);
}

bool VTNTouchParam::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    return dev && dev->settingsVersion() >= kSettings20;
}

bool VTNTouchParam::readDataFromDevice(VTNDeviceHID* device)
{
    if (!accepts(device))
        return false;
    VTNTouchParamPrivate* d = d_func();
    VTNDeviceHIDPrivate* dev = device->d_func();
    // Reads only the first-generation fields. Derived classes continue the same exchange without
    // restarting it, so linkFailed also collects their requests.
    d->beginExchanges();
    d->threshold = d->askInt(dev, kThreshold);
    d->askPair(dev, kThresholdBounds, d->thresholdMin, d->thresholdMax);
    d->enable = d->askInt(dev, kEnable);
    d->strongTouch = d->askInt(dev, kStrong);
    d->blurMode = d->askInt(dev, kBlurMode);
    d->productID = dev->productID;
    return !d->linkFailed;
}

bool VTNTouchParam::writeDataToDevice(VTNDeviceHID* device)
{
    if (!accepts(device))
        return false;
    VTNTouchParamPrivate* d = d_func();
    VTNDeviceHIDPrivate* dev = device->d_func();
    d->beginExchanges();
    d->tell(dev, kThreshold, d->threshold);
    // Strong touch does not work on a small ORVA KESTO foil.
    const bool noStrongTouch = dev->productID == 2 && VTNTouchParamPrivate::isSmallSensor(dev);
    // Only product 2 is tested, and the foil is asked about only for it.
    d->tell(dev, kStrong, noStrongTouch ? 0 : d->strongTouch);
    d->tell(dev, kBlurMode, d->blurMode);
    // Touch enabling ("tcenable") is not written with the other settings.
    return !d->linkFailed;
}

void VTNTouchParam::clearDataOnDevice(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    // The qualified call checks this class's own generation, so each level of the reset chain
    // decides for itself whether its settings exist.
    if (!dev || !VTNTouchParam::deviceHasFeature(device))
        return;
    VTNTouchParamPrivate* d = d_func();
    // Only the controller is reset; the stored values stay.
    d->tell(dev, kThreshold, kDefaultThreshold);
    d->tell(dev, kEnable, Disabled);
    d->tell(dev, kStrong, 0);
    d->tell(dev, kBlurMode, kDefaultBlurMode);
}

int VTNTouchParam::threshold() const
{
    return d_func()->threshold;
}

void VTNTouchParam::setThreshold(int value)
{
    VTNTouchParamPrivate* d = d_func();
    // Clamps into the bounds last read from "thbound", upper bound first: with bounds 5 and 100,
    // 150 becomes 100 and 2 becomes 5.
    if (value > d->thresholdMax)
        value = d->thresholdMax;
    else if (value < d->thresholdMin)
        value = d->thresholdMin;
    d->threshold = value;
}

int VTNTouchParam::thresholdMax() const
{
    return d_func()->thresholdMax;
}

int VTNTouchParam::thresholdMin() const
{
    return d_func()->thresholdMin;
}

VTNTouchParam::EnableMode VTNTouchParam::enable() const
{
    return static_cast<EnableMode>(d_func()->enable);
}

void VTNTouchParam::setEnable(EnableMode mode)
{
    d_func()->enable = mode;
}

bool VTNTouchParam::strongTouch() const
{
    return d_func()->strongTouch != 0;
}

void VTNTouchParam::setStrongTouch(bool on)
{
    d_func()->strongTouch = on ? 1 : 0;
}

int VTNTouchParam::blurMode() const
{
    return d_func()->blurMode;
}

void VTNTouchParam::setBlurMode(int mode)
{
    d_func()->blurMode = mode;
}

int VTNTouchParam::productID() const
{
    return d_func()->productID;
}

int VTNTouchParam::storedXtrShieldII() const
{
    return d_func()->xtrShieldII;
}

// Stores the requested level before looking at the product, so the Palvo70 table keeps it while
// changing nothing, and products without presets store 0.
void VTNTouchParam::setXtrShieldII(int level, VTNDeviceHID* device, const QList<int>& custom)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    if (!dev)
        return;
    VTNTouchParamPrivate* d = d_func();
    d->xtrShieldII = level;
    const ShieldTable table = shieldTable(dev);
    if (table == ShieldTable::Palvo70)
        return;
    if (table == ShieldTable::None) {
        d->xtrShieldII = 0;
        return;
    }
    // With older firmware only the Kesto and Lumo tables change anything, as a two-state switch,
    // and the touch holder is left alone.
    if (needsPresetFirmware(table) && !VTNTouchParamPrivate::hasPresetFirmware(dev)) {
        // Older ORVA firmware knows only "shield on" and "shield off";
        // older PALVO firmware has no shield at all.
        if (table == ShieldTable::Kesto || table == ShieldTable::Lumo) {
            if (level <= 0) {
                d->blurMode = 1;
                d->strongTouch = 0;
                // Without blob rejection the mature delay drops to 0; with it, the delay set for
                // blob rejection stays.
                if (d->blobRejection == 0)
                    d->touchMature = 0;
            } else {
                d->blurMode = 3;
                d->strongTouch = 1;
                d->touchMature = 2;
            }
        }
        return;
    }
    // Level -1 is a custom tuple in the order mature, holder, blur, strong. A negative entry keeps
    // its field, and fewer than four entries change nothing.
    if (level == -1) {
        if (custom.size() < 4)
            return;
        qint32* fields[] = {&d->touchMature, &d->touchHolder, &d->blurMode, &d->strongTouch};
        for (int i = 0; i < 4; ++i) {
            if (custom.at(i) >= 0)
                *fields[i] = custom.at(i);
        }
        return;
    }
    // Only a blob-rejection value of exactly 1 selects the blob variants.
    if (const std::optional<ShieldTuple> preset = shieldPreset(table, level, d->blobRejection == 1))
        applyTuple(d, *preset);
}

// Finds the lowest level 0..6 whose preset equals the four stored fields; -1 means a custom
// combination, and 0 also stands for products or firmware without presets.
int VTNTouchParam::xtrShieldII(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    if (!dev)
        return 0;
    const ShieldTable table = shieldTable(dev);
    if (table == ShieldTable::None || table == ShieldTable::Palvo70)
        return 0;
    if (needsPresetFirmware(table) && !VTNTouchParamPrivate::hasPresetFirmware(dev))
        return 0;
    const VTNTouchParamPrivate* d = d_func();
    const ShieldTuple current = currentTuple(d);
    for (int level = 0; level <= 6; ++level) {
        if (shieldPreset(table, level, d->blobRejection == 1) == current)
            return level;
    }
    return -1;
}

bool VTNTouchParam::isSmallSensor(VTNDeviceHID* device)
{
    return VTNTouchParamPrivate::isSmallSensor(hidPrivate(device));
}

bool VTNTouchParam::isLumoRev2(const VTNDevice* device)
{
    // Same test as the private isLumoRev, applied to the public device.
    return device && device->productID() == 4 && device->serialNumber().size() > 2
        && device->serialNumber().at(2) == QLatin1Char('2');
}

bool VTNTouchParam::isLumoRev1(const VTNDevice* device)
{
    return device && device->productID() == 4 && device->serialNumber().size() > 2
        && device->serialNumber().at(2) == QLatin1Char('1');
}

// --- VTNTouchParam2 ---------------------------------------------------------------

VTNTouchParam2::VTNTouchParam2(VTNDeviceHID* device, QObject* parent)
    : VTNTouchParam2(new VTNTouchParamPrivate, device, parent)
{
    if (device)
        readDataFromDevice(device);
}

VTNTouchParam2::VTNTouchParam2(VTNTouchParamPrivate* dd, VTNDeviceHID* device, QObject* parent)
    : VTNTouchParam(dd, device, parent)
{
}

bool VTNTouchParam2::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    return dev && dev->settingsVersion() >= kSettings21;
}

bool VTNTouchParam2::readDataFromDevice(VTNDeviceHID* device)
{
    // The base fields come first, and a failed base read skips the rest.
    if (!VTNTouchParam::readDataFromDevice(device) || !accepts(device))
        return false;
    VTNTouchParamPrivate* d = d_func();
    VTNDeviceHIDPrivate* dev = device->d_func();
    d->blobRejection = d->askInt(dev, kBlobRejection);
    // blobRejectionSize is derived from the first number of "tblobdis".
    d->readBlobDistance(dev);
    d->touchs2BlobThreshold = d->askInt(dev, kBlobThreshold);
    d->idleDisable = d->askInt(dev, kIdleDisable);
    d->touchHolder = d->askInt(dev, kIdleEnable);
    d->touchMature = d->askInt(dev, kDelayNew);
    d->delayDisable = d->askInt(dev, kDelayDisable);
    return !d->linkFailed;
}

bool VTNTouchParam2::writeDataToDevice(VTNDeviceHID* device)
{
    if (!VTNTouchParam::writeDataToDevice(device) || !accepts(device))
        return false;
    VTNTouchParamPrivate* d = d_func();
    VTNDeviceHIDPrivate* dev = device->d_func();
    const bool lumoRev2 = VTNTouchParamPrivate::isLumoRev(dev, QLatin1Char('2'));
    d->tell(dev, kBlobRejection, d->blobRejection);
    // For ORVA LUMO revision 2 this also replaces touchs2BlobThreshold, so the distance has to go
    // out before the blob threshold on the next line.
    d->writeBlobDistance(dev);
    d->tell(dev, kBlobThreshold, d->touchs2BlobThreshold);
    d->tell(dev, kIdleDisable, d->idleDisable);
    d->tell(dev, kDelayDisable, d->delayDisable);
    // ORVA LUMO (but revision 2) needs at least 4 for both counters.
    if (dev->productID == 4 && !lumoRev2) {
        // Values below 5 become 4 in the stored object as well, as in pushToDevice.
        if (d->touchMature < 5)
            d->touchMature = 4;
        if (d->touchHolder < 5)
            d->touchHolder = 4;
    }
    d->tell(dev, kIdleEnable, d->touchHolder);
    // A small foil needs a new touch to mature for at least 4 frames; the
    // block keeps the user's value. The foil is asked about only when it
    // matters.
    const bool raise = d->touchMature <= 3 && !lumoRev2 && VTNTouchParamPrivate::isSmallSensor(dev);
    d->tell(dev, kDelayNew, raise ? 4 : d->touchMature);
    return !d->linkFailed;
}

void VTNTouchParam2::clearDataOnDevice(VTNDeviceHID* device)
{
    VTNTouchParam::clearDataOnDevice(device);
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    if (!dev || !VTNTouchParam2::deviceHasFeature(device))
        return;
    VTNTouchParamPrivate* d = d_func();
    // Under blobLevel's division by 111, 666 and 333 read back as levels 6 and 3; they are sent as
    // "666 666" or "333 333".
    const int distance = (dev->productID == 2 || dev->productID == 14) ? 666 : 333;
    d->tell(dev, kBlobRejection, 0);
    d->ask(dev, kBlobDistance, QStringLiteral("%1 %1").arg(distance));
    d->tell(dev, kBlobThreshold, kDefaultBlobThreshold);
    d->tell(dev, kIdleDisable, kDefaultIdleDisable);
    d->tell(dev, kIdleEnable, 0);
    d->tell(dev, kDelayNew, 0);
    d->tell(dev, kDelayDisable, kDefaultDelayDisable);
}

bool VTNTouchParam2::blobRejection() const
{
    return d_func()->blobRejection != 0;
}

void VTNTouchParam2::setBlobRejection(bool on, VTNDeviceHID* device)
{
    VTNTouchParamPrivate* d = d_func();
    d->blobRejection = on ? 1 : 0;
    // With a null device setXtrShieldII returns at once, so the delays keep their values.
    if (!on) {
        // The shield level decides the delays again.
        setXtrShieldII(d->xtrShieldII, device, QList<int>());
        return;
    }
    // Blob rejection needs new touches to mature for a product-specific
    // number of frames.
    int minimum = 2;
    // ORVA LUMO revision 1 needs 2 and other LUMO 4, product 6 needs 5, products 8 and 10 need 3,
    // everything else 2.
    switch (device ? device->productID() : 0) {
    case 4:
        minimum = isLumoRev1(device) ? 2 : 4;
        break;
    case 6:
        minimum = 5;
        break;
    case 8:
    case 10:
        minimum = 3;
        break;
    default:
        break;
    }
    // Only raises the mature delay, never lowers it.
    d->touchMature = std::max<qint32>(d->touchMature, minimum);
}

int VTNTouchParam2::blobRejectionSize() const
{
    return d_func()->blobRejectionSize;
}

void VTNTouchParam2::setBlobRejectionSize(int level)
{
    // Stored unclamped; blobDistance clamps it to 1..10 when it is sent.
    d_func()->blobRejectionSize = level;
}

int VTNTouchParam2::touchs2BlobThreshold() const
{
    return d_func()->touchs2BlobThreshold;
}

void VTNTouchParam2::setTouchs2BlobThreshold(int value)
{
    d_func()->touchs2BlobThreshold = std::clamp(value, 0, 111);
}

int VTNTouchParam2::touchHolder() const
{
    return d_func()->touchHolder;
}

void VTNTouchParam2::setTouchHolder(int value)
{
    d_func()->touchHolder = std::clamp(value, 0, 100);
}

int VTNTouchParam2::touchMature() const
{
    return d_func()->touchMature;
}

void VTNTouchParam2::setTouchMature(int value)
{
    d_func()->touchMature = std::clamp(value, 0, 100);
}

int VTNTouchParam2::idleDisable() const
{
    return d_func()->idleDisable;
}

void VTNTouchParam2::setIdleDisable(int value)
{
    d_func()->idleDisable = value;
}

int VTNTouchParam2::delayDisable() const
{
    return d_func()->delayDisable;
}

void VTNTouchParam2::setDelayDisable(int value)
{
    d_func()->delayDisable = value;
}

// --- VTNTouchParam22 --------------------------------------------------------------

VTNTouchParam22::VTNTouchParam22(VTNDeviceHID* device, QObject* parent)
    : VTNTouchParam22(new VTNTouchParamPrivate, device, parent)
{
    if (device)
        readDataFromDevice(device);
}

VTNTouchParam22::VTNTouchParam22(VTNTouchParamPrivate* dd, VTNDeviceHID* device, QObject* parent)
    : VTNTouchParam2(dd, device, parent)
{
}

bool VTNTouchParam22::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    // Also needs firmware above 1.004, not just the settings version.
    return dev && dev->settingsVersion() >= kSettings22 && VTNTouchParamPrivate::hasPresetFirmware(dev);
}

bool VTNTouchParam22::readDataFromDevice(VTNDeviceHID* device)
{
    if (!VTNTouchParam2::readDataFromDevice(device) || !accepts(device))
        return false;
    // Adds the normalised threshold and smoothing to the same exchange.
    return d_func()->readThresholdAndSmoothing(device->d_func());
}

bool VTNTouchParam22::writeDataToDevice(VTNDeviceHID* device)
{
    if (!VTNTouchParam2::writeDataToDevice(device) || !accepts(device))
        return false;
    return d_func()->writeThresholdAndSmoothing(device->d_func());
}

void VTNTouchParam22::clearDataOnDevice(VTNDeviceHID* device)
{
    VTNTouchParam2::clearDataOnDevice(device);
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    if (!dev || !VTNTouchParam22::deviceHasFeature(device))
        return;
    VTNTouchParamPrivate* d = d_func();
    d->tell(dev, kNormalizedThreshold, kDefaultNormalizedThreshold);
    d->tell(dev, kSmoothing, kDefaultSmoothing);
}

// Replaces the first-generation threshold with the normalised one, whose range 0..50 thresholdMax
// and thresholdMin report.
int VTNTouchParam22::threshold() const
{
    return d_func()->normalizedThreshold;
}

void VTNTouchParam22::setThreshold(int value)
{
    qCDebug(lcTouchParam) << "qml change th to" << value;
    d_func()->normalizedThreshold = std::clamp(value, 0, 50);
}

int VTNTouchParam22::thresholdMax() const
{
    return 50;
}

int VTNTouchParam22::thresholdMin() const
{
    return 0;
}

bool VTNTouchParam22::hasBlobRejection(VTNDeviceHID* device)
{
    // Only product 12 lacks blob rejection, and without a device the answer is true.
    return !(device && device->productID() == 12);
}

bool VTNTouchParam22::hasSmooth(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    if (!dev)
        return false;
    // Smoothing needs settings 2.007 on products 2, 4, 12 and 14, or 2.008 on products 6 and 8,
    // plus firmware above 1.004; other products never have it.
    float required = 0.0f;
    switch (dev->productID) {
    case 2:
    case 4:
    case 12:
    case 14:
        required = 2.007f;
        break;
    case 6:
    case 8:
        required = 2.008f;
        break;
    default:
        return false;
    }
    return dev->settingsVersion() >= required && VTNTouchParamPrivate::hasPresetFirmware(dev);
}

int VTNTouchParam22::smooth(VTNDeviceHID* device)
{
    if (!hasSmooth(device))
        return 0;
    // Shows the stored factor as a level: 250 reads as level 7, and 0 as level 1.
    return VTNTouchParamPrivate::smoothLevel(d_func()->smoothing);
}

void VTNTouchParam22::setSmooth(int value, VTNDeviceHID* device)
{
    // Stores the factor of the level, so level 2 becomes 450 and an unknown level becomes 100.
    if (hasSmooth(device))
        d_func()->smoothing = VTNTouchParamPrivate::smoothFactor(value);
}

int VTNTouchParam22::smoothingFactor() const
{
    return d_func()->smoothing;
}

// --- VTNTouchParamPalvo -----------------------------------------------------------

VTNTouchParamPalvo::VTNTouchParamPalvo(VTNDeviceHID* device, QObject* parent)
    : VTNTouchParam22(new VTNTouchParamPrivate, device, parent)
{
    if (device)
        readDataFromDevice(device);
}

bool VTNTouchParamPalvo::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    // Only product 32 with settings version 1.0 or later.
    return dev && dev->productID == kPalvo55New && dev->settingsVersion() >= kSettingsPalvo;
}

bool VTNTouchParamPalvo::readDataFromDevice(VTNDeviceHID* device)
{
    if (!VTNTouchParam22::readDataFromDevice(device) || !accepts(device))
        return false;
    // Reads threshold and smoothing once more after the VTNTouchParam22 chain.
    return d_func()->readThresholdAndSmoothing(device->d_func());
}

bool VTNTouchParamPalvo::writeDataToDevice(VTNDeviceHID* device)
{
    if (!VTNTouchParam22::writeDataToDevice(device) || !accepts(device))
        return false;
    return d_func()->writeThresholdAndSmoothing(device->d_func());
}

void VTNTouchParamPalvo::clearDataOnDevice(VTNDeviceHID* device)
{
    // The Palvo defaults are written after the VTNTouchParam22 ones, so on a device that takes
    // both, they are the last values sent.
    VTNTouchParam22::clearDataOnDevice(device);
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    if (!dev || !VTNTouchParamPalvo::deviceHasFeature(device))
        return;
    VTNTouchParamPrivate* d = d_func();
    d->tell(dev, kNormalizedThreshold, kPalvoDefaultNormalizedThreshold);
    d->tell(dev, kSmoothing, kPalvoDefaultSmoothing);
}

int VTNTouchParamPalvo::threshold() const
{
    return d_func()->normalizedThreshold;
}

void VTNTouchParamPalvo::setThreshold(int value)
{
    // The Palvo threshold range is 0..200, which thresholdMax and thresholdMin report.
    d_func()->normalizedThreshold = std::clamp(value, 0, 200);
}

int VTNTouchParamPalvo::thresholdMax() const
{
    return 200;
}

int VTNTouchParamPalvo::thresholdMin() const
{
    return 0;
}

bool VTNTouchParamPalvo::hasBlobRejection(VTNDeviceHID*)
{
    // Every Palvo device reports blob rejection, unlike the product-12 exception of
    // VTNTouchParam22.
    return true;
}

bool VTNTouchParamPalvo::hasSmooth(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* dev = hidPrivate(device);
    return dev && dev->settingsVersion() >= kSettingsPalvo;
}

int VTNTouchParamPalvo::smooth(VTNDeviceHID* device)
{
    if (!hasSmooth(device))
        return 0;
    // Palvo smoothing is the factor itself, clamped to 50..1000 rather than turned into a level,
    // so a stored 20 reads as 50.
    return std::clamp<int>(d_func()->smoothing, kPalvoSmoothingMin, kPalvoSmoothingMax);
}

void VTNTouchParamPalvo::setSmooth(int value, VTNDeviceHID* device)
{
    if (hasSmooth(device))
        d_func()->smoothing = std::clamp(value, kPalvoSmoothingMin, kPalvoSmoothingMax);
}
