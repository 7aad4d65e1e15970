/*
 * Holds a touch controller's calibration as zones, each a 3x3 projective matrix with four corner
 * targets, and moves it between a little-endian file block, the controller and the calibration
 * screen. VTNCalibrationPrivate carries the shared state (header fields, zones, targets, the valid
 * flag). copyTo, copyFrom and copyFromChecked serialise the fixed-size block through LEWriter and
 * LEReader, while pullFromDevice and pushToDevice exchange zones in 64-byte command blocks. On the
 * screen side, generateTargets or repositionPoints lays out targets, then setTouchPoints takes one
 * touched point per target, builds the zones from the target grid and has computeMatrices fill
 * each matrix and derive orientation and flips. VTNCalibration and VTNCalibrationMultiZone are the
 * public wrappers over this state, each with its own feature check on the controller.
 */
#include "vtncalibration.h"
#include "vtncalibration_p.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Carries the warnings for refused blocks and failed exchanges, and the debug line on sensor
// inversion.
Q_LOGGING_CATEGORY(lcCalibration, "vtn.features.calibration")

static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8, "the file block stores IEEE doubles");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "the controller takes IEEE floats");
// These sizes are what copyTo and writeZone write field by field. A target is four int32 and two
// doubles. A zone is four targets, nine matrix doubles, the usable byte and seven zero bytes. A
// mismatch stops the build rather than shifting every later zone in the block.
static_assert(VTNCalibrationPrivate::kTargetRecordSize == 4 * 4 + 2 * 8, "a target record is 32 bytes");
static_assert(VTNCalibrationPrivate::kZoneRecordSize == 4 * VTNCalibrationPrivate::kTargetRecordSize + 9 * 8 + 8,
              "a zone record is 208 bytes");
static_assert(VTNCalibrationPrivate::kHeaderSize == 9 * 4 + 4, "the block header is 40 bytes");
// dataSize reports this size, and copyFromChecked demands at least this many bytes before parsing.
static_assert(VTNCalibrationPrivate::kFileBlockSize == 5240, "the calibration file block is 5240 bytes");
// The touched corners are four pairs of u16, 16 bytes from kBlockTouchedOffset, read by
// pullFromDevice and written by pushToDevice inside one block.
static_assert(VTNCalibrationPrivate::kBlockTouchedOffset + 16 <= VTNCalibrationPrivate::kBlockSize,
              "the touched corners fit the cmatrix block");

namespace {

// Command names passed to the controller's request and requestBlock calls.
const QString kCSize = QStringLiteral("csize");
const QString kCMatrix = QStringLiteral("cmatrix");
const QString kCfo = QStringLiteral("cfo");
const QString kCEnable = QStringLiteral("cenable");
const QString kCClear = QStringLiteral("cclear");

// Usability: the diagonal of a matrix must not vanish.
constexpr double kUsableEpsilon = 1e-6;
// Two touched points this close are the same point.
constexpr double kDuplicateEpsilon = 1e-12;
// The controller's touch coordinates are 16-bit.
constexpr int kMaxCoordinate = 65535;

// Explicit little-endian serialisation, independent of the host.
class LEWriter
{
public:
    explicit LEWriter(std::uint8_t* p)
        : m_p(p)
    {
    }
    void i32(qint32 v)
    {
        qToLittleEndian<qint32>(v, m_p);
        m_p += 4;
    }
    void u16(quint16 v)
    {
        qToLittleEndian<quint16>(v, m_p);
        m_p += 2;
    }
    void f32(float v)
    {
        quint32 bits = 0;
        // The float's bit pattern is stored, not a numeric conversion, so the reader gets the
        // exact value back.
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian<quint32>(bits, m_p);
        m_p += 4;
    }
    void f64(double v)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian<quint64>(bits, m_p);
        m_p += 8;
    }
    void u8(quint8 v) { *m_p++ = v; }
    void zeros(std::size_t n)
    {
        std::memset(m_p, 0, n);
        m_p += n;
    }

private:
    std::uint8_t* m_p;
};

// Mirror of LEWriter. It reads without a bounds check, so the caller must supply at least as many
// bytes as it consumes.
class LEReader
{
public:
    explicit LEReader(const std::uint8_t* p)
        : m_p(p)
    {
    }
    qint32 i32()
    {
        const qint32 v = qFromLittleEndian<qint32>(m_p);
        m_p += 4;
        return v;
    }
    quint16 u16()
    {
        const quint16 v = qFromLittleEndian<quint16>(m_p);
        m_p += 2;
        return v;
    }
    float f32()
    {
        const quint32 bits = qFromLittleEndian<quint32>(m_p);
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        m_p += 4;
        return v;
    }
    double f64()
    {
        const quint64 bits = qFromLittleEndian<quint64>(m_p);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        m_p += 8;
        return v;
    }
    quint8 u8() { return *m_p++; }
    void skip(std::size_t n) { m_p += n; }

private:
    const std::uint8_t* m_p;
};

// Emits exactly kZoneRecordSize bytes. For each corner in order it writes device x,y and screen
// x,y as int32, then touched x,y as doubles. The nine matrix entries, the usable byte and seven
// zero bytes follow.
void writeZone(LEWriter& w, const VTNCalibrationZone& zone)
{
    for (const VTNCalibrationTarget& corner : zone.corners) {
        w.i32(corner.devicePoint.x());
        w.i32(corner.devicePoint.y());
        w.i32(corner.screenPoint.x());
        w.i32(corner.screenPoint.y());
        w.f64(corner.touchedPoint.x());
        w.f64(corner.touchedPoint.y());
    }
    for (double h : zone.matrix.h)
        w.f64(h);
    w.u8(zone.usable ? 1 : 0);
    w.zeros(7);
}

// Reads back writeZone's layout. The usable byte is handed out separately so the caller decides
// how to use it.
VTNCalibrationZone readZone(LEReader& r, quint8* usableByte)
{
    VTNCalibrationZone zone;
    for (VTNCalibrationTarget& corner : zone.corners) {
        // Each field goes into its own local first because the order in which function arguments
        // are evaluated is unspecified, and every read moves the cursor.
        const qint32 dx = r.i32();
        const qint32 dy = r.i32();
        const qint32 sx = r.i32();
        const qint32 sy = r.i32();
        const double tx = r.f64();
        const double ty = r.f64();
        corner.devicePoint = QPoint(dx, dy);
        corner.screenPoint = QPoint(sx, sy);
        corner.touchedPoint = QPointF(tx, ty);
    }
    for (double& h : zone.matrix.h)
        h = r.f64();
    *usableByte = r.u8();
    r.skip(7);
    return zone;
}

// A touched coordinate as the controller's 16-bit field holds it.
quint16 wireCoordinate(double v)
{
    // NaN, infinity, zero and negative values all become 0, and the rest truncate and cap. For
    // example -3.2 gives 0, 123.9 gives 123 and 70000 gives 65535.
    if (!std::isfinite(v) || v <= 0)
        return 0;
    if (v >= kMaxCoordinate)
        return quint16(kMaxCoordinate);
    return quint16(v); // truncated
}

// The zero-terminated text at the start of a 64-byte answer.
QString blockText(const std::uint8_t* block)
{
    const char* text = reinterpret_cast<const char*>(block);
    // qstrnlen stops at kBlockSize, so a reply with no terminator yields at most the whole block
    // as text.
    return QString::fromLatin1(text, int(qstrnlen(text, uint(VTNCalibrationPrivate::kBlockSize))));
}

// A negative x marks a corner the user never touched. A NaN x also fails the test, so it counts as
// untouched too.
bool touchedKnown(const QPointF& p)
{
    return p.x() >= 0;
}

} // namespace

// --- VTNCalibrationPrivate ------------------------------------------------------

VTNCalibrationPrivate::~VTNCalibrationPrivate() = default;

std::size_t VTNCalibrationPrivate::dataSize() const
{
    // Always the full block, whatever the number of zones, because copyTo zero-fills the unused
    // slots.
    return kFileBlockSize;
}

void VTNCalibrationPrivate::copyTo(std::uint8_t* buffer) const
{
    LEWriter w(buffer);
    // Header order: zone count, screen size, device size, rotation, orientation, two flips, then
    // the valid and repositioned bytes and two zero bytes, kHeaderSize in all.
    w.i32(numZones);
    w.i32(screenSize.x());
    w.i32(screenSize.y());
    w.i32(deviceWidth);
    w.i32(deviceHeight);
    w.i32(screenRotation);
    w.i32(orientation);
    w.i32(flipX);
    w.i32(flipY);
    w.u8(valid ? 1 : 0);
    w.u8(repositioned ? 1 : 0);
    w.zeros(2);
    // Every one of the kMaxZones slots is written. Slots past the zone list are zero-filled, which
    // parseFileBlock reads as unused, and zones beyond kMaxZones are not written.
    for (int i = 0; i < kMaxZones; ++i) {
        if (i < zones.size())
            writeZone(w, zones.at(i));
        else
            w.zeros(kZoneRecordSize);
    }
}

// The block comes from a file: every field is checked before it is used.
VTNCalibrationPrivate::FileBlock VTNCalibrationPrivate::parseFileBlock(const std::uint8_t* buffer)
{
    FileBlock b;
    LEReader r(buffer);
    b.numZones = r.i32();
    const qint32 screenX = r.i32();
    const qint32 screenY = r.i32();
    b.screenSize = QPoint(screenX, screenY);
    b.deviceWidth = r.i32();
    b.deviceHeight = r.i32();
    b.screenRotation = r.i32();
    b.orientation = r.i32();
    b.flipX = r.i32();
    b.flipY = r.i32();
    const quint8 validByte = r.u8();
    b.repositioned = r.u8() != 0;
    r.skip(2);

    // A single field out of range refuses the header. For example numZones 0, rotation 4 or flipX
    // 2 each make the block not sane.
    b.sane = b.numZones >= 1 && b.numZones <= kMaxZones && screenX >= 0 && screenY >= 0 && b.deviceWidth >= 0
        && b.deviceWidth <= kMaxCoordinate && b.deviceHeight >= 0 && b.deviceHeight <= kMaxCoordinate
        && b.screenRotation >= 0 && b.screenRotation <= 3 && b.orientation >= 0 && b.orientation <= 3
        && (b.flipX == 0 || b.flipX == 1) && (b.flipY == 0 || b.flipY == 1);
    // Returns before any zone is read, so a refused block never carries zones.
    if (!b.sane)
        return b;

    bool allUsable = true;
    bool allFinite = true;
    // Reading stops at the first unused slot, so nothing after a zero-filled slot is read.
    for (int i = 0; i < kMaxZones; ++i) {
        quint8 usableByte = 0;
        VTNCalibrationZone zone = readZone(r, &usableByte);
        // An unused slot is zero-filled. Zones read from a controller carry
        // no device points, so the touched corners must match as well
        // before a slot counts as unused.
        const VTNCalibrationTarget& first = zone.corners[0];
        const VTNCalibrationTarget& fourth = zone.corners[3];
        // In a zero-filled slot, every corner has device point (0,0) and touched point (0,0), so
        // the first and fourth corners compare equal.
        if (fourth.devicePoint == first.devicePoint && fourth.touchedPoint == first.touchedPoint)
            break;
        bool finite = zone.matrix.isFinite();
        bool known = true;
        for (const VTNCalibrationTarget& corner : zone.corners) {
            const QPointF& t = corner.touchedPoint;
            finite = finite && std::isfinite(t.x()) && std::isfinite(t.y());
            // A negative touched coordinate from the file makes the zone unusable, as an untouched
            // corner would.
            known = known && touchedKnown(t);
        }
        // The usable byte only repeats what the matrix says, and files made
        // from a controller's zones leave it 0: it is worked out again.
        Q_UNUSED(usableByte)
        zone.usable = finite && known && isUsable(zone.matrix);
        allFinite = allFinite && finite;
        allUsable = allUsable && zone.usable;
        b.zones.append(zone);
    }
    // The valid flag of an uncalibrated controller's block is set although
    // it holds no zones: such a block loads, but there is nothing to write.
    b.valid = validByte != 0 && !b.zones.isEmpty() && allUsable;
    // More zones than the block counts is a block that does not add up.
    b.consistent = allFinite && b.zones.size() <= b.numZones;
    return b;
}

void VTNCalibrationPrivate::applyFileBlock(const FileBlock& b)
{
    // Copies every header field and the zones. The targets are left as they were.
    numZones = b.numZones;
    screenSize = b.screenSize;
    deviceWidth = b.deviceWidth;
    deviceHeight = b.deviceHeight;
    screenRotation = b.screenRotation;
    orientation = b.orientation;
    flipX = b.flipX;
    flipY = b.flipY;
    repositioned = b.repositioned;
    zones = b.zones;
    valid = b.valid;
}

// A block whose header fields are out of range is refused as a whole: the
// calibration becomes empty and not valid. Zones that do not add up leave it
// not valid, so that it is never written to a controller.
void VTNCalibrationPrivate::copyFrom(const std::uint8_t* buffer)
{
    const FileBlock b = parseFileBlock(buffer);
    if (!b.sane) {
        qCWarning(lcCalibration) << "calibration block refused: fields out of range";
        // Only the zones and the valid, repositioned, orientation and flip fields are reset. The
        // other header fields keep their previous values.
        zones.clear();
        valid = false;
        repositioned = false;
        orientation = flipX = flipY = 0;
        return;
    }
    applyFileBlock(b);
    // The block's values stay loaded, but valid is forced off, so canWriteTo refuses to send them.
    if (!b.consistent) {
        qCWarning(lcCalibration) << "calibration block does not add up: not valid";
        valid = false;
    }
}

// Unlike copyFrom, this also refuses blocks that are not consistent, and on any refusal it leaves
// the current state untouched. The length check guarantees the parser has kFileBlockSize bytes to
// read.
bool VTNCalibrationPrivate::copyFromChecked(const std::uint8_t* buffer, std::size_t length)
{
    if (!buffer || length < kFileBlockSize)
        return false;
    const FileBlock b = parseFileBlock(buffer);
    if (!b.sane || !b.consistent)
        return false;
    applyFileBlock(b);
    return true;
}

bool VTNCalibrationPrivate::pullFromDevice(VTNDeviceHIDPrivate* device)
{
    if (!device)
        return false;
    // An invalid frame size gives 0 by 0, which canWriteTo later fails against.
    const QSize range = device->HIDReportFrameSize;
    deviceWidth = range.isValid() ? range.width() : 0;
    deviceHeight = range.isValid() ? range.height() : 0;
    // The state is cleared before any exchange, so every failure path below leaves no zones and
    // valid false.
    zones.clear();
    valid = false;
    orientation = flipX = flipY = 0;

    const QString size = device->request(kCSize);
    // An empty answer is a lost exchange, not a controller without zones.
    const bool answered = !size.isEmpty() && size != VTNDeviceHIDPrivate::blockedAnswer;
    // A missing or non-numeric answer converts to 0 and is clamped to 1, so one zone is still
    // requested. An answer above kMaxZones is cut to kMaxZones.
    numZones = std::clamp(size.trimmed().toInt(), 1, kMaxZones);

    bool allUsable = true;
    for (int i = 0; i < numZones; ++i) {
        // The request is zero-filled, with the command letters at the start and the zone index,
        // little-endian, at kBlockIndexOffset.
        std::uint8_t request[kBlockSize] = {};
        request[0] = 'b';
        request[1] = 'g';
        request[2] = ' ';
        qToLittleEndian<quint16>(quint16(i), request + kBlockIndexOffset);
        std::uint8_t reply[kBlockSize] = {};
        // A lost answer is a failed read, never a calibration with a zone
        // missing.
        if (!device->requestBlock(kCMatrix, request, reply)) {
            qCWarning(lcCalibration) << "the controller did not answer" << kCMatrix << "for zone" << i;
            zones.clear();
            return false;
        }
        // A controller that does not know the command answers text.
        if (blockText(reply).toLower().contains(QLatin1String("error")))
            continue;

        // The reply carries nine floats of matrix at kBlockMatrixOffset and four u16 touched pairs
        // at kBlockTouchedOffset.
        LEReader r(reply + kBlockMatrixOffset);
        VTNCalibrationZone zone;
        std::array<float, 9> h{};
        for (float& v : h)
            v = r.f32();
        LEReader t(reply + kBlockTouchedOffset);
        for (VTNCalibrationTarget& corner : zone.corners) {
            const quint16 x = t.u16();
            const quint16 y = t.u16();
            corner.touchedPoint = QPointF(x, y);
            // The controller returns no device or screen points. This is why parseFileBlock's
            // unused-slot test also compares the touched corners.
            corner.devicePoint = QPoint(0, 0);
            corner.screenPoint = QPoint(0, 0);
        }
        // An empty slot on the controller (zero h[8], or equal first and fourth touched x) is
        // skipped without failing the read, so the zone list can be shorter than numZones.
        if (h[8] == 0.0f || zone.corners[0].touchedPoint.x() == zone.corners[3].touchedPoint.x())
            continue;
        for (std::size_t k = 0; k < h.size(); ++k)
            zone.matrix.h[k] = h[k];
        zone.usable = isUsable(zone.matrix);
        allUsable = allUsable && zone.usable;
        zones.append(zone);
    }

    // Expects "flipX flipY orientation" separated by single spaces. Any other shape leaves the
    // zeros set above.
    const QStringList parts = device->request(kCfo).trimmed().split(QLatin1Char(' '));
    if (parts.size() == 3) {
        const int fx = parts.at(0).toInt();
        const int fy = parts.at(1).toInt();
        const int o = parts.at(2).toInt();
        // Values the controller cannot hold are a malformed answer.
        if ((fx == 0 || fx == 1) && (fy == 0 || fy == 1) && o >= 0 && o <= 3) {
            flipX = fx;
            flipY = fy;
            orientation = o;
        }
    }

    if (!answered)
        qCWarning(lcCalibration) << "the controller did not answer" << kCSize;
    // A controller without matrices holds no calibration that could be
    // written back: its flips are read, but the block is not valid.
    valid = answered && !zones.isEmpty() && allUsable;
    return answered;
}

bool VTNCalibrationPrivate::pushToDevice(VTNDeviceHIDPrivate* device)
{
    // Only a valid calibration is sent, so blocks refused on load or made from failed touch points
    // never reach the controller.
    if (!device || !valid)
        return false;

    // All blocks are built before any is sent, so a matrix entry that overflows float (for example
    // 1e39 becomes infinity) aborts before the controller is changed.
    QVector<std::array<std::uint8_t, kBlockSize>> blocks;
    for (const VTNCalibrationZone& zone : qAsConst(zones)) {
        std::array<std::uint8_t, kBlockSize> block{};
        block[0] = 'b';
        block[1] = 's';
        block[2] = ' ';
        LEWriter w(block.data() + kBlockMatrixOffset);
        for (double h : zone.matrix.h) {
            const float f = static_cast<float>(h);
            // A matrix that does not fit the controller's floats is not sent at all.
            if (!std::isfinite(f)) {
                qCWarning(lcCalibration) << "a calibration matrix does not fit the controller's floats";
                return false;
            }
            w.f32(f);
        }
        // Bytes 42..43 stay 0: the controller stores written zones in order.
        LEWriter t(block.data() + kBlockTouchedOffset);
        for (const VTNCalibrationTarget& corner : zone.corners) {
            t.u16(wireCoordinate(corner.touchedPoint.x()));
            t.u16(wireCoordinate(corner.touchedPoint.y()));
        }
        blocks.append(block);
    }

    // A calibration that did not reach the controller completely must not be enabled.
    for (const auto& block : qAsConst(blocks)) {
        // The send stops at the first failed block. Earlier blocks have already gone out, but
        // neither the flips nor the enable command are sent.
        if (!device->requestBlock(kCMatrix, block.data(), nullptr))
            return false;
    }
    // Same three fields, in the same order, as pullFromDevice parses from the cfo answer.
    const QString flips = QStringLiteral("%1 %2 %3").arg(flipX).arg(flipY).arg(orientation);
    // Only the blocked answer counts as a failure here. Any other reply is taken as accepted.
    if (device->request(kCfo, flips, false) == VTNDeviceHIDPrivate::blockedAnswer)
        return false;
    if (device->request(kCEnable, QStringLiteral("1"), false) == VTNDeviceHIDPrivate::blockedAnswer)
        return false;
    return true;
}

// Largest n, at most kMaxSide, with n*n not above numZones. For example numZones 10 gives 3, since
// 16 exceeds 10, and numZones 1 gives 1.
int VTNCalibrationPrivate::side() const
{
    int n = 1;
    while (n < kMaxSide && (n + 1) * (n + 1) <= numZones)
        ++n;
    return n;
}

// Rounds the count down to a square and rebuilds the targets. For example 10 gives sqrt 3.16, then
// 3, then 9 zones, and 0 or any negative count gives 1 zone.
void VTNCalibrationPrivate::setNumZones(int count)
{
    const double root = count > 0 ? std::sqrt(double(count)) : 1.0;
    const int n = int(std::clamp(root, 1.0, double(kMaxSide)));
    numZones = n * n;
    generateTargets();
}

// Lays targets row by row inside the margins with an integer step. For example, a span w minus
// twice the margin of 900 with n = 3 gives step 300 and four columns. Rebuilding discards any
// repositioned layout.
void VTNCalibrationPrivate::generateTargets()
{
    targets.clear();
    repositioned = false;
    const qint64 w = screenSize.x();
    const qint64 h = screenSize.y();
    const qint64 n = side();
    const qint64 stepX = (w - 2 * kTargetMargin) / n;
    const qint64 stepY = (h - 2 * kTargetMargin) / n;
    // A screen too small for the margins has no targets (a zero step would
    // never leave the loop).
    if (stepX <= 0 || stepY <= 0)
        return;
    for (qint64 y = kTargetMargin; y <= h - kTargetMargin; y += stepY) {
        for (qint64 x = kTargetMargin; x <= w - kTargetMargin; x += stepX) {
            VTNCalibrationTarget target;
            target.screenPoint = QPoint(int(x), int(y));
            // Scales in 64 bits to avoid overflow. For example x 500 on a 1000-wide screen with
            // device width 4096 gives 2048.
            target.devicePoint = QPoint(int(x * deviceWidth / w), int(y * deviceHeight / h));
            targets.append(target);
        }
    }
}

// Replaces the grid with one zone whose four targets are the rectangle's corners, in the top-left,
// top-right, bottom-left, bottom-right order that setTouchPoints expects for side 1.
void VTNCalibrationPrivate::repositionPoints(const QPoint& p1, const QPoint& p2)
{
    repositioned = true;
    targets.clear();
    numZones = 1;
    const int left = std::min(p1.x(), p2.x());
    const int right = std::max(p1.x(), p2.x());
    const int top = std::min(p1.y(), p2.y());
    const int bottom = std::max(p1.y(), p2.y());
    const qint64 w = screenSize.x();
    const qint64 h = screenSize.y();
    for (const QPoint& p : {QPoint(left, top), QPoint(right, top), QPoint(left, bottom), QPoint(right, bottom)}) {
        VTNCalibrationTarget target;
        target.screenPoint = p;
        // A screen with no width or height maps every target to device 0.
        target.devicePoint = QPoint(w > 0 ? int(p.x() * qint64(deviceWidth) / w) : 0,
                                    h > 0 ? int(p.y() * qint64(deviceHeight) / h) : 0);
        targets.append(target);
    }
}

bool VTNCalibrationPrivate::setTouchPoints(const QList<QPointF>& points)
{
    // A count that does not match the targets leaves the targets unchanged and the calibration not
    // valid.
    if (points.size() != targets.size()) {
        valid = false;
        return false;
    }
    for (int i = 0; i < points.size(); ++i) {
        const QPointF& a = points.at(i);
        // Untouched points are skipped by the duplicate check. They also make any zone that uses
        // them drop out further down.
        if (!(a.x() >= 0))
            continue;
        for (int j = i + 1; j < points.size(); ++j) {
            const QPointF& b = points.at(j);
            if (b.x() >= 0 && std::abs(a.x() - b.x()) <= kDuplicateEpsilon
                && std::abs(a.y() - b.y()) <= kDuplicateEpsilon) {
                // The held calibration stays, but is no longer taken as valid.
                valid = false;
                return false;
            }
        }
    }
    // Touched points are stored only after the duplicate check passes, and in target order.
    for (int i = 0; i < points.size(); ++i)
        targets[i].touchedPoint = points.at(i);
    valid = true;

    // The targets must form the (n + 1) x (n + 1) grid of the zones.
    const int n = side();
    const int columns = n + 1;
    // For example numZones 4 gives side 2, which needs a 3 by 3 grid of 9 targets. Four
    // repositioned targets fit side 1.
    if (targets.size() != columns * columns) {
        zones.clear();
        valid = false;
        return false;
    }

    zones.clear();
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            VTNCalibrationZone zone;
            // Targets are row-major. With columns 3, the zone at r 0, c 1 takes targets 1, 2, 4
            // and 5.
            zone.corners = {{targets.at(r * columns + c), targets.at(r * columns + c + 1),
                             targets.at((r + 1) * columns + c), targets.at((r + 1) * columns + c + 1)}};
            const bool known = std::all_of(zone.corners.begin(), zone.corners.end(),
                                           [](const VTNCalibrationTarget& t) { return touchedKnown(t.touchedPoint); });
            // A zone with an untouched corner is left out, so there can be fewer zones than n*n.
            if (!known)
                continue;
            // The outer zones reach the edges of the controller's range.
            if (c == 0) {
                zone.corners[0].devicePoint.setX(0);
                zone.corners[2].devicePoint.setX(0);
            }
            if (c == n - 1) {
                zone.corners[1].devicePoint.setX(deviceWidth);
                zone.corners[3].devicePoint.setX(deviceWidth);
            }
            if (r == 0) {
                zone.corners[0].devicePoint.setY(0);
                zone.corners[1].devicePoint.setY(0);
            }
            if (r == n - 1) {
                zone.corners[2].devicePoint.setY(deviceHeight);
                zone.corners[3].devicePoint.setY(deviceHeight);
            }
            zones.append(zone);
        }
    }
    if (zones.isEmpty()) {
        valid = false;
        return false;
    }

    const VTNCalibrationZone& first = zones.first();
    // Inversion is judged from the first zone only: X when its top-right touch lies left of its
    // top-left, Y when its bottom-right lies above its top-right.
    const bool invertedX = first.corners[1].touchedPoint.x() < first.corners[0].touchedPoint.x();
    const bool invertedY = first.corners[3].touchedPoint.y() < first.corners[1].touchedPoint.y();
    qCDebug(lcCalibration) << "Sensor inverted in XX" << invertedX << "and in YY" << invertedY;
    for (VTNCalibrationZone& zone : zones) {
        auto& k = zone.corners;
        // Mirrors device x while swapping left and right, so corner 0 stays on the left. For
        // example, width 4096 with x0 0 and x1 2048 becomes x0 2048 and x1 4096.
        if (invertedX) {
            const int x0 = k[0].devicePoint.x(), x1 = k[1].devicePoint.x();
            const int x2 = k[2].devicePoint.x(), x3 = k[3].devicePoint.x();
            k[0].devicePoint.setX(deviceWidth - x1);
            k[1].devicePoint.setX(deviceWidth - x0);
            k[2].devicePoint.setX(deviceWidth - x3);
            k[3].devicePoint.setX(deviceWidth - x2);
        }
        if (invertedY) {
            const int y0 = k[0].devicePoint.y(), y1 = k[1].devicePoint.y();
            const int y2 = k[2].devicePoint.y(), y3 = k[3].devicePoint.y();
            k[0].devicePoint.setY(deviceHeight - y2);
            k[2].devicePoint.setY(deviceHeight - y0);
            k[1].devicePoint.setY(deviceHeight - y3);
            k[3].devicePoint.setY(deviceHeight - y1);
        }
    }

    // Orders zones by their top-left device point, row first and then column. The stable sort
    // keeps zones with equal points in their existing order.
    std::stable_sort(zones.begin(), zones.end(), [](const VTNCalibrationZone& a, const VTNCalibrationZone& b) {
        const QPoint& p = a.corners[0].devicePoint;
        const QPoint& q = b.corners[0].devicePoint;
        return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x();
    });

    // computeMatrices gives the final answer: valid only when every zone yields a usable matrix.
    computeMatrices();
    return valid;
}

// Maps screen pixels into the controller's range, with rotations 1 to 3 swapping or reversing
// axes. By default x scales by dw/w, so 960 on a 1920-wide screen with dw 4096 becomes 2048.
QTransform VTNCalibrationPrivate::screenToDevice() const
{
    const double w = screenSize.x();
    const double h = screenSize.y();
    if (w <= 0 || h <= 0)
        return QTransform(0, 0, 0, 0, 0, 0); // nothing to map: every point lands on the origin
    const double dw = deviceWidth;
    const double dh = deviceHeight;
    QTransform t;
    switch (screenRotation) {
    // Qt applies the last call to the point first, so a point is rotated, then shifted, then
    // scaled. This maps (0,0) to (0, dh) and (w,h) to (dw, 0).
    case 1:
        t.scale(-dw / h, -dh / w);
        t.translate(0, -w);
        t.rotate(90);
        break;
    case 2:
        // Screen origin lands at (dw, dh) and (w,h) at the device origin.
        t.scale(dw / w, dh / h);
        t.translate(w, h);
        t.rotate(180); // a half turn either way; 180 is exact in QTransform
        break;
    case 3:
        // Screen origin lands at (dw, 0) and (w,h) at (0, dh).
        t.scale(dw / h, dh / w);
        t.translate(h, 0);
        t.rotate(90);
        break;
    default:
        t.scale(dw / w, dh / h);
        break;
    }
    return t;
}

int VTNCalibrationPrivate::truncateCoordinate(double value)
{
    // NaN or infinity gives 0. Otherwise 2047.9999999 rounds to 2048 first, 2047.6 truncates to
    // 2047, and negative values truncate toward zero.
    if (!std::isfinite(value))
        return 0;
    // x * Dw / W in floating point may land a hair below the integer that
    // the integer arithmetic of the targets gives; such a value is that integer.
    const double nearest = std::round(value);
    if (std::abs(value - nearest) < 1e-6)
        value = nearest;
    value = std::trunc(value);
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Corners are stored in grid order (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
// Taking 0, 1, 3, 2 walks round the quad.
std::array<QPointF, 4> VTNCalibrationPrivate::touchedQuad(const VTNCalibrationZone& zone)
{
    const auto& k = zone.corners;
    return {{k[0].touchedPoint, k[1].touchedPoint, k[3].touchedPoint, k[2].touchedPoint}};
}

std::array<QPointF, 4> VTNCalibrationPrivate::screenQuad(const VTNCalibrationZone& zone)
{
    const auto& k = zone.corners;
    return {{QPointF(k[0].screenPoint), QPointF(k[1].screenPoint), QPointF(k[3].screenPoint),
             QPointF(k[2].screenPoint)}};
}

// Orientation and flips are reset and then rewritten by each zone in turn, so the last zone's
// values stand. The first failing zone stops the loop, and the zones after it keep their previous
// matrices.
void VTNCalibrationPrivate::computeMatrices()
{
    const QTransform t = screenToDevice();
    orientation = flipX = flipY = 0;
    if (zones.isEmpty()) {
        valid = false;
        return;
    }
    for (VTNCalibrationZone& zone : zones) {
        if (!computeZone(zone, t)) {
            valid = false;
            return;
        }
    }
    valid = true;
}

// Overwrites each corner's screenPoint with its truncated position in the device range, so
// afterwards the screen points hold device coordinates.
bool VTNCalibrationPrivate::computeZone(VTNCalibrationZone& zone, const QTransform& t)
{
    for (VTNCalibrationTarget& corner : zone.corners) {
        const QPointF mapped = t.map(QPointF(corner.screenPoint));
        corner.screenPoint = QPoint(truncateCoordinate(mapped.x()), truncateCoordinate(mapped.y()));
    }
    const QPoint s0 = zone.corners[0].screenPoint;
    const QPoint s1 = zone.corners[1].screenPoint;
    const QPoint s2 = zone.corners[2].screenPoint;
    const QPoint s3 = zone.corners[3].screenPoint;

    VTNMatrix3 matrix;
    bool ok = false;
    // Example: corners (0,0), (100,0), (0,50), (100,50) form such a rectangle.
    if (s0.y() == s1.y() && s2.y() == s3.y() && s0.x() == s2.x() && s1.x() == s3.x()) {
        // The screen corners form an axis-parallel rectangle: invert the
        // direct rectangle-to-touched mapping.
        VTNMatrix3 rectToTouched;
        // rectToQuad maps the rectangle to the touched quad. Its adjoint is the inverse up to a
        // scale factor, which a projective matrix ignores.
        ok = VTNProjective::rectToQuad(s0.x(), s0.y(), s3.x(), s3.y(), touchedQuad(zone), &rectToTouched);
        if (ok)
            matrix = rectToTouched.adjoint();
    } else {
        ok = VTNProjective::quadToQuad(touchedQuad(zone), screenQuad(zone), &matrix);
    }
    if (!ok) {
        zone.usable = false;
        return false;
    }
    return acceptMatrix(zone, matrix, t);
}

// The matrix is stored even when it is refused, but usable stays false until every check passes.
bool VTNCalibrationPrivate::acceptMatrix(VTNCalibrationZone& zone, const VTNMatrix3& matrix, const QTransform& t)
{
    zone.matrix = matrix;
    zone.usable = false;
    if (matrix(2, 2) == 0.0 || !deriveOrientation(matrix, t))
        return false;
    zone.usable = isUsable(matrix);
    return zone.usable;
}

bool VTNCalibrationPrivate::deriveOrientation(const VTNMatrix3& matrix, const QTransform& t)
{
    bool invertible = false;
    const QTransform inverse = t.inverted(&invertible);
    if (!invertible)
        return false;
    // Combines the zone's matrix with the inverse of the screen-to-device transform, then
    // normalises by the bottom-right entry.
    const VTNMatrix3 m = VTNMatrix3::fromTransform(inverse).then(matrix);
    const double w = m(2, 2);
    if (w == 0.0 || !m.isFinite())
        return false;
    const double m11 = m(0, 0) / w, m12 = m(0, 1) / w;
    const double m21 = m(1, 0) / w, m22 = m(1, 1) / w;
    const double n1 = std::hypot(m11, m21);
    const double n2 = std::hypot(m12, m22);
    if (!(n1 > 0) || !(n2 > 0) || !std::isfinite(n1) || !std::isfinite(n2))
        return false;
    const auto nint = [](double v) { return int(std::floor(v + 0.5)); };
    // Each column is reduced to unit length and each entry rounded to -1, 0 or 1. For example m11
    // 0.98 with m21 0.05 gives a 1 and b 0.
    const int a = nint(m11 / n1);
    const int b = nint(m21 / n1);
    const int c = nint(m12 / n2);
    const int d = nint(m22 / n2);

    int o = 0, fx = 0, fy = 0;
    // The rounded signs choose the case. a = d = 1 gives orientation 0, a = d = -1 gives 2, and
    // opposite signs on a and d give a single flip. Otherwise the off-diagonal pair decides: for
    // example b = c = 1 gives orientation 1 with flipY. A pattern matching no case leaves all
    // three at 0.
    if (a == d && a != 0) {
        o = a == 1 ? 0 : 2;
    } else if (a == 1 && d == -1) {
        fy = 1;
    } else if (a == -1 && d == 1) {
        fx = 1;
    } else if (b == c) {
        o = 1;
        (b == 1 ? fy : fx) = 1;
    } else if (b == -1 && c == 1) {
        o = 1;
    } else if (b == 1 && c == -1) {
        o = 3;
    }
    orientation = o;
    flipX = fx;
    flipY = fy;
    return true;
}

// Requires finite entries and diagonal magnitudes above kUsableEpsilon. For example h[4] = 5e-7
// makes the matrix unusable.
bool VTNCalibrationPrivate::isUsable(const VTNMatrix3& m)
{
    if (!m.isFinite())
        return false;
    if (std::abs(m.h[0]) <= kUsableEpsilon || std::abs(m.h[4]) <= kUsableEpsilon || std::abs(m.h[8]) <= kUsableEpsilon)
        return false;
    return std::any_of(m.h.begin(), m.h.end(), [](double v) { return std::abs(v) > kUsableEpsilon; });
}

// --- VTNCalibration ---------------------------------------------------------------

VTNCalibration::VTNCalibration(VTNCalibrationPrivate* dd, const QPoint& screenSize, QObject* parent)
    : VTNDeviceHIDRWProtocol(dd, nullptr, parent)
{
    // Targets are built from the given screen size straight away, before any device size is read.
    dd->screenSize = screenSize;
    dd->generateTargets();
}

VTNCalibration::VTNCalibration(const QPoint& screenSize, VTNDeviceHID* device, QObject* parent)
    : VTNCalibration(new VTNCalibrationPrivate, screenSize, parent)
{
    // A failed read still leaves the object built, with no zones and valid false.
    readDataFromDevice(device);
}

VTNCalibration::~VTNCalibration() = default;

VTNCalibrationPrivate* VTNCalibration::d_func()
{
    return static_cast<VTNCalibrationPrivate*>(VTNDeviceHIDRWProtocol::d_func());
}

const VTNCalibrationPrivate* VTNCalibration::d_func() const
{
    return static_cast<const VTNCalibrationPrivate*>(VTNDeviceHIDRWProtocol::d_func());
}

bool VTNCalibration::isHidDevice(VTNDeviceHID* device)
{
    return hidPrivate(device) != nullptr;
}

void VTNCalibration::takeDeviceSize(VTNDeviceHID* device)
{
    if (!isHidDevice(device))
        return;
    // Copies only the range, with no exchange with the controller. An invalid range gives 0 by 0.
    const QSize range = device->d_func()->HIDReportFrameSize;
    d_func()->deviceWidth = range.isValid() ? range.width() : 0;
    d_func()->deviceHeight = range.isValid() ? range.height() : 0;
}

bool VTNCalibration::readDataFromDevice(VTNDeviceHID* device)
{
    if (!isHidDevice(device))
        return false;
    VTNCalibrationPrivate* d = d_func();
    const bool ok = d->pullFromDevice(device->d_func());
    // Targets are rebuilt after the read, so their device points use the range just read. This
    // happens even when the read failed.
    d->generateTargets();
    return ok;
}

bool VTNCalibration::canWriteTo(VTNDeviceHID* device)
{
    VTNCalibrationPrivate* d = d_func();
    // A width differing from the one the matrices were made with refuses the write. For example, a
    // calibration made at width 4096 is not sent to a controller reporting 32767.
    if (!isHidDevice(device) || !d->valid || !deviceHasFeature(device))
        return false;
    // Matrices are in the coordinates of the controller they were made for.
    const QSize range = device->d_func()->HIDReportFrameSize;
    return range.isValid() && range.width() == d->deviceWidth;
}

bool VTNCalibration::writeDataToDevice(VTNDeviceHID* device)
{
    if (!canWriteTo(device))
        return false;
    return d_func()->pushToDevice(device->d_func());
}

void VTNCalibration::clearDataOnDevice(VTNDeviceHID* device)
{
    // The answer is not checked, so a clear that fails goes unnoticed.
    if (isHidDevice(device))
        device->d_func()->request(kCClear, QString(), false);
}

bool VTNCalibration::deviceHasFeature(VTNDeviceHID* device)
{
    // The controller's settings version, read as a number, must be at least 2.0.
    return isHidDevice(device) && double(device->d_func()->settingsVersion()) >= 2.0;
}

QPoint VTNCalibration::screenSize() const
{
    return d_func()->screenSize;
}

void VTNCalibration::setScreenSize(const QPoint& size)
{
    // Resizing rebuilds the targets, discarding a repositioned layout and the touched points.
    d_func()->screenSize = size;
    d_func()->generateTargets();
}

int VTNCalibration::screenRotation() const
{
    return d_func()->screenRotation;
}

void VTNCalibration::setScreenRotation(int rotation)
{
    // Wraps any integer into 0..3. For example -1 becomes 3 and 5 becomes 1. The targets are not
    // rebuilt.
    d_func()->screenRotation = ((rotation % 4) + 4) % 4;
}

QList<QPoint> VTNCalibration::screenPoints() const
{
    QList<QPoint> points;
    // Row-major target order, the same order setTouchPoints expects its touched points in.
    for (const VTNCalibrationTarget& target : d_func()->targets)
        points.append(target.screenPoint);
    return points;
}

QList<QPoint> VTNCalibration::devicePoints() const
{
    QList<QPoint> points;
    for (const VTNCalibrationTarget& target : d_func()->targets)
        points.append(target.devicePoint);
    return points;
}

bool VTNCalibration::setTouchPoints(const QList<QPointF>& points)
{
    return d_func()->setTouchPoints(points);
}

bool VTNCalibration::valid() const
{
    return d_func()->valid;
}

int VTNCalibration::orientation() const
{
    return d_func()->orientation;
}

int VTNCalibration::flipX() const
{
    return d_func()->flipX;
}

int VTNCalibration::flipY() const
{
    return d_func()->flipY;
}

int VTNCalibration::zoneCount() const
{
    return d_func()->zones.size();
}

QMatrix3x3 VTNCalibration::matrix() const
{
    QMatrix3x3 m; // identity
    const VTNCalibrationPrivate* d = d_func();
    if (d->zones.isEmpty())
        return m;
    // Only the first zone's matrix is reported, narrowed to float. With no zones the result is the
    // identity.
    const VTNMatrix3& h = d->zones.first().matrix;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m(r, c) = float(h(r, c));
    }
    return m;
}

bool VTNCalibration::enableCalibrationOnDevice(VTNDeviceHID* device)
{
    if (!isHidDevice(device))
        return false;
    // A nonzero number in the answer counts as enabled. An empty or non-numeric answer converts to
    // 0 and reads as disabled.
    return device->d_func()->request(kCEnable).trimmed().toInt() != 0;
}

void VTNCalibration::setEnableCalibrationOnDevice(VTNDeviceHID* device, bool on)
{
    if (isHidDevice(device))
        device->d_func()->request(kCEnable, on ? QStringLiteral("1") : QStringLiteral("0"), false);
}

// --- VTNCalibrationMultiZone ----------------------------------------------------------

VTNCalibrationMultiZone::VTNCalibrationMultiZone(const QPoint& screenSize, VTNDeviceHID* device, QObject* parent)
    : VTNCalibration(new VTNCalibrationPrivate, screenSize, parent)
{
    readDataFromDevice(device);
}

bool VTNCalibrationMultiZone::deviceHasFeature(VTNDeviceHID* device)
{
    if (!isHidDevice(device))
        return false;
    // Requires both a newer settings version and a newer firmware version than the single-zone
    // check, both compared as numbers.
    return double(device->d_func()->settingsVersion()) >= 2.001 && double(device->versionf()) > 1.006;
}

int VTNCalibrationMultiZone::numZones() const
{
    return d_func()->numZones;
}

void VTNCalibrationMultiZone::setNumZones(int count)
{
    // Rounds down to a square zone count and rebuilds the targets, so earlier touched points no
    // longer match the layout.
    d_func()->setNumZones(count);
}

void VTNCalibrationMultiZone::repositionPoints(const QPoint& p1, const QPoint& p2)
{
    // Switches to a single zone spanning the two points, whichever corners of the rectangle they
    // are.
    d_func()->repositionPoints(p1, p2);
}
