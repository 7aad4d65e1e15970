/*
 * Copies a touch controller's whole settings into a byte snapshot and back, in four formats:
 * fixed-layout records A and B that start with a magic text and a settings version, and
 * QDataStream streams C and D that carry a settings blob in chunks. The public VTNFirmwareSettings
 * front, as its Kesto or Palvo subclass, first checks that the device's product fits, then hands
 * the device's private object to pullFromDevice or pushToDevice. Kesto picks the format from the
 * controller's "sversion" answer, and Palvo uses format D. Downloads build the snapshot through
 * text exchanges (ask, tell) and 64-byte block exchanges (exchangeBlock), then run the checks an
 * upload would run before keeping it in `data`; uploads parse and check the whole snapshot before
 * their first write. Errors reach `error` through fail(), and static helpers classify, check, save
 * and load snapshots without a device.
 */
#include "vtnfirmwaresettings.h"
#include "vtnfirmwaresettings_p.h"

#include "vtncalibration_p.h"
#include "vtnclock.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnframecolsfactor_p.h"
#include "vtnframeenablecells_p.h"
#include "vtnregularfile.h"
#include "vtntouchparam_p.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>

// Messages below info stay off unless logging rules enable this category; that covers the qCDebug
// lines of fail() and the note of an upload that skips the matrix.
Q_LOGGING_CATEGORY(lcFirmwareSettings, "vtn.features.firmwaresettings", QtInfoMsg)

namespace {

using Private = VTNFirmwareSettingsPrivate;

// Size of one blob chunk moved per block command: stream lengths are rounded up to whole chunks,
// and an upload cuts the blob into pieces of this size.
constexpr int kChunk = Private::kChunkSize;
// Every block exchange sends and receives exactly this many bytes.
constexpr std::size_t kBlock = 64;

// "VTN Orva FSet 2" and a zero byte: the first 16 bytes of formats A and B.
const QByteArray kRecordMagic = QByteArray("VTN Orva FSet 2", 15) + '\0';
// The first string of a format C stream; formatOf and parseStream tell the stream kinds apart by
// this string alone, so it must match exactly.
const QString kStreamHeaderKesto = QStringLiteral("Vortane Orva File Settings v2.4");
// The first string of a format D stream.
const QString kStreamHeaderPalvo = QStringLiteral("Vortane Firmware Settings Palvo v1.0");
// The Palvo controller's answer while it is still busy; pollWhileWaiting asks again when it gets
// it.
const QString kWait = QStringLiteral("Wait");
// The only "sble" answer that counts as a completed Palvo upload.
const QString kFinished = QStringLiteral("Finished");

// Stored files must read the same whatever Qt the program is built with.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;
// The strings of a settings stream are short: a header, a version, a
// number, a key.
constexpr quint32 kMaxStreamStringBytes = 1024;

// Record offsets shared by formats A and B.
constexpr int kSettingsMajor = 16;
constexpr int kSettingsMinor = 17;
// Firmware version bytes, filled from the "dversion" answer split at the dot.
constexpr int kFirmwareMajor = 18;
constexpr int kFirmwareMinor = 19;
// The "dbuild" answer is cut to this many Latin-1 bytes and padded with zeros.
constexpr int kBuildSize = 40;

// Format A.
constexpr int kA_Enable = 20;
constexpr int kA_Gain = 21;
constexpr int kA_Threshold = 22;
constexpr int kA_ThresholdMax = 23;
constexpr int kA_ThresholdMin = 24;
constexpr int kA_BlurMode = 25;
constexpr int kA_Strong = 26;
constexpr int kA_DutyCycle = 27;
constexpr int kA_CalibrationEnable = 28;
constexpr int kA_FlipX = 29;
constexpr int kA_FlipY = 30;
constexpr int kA_Orientation = 31;
constexpr int kA_Matrix = 32;
// Nine little-endian floats of four bytes each, bytes 32..67; uploadRecordA reads them back before
// deciding whether to write them.
constexpr int kA_MatrixSize = 36;
// The build text fills bytes 68..107.
constexpr int kA_Build = 68;
// Bytes 18..27 before anything is read: firmware 1.0, touches on, gain 7,
// threshold 20 in 5..20, blur mode 1, no strong touch, duty cycle 26.
constexpr std::array<quint8, 10> kA_Defaults = {1, 0, 0, 7, 20, 20, 5, 1, 0, 26};

// Format B.
constexpr int kB_Gain = 20;
constexpr int kB_Enable = 21;
constexpr int kB_DutyCycle = 22;
constexpr int kB_Build = 23;
// Holds the low byte of the device's product ID; uploadRecordB refuses a record whose byte differs
// from the controller's ID.
constexpr int kB_ProductID = 67;

// The "cmatrix" block: matrix at 3..38, zone index at 42..43.
constexpr int kMatrixOffset = 3;

// Named in the refusal messages of VTNFirmwareSettingsKesto when a device fails deviceHasFeature.
const QString kKestoPurpose = QStringLiteral("ORVA products and the older PALVO products");

// A settings or firmware version as two non-negative integers.
struct Version
{
    int major = 0;
    int minor = 0;
};

// "2.004" -> 2, 4: exactly two parts, both numbers.
bool parseVersion(const QString& text, Version* version)
{
    // Surrounding white space is dropped first, so an answer such as " 2.4" parses; "2" and
    // "2.4.1" fail on the part count.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    bool okMajor = false;
    bool okMinor = false;
    const int major = parts.at(0).toInt(&okMajor);
    const int minor = parts.at(1).toInt(&okMinor);
    if (!okMajor || !okMinor || major < 0 || minor < 0)
        return false;
    *version = Version{major, minor};
    return true;
}

// An answer stored in one byte of a record; not a number reads as 0.
char byteOf(int value)
{
    // Clamps to one byte: 300 stores 255 and -5 stores 0.
    return char(quint8(qBound(0, value, 255)));
}

char byteOf(const QString& answer)
{
    // toInt without an ok flag gives 0 for text such as "abc", so such an answer stores 0 rather
    // than failing the download.
    return byteOf(answer.trimmed().toInt());
}

// "tcenable": the soft modes are stored as the hard ones.
char enableByte(const QString& answer)
{
    const int mode = answer.trimmed().toInt();
    // Mode 2 stores 1 and mode 3 stores 0; every other value is stored as it is, clamped to a
    // byte.
    return byteOf(mode == 2 ? 1 : mode == 3 ? 0 : mode);
}

int roundUpToChunks(int length)
{
    // Rounds a length up to whole chunks: with a chunk size of 32, a length of 70 gives 96 and a
    // length of 64 stays 64.
    return (length + kChunk - 1) / kChunk * kChunk;
}

QString blockText(const QByteArray& reply)
{
    // A block reply is zero-padded to 64 bytes, so its text ends at the first zero byte, or spans
    // all 64 bytes when there is none.
    const int end = reply.indexOf('\0');
    return QString::fromLatin1(end < 0 ? reply : reply.left(end));
}

bool isError(const QString& answer)
{
    // Matches "error" anywhere and in any case, so "ERROR: busy" and "cmd error" both count.
    return answer.toLower().contains(QLatin1String("error"));
}

// --- exchanges ----------------------------------------------------------------------

// Text exchange that waits: false when it was refused or got no answer.
bool ask(VTNDeviceHIDPrivate* device, const QString& name, QString* answer, const QString& value = QString())
{
    *answer = device->request(name, value, true);
    // An empty answer and the blockedAnswer marker both count as failure; any other text, an error
    // text included, is returned as success for the caller to judge.
    return !answer->isEmpty() && *answer != VTNDeviceHIDPrivate::blockedAnswer;
}

// Text exchange without waiting: false only when refused.
bool tell(VTNDeviceHIDPrivate* device, const QString& name, const QString& value)
{
    // Without waiting there is no answer to judge, so only the blockedAnswer marker counts as
    // failure.
    return device->request(name, value, false) != VTNDeviceHIDPrivate::blockedAnswer;
}

// Binary exchange; `reply` (when given) receives the 64 answer bytes.
bool exchangeBlock(VTNDeviceHIDPrivate* device, const QString& name, const QByteArray& payload,
                   QByteArray* reply = nullptr)
{
    // The payload goes into a zeroed 64-byte buffer: a shorter payload is padded with zeros and
    // bytes past 64 are dropped.
    std::uint8_t data[kBlock] = {};
    std::memcpy(data, payload.constData(), std::min<std::size_t>(std::size_t(payload.size()), kBlock));
    std::uint8_t answer[kBlock] = {};
    // When no reply is wanted, the device gets a null answer pointer.
    const bool ok = device->requestBlock(name, data, reply ? answer : nullptr);
    // The reply is set to all 64 bytes even when the exchange failed, so callers can still quote
    // its text in their error messages.
    if (reply)
        *reply = QByteArray(reinterpret_cast<const char*>(answer), int(kBlock));
    return ok;
}

QString palvoCommand(const char* prefix, int offset)
{
    // Appends the offset as four zero-padded decimal digits: ("sbsr", 96) gives "sbsr0096".
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(offset, 4, 10, QLatin1Char('0'));
}

// --- settings streams -----------------------------------------------------------------

// Checks the length prefix of the next string or byte array against what is
// left of the stream before QDataStream reads it.
bool nextLengthFits(QDataStream& in, quint32 limit, bool utf16)
{
    QIODevice* device = in.device();
    // peek reads the four-byte length prefix without consuming it, so QDataStream then reads the
    // same item from its start.
    const QByteArray prefix = device->peek(4);
    if (prefix.size() != 4)
        return false;
    // QDataStream writes string and array lengths as a big-endian quint32 byte count; 0xFFFFFFFF
    // marks a null value with no bytes after it.
    const quint32 length = qFromBigEndian<quint32>(prefix.constData());
    if (length == 0xFFFFFFFFu) // a null string or array
        return true;
    // A length above the limit, or beyond the bytes left after the prefix, fails here, before
    // QDataStream would allocate for it.
    if (length > limit || qint64(length) > device->bytesAvailable() - 4)
        return false;
    // A QString is stored as UTF-16, two bytes per unit, so an odd byte count cannot be a string.
    return !utf16 || length % 2 == 0;
}

bool readString(QDataStream& in, QString* text)
{
    // At most 1024 bytes, which is 512 UTF-16 units.
    if (!nextLengthFits(in, kMaxStreamStringBytes, true))
        return false;
    in >> *text;
    // A read past the end leaves a status other than Ok and fails here.
    return in.status() == QDataStream::Ok;
}

bool readBytes(QDataStream& in, QByteArray* bytes, quint32 limit)
{
    if (!nextLengthFits(in, limit, false))
        return false;
    in >> *bytes;
    return in.status() == QDataStream::Ok;
}

// The parts of a format C or D stream, checked for consistency.
struct BlobStream
{
    // The settings version text as stored; parseStream parses it into `version`.
    QString settingsVersion;
    Version version;
    // The settings length in bytes before rounding up to whole chunks.
    int length = 0;
    QString key; // format C only
    // The settings in whole chunks; parseStream requires its size to equal `length` rounded up to
    // chunks.
    QByteArray blob;
};

// Parses a settings stream; false with `why` set when it is not one, is
// truncated or does not add up.
bool parseStream(const QByteArray& data, const QString& header, bool withKey, BlobStream* stream, QString* why)
{
    // Reads with the same stream version that downloads write with, so a saved stream loads in any
    // build.
    QDataStream in(data);
    in.setVersion(kStreamVersion);
    QString readHeader;
    if (!readString(in, &readHeader) || readHeader != header) {
        *why = QStringLiteral("The file is not a settings file of this kind (expected \"%1\").").arg(header);
        return false;
    }
    // Format C carries four strings (header, version, length, key) before the blob; format D has
    // no key.
    QString lengthText;
    if (!readString(in, &stream->settingsVersion) || !readString(in, &lengthText)
        || (withKey && !readString(in, &stream->key))) {
        *why = QStringLiteral("The settings file is truncated or damaged.");
        return false;
    }
    // The version must be "major.minor" in numbers; each caller checks the major.
    if (!parseVersion(stream->settingsVersion, &stream->version)) {
        *why = QStringLiteral("The settings file names no valid settings version (\"%1\").")
                   .arg(stream->settingsVersion);
        return false;
    }
    bool ok = false;
    // The length is stored as text; it is trimmed and must lie in 1..kMaxBlobSize.
    stream->length = lengthText.trimmed().toInt(&ok);
    if (!ok || stream->length <= 0 || stream->length > Private::kMaxBlobSize) {
        *why = QStringLiteral("The settings file gives an invalid settings length (\"%1\").").arg(lengthText);
        return false;
    }
    // The blob's own length prefix is held to kMaxBlobSize too, before its bytes are read.
    if (!readBytes(in, &stream->blob, quint32(Private::kMaxBlobSize))) {
        *why = QStringLiteral("The settings file is truncated or damaged.");
        return false;
    }
    // With a chunk size of 32, a stated length of 70 needs a blob of exactly 96 bytes; a blob of
    // 64 or 128 bytes fails.
    if (stream->blob.size() != roundUpToChunks(stream->length)) {
        *why = QStringLiteral("The settings file holds %1 bytes of settings where its length says %2.")
                   .arg(stream->blob.size())
                   .arg(stream->length);
        return false;
    }
    // Trailing bytes fail the parse, so a stream followed by other data is not taken.
    if (!in.atEnd()) {
        *why = QStringLiteral("The settings file has unexpected data at its end.");
        return false;
    }
    return true;
}

bool isKestoProduct(int productID)
{
    // Used by VTNFirmwareSettingsKesto::deviceHasFeature with the device's product ID.
    return productID >= 2 && productID <= 14 && productID % 2 == 0;
}

// --- snapshot checks --------------------------------------------------------------------
// Everything an upload checks of a snapshot before it talks to the
// controller. A download runs the same checks on what it made, so that a
// saved file always loads back.

bool failWhy(QString* why, const QString& reason)
{
    *why = reason;
    // Returns false so callers can write `return failWhy(...)`.
    return false;
}

// The settings version of a "VTN Orva FSet 2" record (bytes 16 and 17).
bool recordVersion(const QByteArray& data, Version* version, QString* why)
{
    // Bytes 16 and 17 must exist, so a record needs at least 18 bytes.
    if (data.size() < kSettingsMinor + 1)
        return failWhy(why, QStringLiteral("The settings file is truncated."));
    *version = Version{quint8(data.at(kSettingsMajor)), quint8(data.at(kSettingsMinor))};
    return true;
}

bool checkRecordA(const QByteArray& data, QString* why)
{
    // Format A has one fixed size; any other length fails, whatever the bytes hold.
    if (data.size() != Private::kRecordASize)
        return failWhy(why, QStringLiteral("The settings file has %1 bytes instead of %2.")
                                .arg(data.size())
                                .arg(Private::kRecordASize));
    return true;
}

// A format B record taken apart.
struct RecordB
{
    // Sensor width and height in cells, read from the two bytes at kCellsOffset.
    int columns = 0;
    int rows = 0;
    // Number of column factors, read from the byte at touchEnd that opens the factor block.
    int factorCount = 0;
    // Single bytes taken from kB_ProductID, kB_Gain and kB_Enable.
    int productID = 0;
    int gain = 0;
    int enable = 0;
    // The four blocks the record carries, each copied into its feature's private object by
    // copyFromChecked and later pushed by uploadRecordB.
    VTNCalibrationPrivate calibration;
    VTNFrameEnableCellsPrivate cells;
    VTNTouchParamPrivate touch;
    VTNFrameColsFactorPrivate factors;
};

// Every length and offset is checked before a block is read.
bool parseRecordB(const QByteArray& data, RecordB* record, QString* why)
{
    const int size = data.size();
    if (size < Private::kCellsOffset + 2)
        return failWhy(why, QStringLiteral("The settings file is truncated."));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    // The mask size comes from the record itself, so each offset after it is computed from these
    // two bytes and checked against the size before it is read.
    const int w = bytes[Private::kCellsOffset];
    const int h = bytes[Private::kCellsOffset + 1];
    // Example: a 40 x 30 sensor gives cellsEnd = kCellsOffset + 2 + 1200; the touch block follows,
    // then the factor block.
    const int cellsEnd = Private::kCellsOffset + 2 + w * h;
    const int touchEnd = cellsEnd + Private::kTouchParamSize;
    // The factor count byte at touchEnd must be present before it is read.
    if (size < touchEnd + 2)
        return failWhy(why, QStringLiteral("The settings file is truncated."));
    const int c = bytes[touchEnd];
    // The total follows from the variable parts: 1200 mask bytes and 40 factors make 1240 +
    // kRecordBFixedSize bytes, and a record that is shorter or longer fails.
    const int expected = w * h + c + Private::kRecordBFixedSize;
    if (size < expected)
        return failWhy(why, QStringLiteral("The settings file is truncated (%1 of %2 bytes).").arg(size).arg(expected));
    if (size > expected)
        return failWhy(why, QStringLiteral("The settings file has %1 bytes where its contents make %2.")
                                .arg(size)
                                .arg(expected));
    // The calibration sits at a fixed offset with a fixed size.
    if (!record->calibration.copyFromChecked(bytes + Private::kCalibrationOffset,
                                             std::size_t(Private::kCalibrationSize)))
        return failWhy(why, QStringLiteral("The calibration in the settings file is damaged."));
    // The cell block includes its two size bytes; the factor block runs from touchEnd to the end
    // of the record, its count byte included.
    if (!record->cells.copyFromChecked(bytes + Private::kCellsOffset, std::size_t(cellsEnd - Private::kCellsOffset))
        || !record->touch.copyFromChecked(bytes + cellsEnd, std::size_t(Private::kTouchParamSize))
        || !record->factors.copyFromChecked(bytes + touchEnd, std::size_t(size - touchEnd)))
        return failWhy(why, QStringLiteral("The settings file is damaged."));
    record->columns = w;
    record->rows = h;
    record->factorCount = c;
    record->productID = bytes[kB_ProductID];
    record->gain = bytes[kB_Gain];
    record->enable = bytes[kB_Enable];
    return true;
}

// Format C, with the text that commits it on the controller.
bool parseKestoStream(const QByteArray& data, BlobStream* stream, QByteArray* commit, QString* why)
{
    if (!parseStream(data, kStreamHeaderKesto, true, stream, why))
        return false;
    // A format C stream must be of settings major 2; its minor is not checked.
    if (stream->version.major != 2)
        return failWhy(why, QStringLiteral("The settings file holds settings of version %1; only version 2.x "
                                           "settings are taken.")
                                .arg(stream->settingsVersion));
    *commit = (stream->key + QLatin1Char(' ') + QString::number(stream->length)).toLatin1();
    // The commit text goes into a zeroed 64-byte block, so at most 63 bytes leave a terminating
    // zero there. Example: key "k1" and length 70 give "k1 70".
    if (commit->size() >= int(kBlock) || commit->contains('\0'))
        return failWhy(why, QStringLiteral("The settings file holds an invalid settings key."));
    return true;
}

// Format D.
bool parsePalvoStream(const QByteArray& data, BlobStream* stream, QString* why)
{
    if (!parseStream(data, kStreamHeaderPalvo, false, stream, why))
        return false;
    // Chunk i is addressed by byte offset i * kChunk, and the last chunk's offset must not pass
    // kMaxPalvoOffset: with a chunk size of 32, a 96-byte blob's last offset is 64.
    if ((stream->blob.size() / kChunk - 1) * kChunk > Private::kMaxPalvoOffset)
        return failWhy(why, QStringLiteral("The settings in the file are too large for the controller."));
    return true;
}

// A snapshot of formats A, B or C, checked as an upload checks it.
bool checkKestoSnapshot(const QByteArray& data, QString* why)
{
    // A record starts with the magic's first kMagicSize - 1 bytes; anything else is tried as a
    // format C stream.
    if (!data.startsWith(kRecordMagic.left(Private::kMagicSize - 1))) {
        BlobStream stream;
        QByteArray commit;
        return parseKestoStream(data, &stream, &commit, why);
    }
    Version version;
    if (!recordVersion(data, &version, why))
        return false;
    // Settings version 2.0 is format A and 2.1 to 2.3 is format B; other versions, and any major
    // but 2, are refused here.
    if (version.major == 2 && version.minor == 0)
        return checkRecordA(data, why);
    if (version.major == 2 && version.minor <= 3) {
        RecordB record;
        return parseRecordB(data, &record, why);
    }
    return failWhy(why, QStringLiteral("The settings file names settings version %1.%2, which no upload takes.")
                            .arg(version.major)
                            .arg(version.minor));
}

// A download that made what an upload would refuse is a failure: a backup
// that cannot be restored is worse than none.
const QString kUnsaveable = QStringLiteral("The controller's settings cannot be saved: %1");


} // namespace

// --- VTNFirmwareSettingsPrivate ----------------------------------------------------------

VTNFirmwareSettingsPrivate::~VTNFirmwareSettingsPrivate() = default;

std::size_t VTNFirmwareSettingsPrivate::dataSize() const
{
    return std::size_t(data.size());
}

void VTNFirmwareSettingsPrivate::copyTo(std::uint8_t* buffer) const
{
    // The caller's buffer must hold dataSize() bytes.
    std::memcpy(buffer, data.constData(), std::size_t(data.size()));
}

void VTNFirmwareSettingsPrivate::copyFrom(const std::uint8_t* buffer)
{
    // Takes exactly as many bytes as `data` already holds, so the size never changes here and an
    // empty object copies nothing.
    data = QByteArray(reinterpret_cast<const char*>(buffer), data.size());
}

bool VTNFirmwareSettingsPrivate::copyFromChecked(const std::uint8_t* buffer, std::size_t length)
{
    // A null buffer, or a length above VTNFirmwareSettings::kMaxFileSize, is refused and leaves
    // `data` as it was.
    if (!buffer || length > std::size_t(VTNFirmwareSettings::kMaxFileSize))
        return false;
    data = QByteArray(reinterpret_cast<const char*>(buffer), int(length));
    return true;
}

bool VTNFirmwareSettingsPrivate::fail(const QString& reason)
{
    // Keeps the reason for errorString() and logs it at debug level; the false result lets callers
    // write `return fail(...)`.
    error = reason;
    qCDebug(lcFirmwareSettings).noquote() << reason;
    return false;
}

// --- Kesto: download -----------------------------------------------------------------------

bool VTNFirmwareSettingsKestoPrivate::pullFromDevice(VTNDeviceHIDPrivate* device)
{
    error.clear();
    // A failed download leaves nothing that could be mistaken for settings.
    data.clear();
    QString answer;
    // The settings version picks the format: 2.0 gives a format A record, 2.1 to 2.3 a format B
    // record, and 2.4 or higher a format C stream.
    if (!ask(device, QStringLiteral("sversion"), &answer))
        return fail(QStringLiteral("The controller did not tell its settings version."));
    Version version;
    // Only major 2 is downloaded; "3.0", or an answer that does not parse, fails before any other
    // exchange.
    if (!parseVersion(answer, &version) || version.major != 2)
        return fail(QStringLiteral("Settings version \"%1\" of the controller is not supported.").arg(answer));

    QByteArray snapshot;
    bool ok = false;
    if (version.minor == 0)
        ok = downloadRecordA(device, &snapshot);
    else if (version.minor <= 3)
        ok = downloadRecordB(device, version.major, version.minor, &snapshot);
    else
        ok = downloadStream(device, answer, &snapshot);
    if (!ok)
        return false;
    QString why;
    // The snapshot is kept only if an upload would take it; on failure `data` stays empty.
    if (!checkKestoSnapshot(snapshot, &why))
        return fail(kUnsaveable.arg(why));
    data = snapshot;
    return true;
}

bool VTNFirmwareSettingsKestoPrivate::downloadRecordA(VTNDeviceHIDPrivate* device, QByteArray* snapshot)
{
    // Starts from a zeroed record holding the magic and the defaults in bytes 18..27, so a byte
    // that no answer fills keeps its default.
    QByteArray r(kRecordASize, '\0');
    r.replace(0, kMagicSize, kRecordMagic);
    for (std::size_t i = 0; i < kA_Defaults.size(); ++i)
        r[kFirmwareMajor + int(i)] = char(kA_Defaults[i]);

    QString answer;
    // Any unanswered query fails the whole download and names the query in the error.
    const auto read = [&](const QString& name) {
        if (ask(device, name, &answer))
            return true;
        return fail(QStringLiteral("The controller did not answer \"%1\".").arg(name));
    };

    if (!read(QStringLiteral("sversion")))
        return false;
    Version settings;
    // A version that does not parse leaves bytes 16 and 17 zero, and the snapshot check then
    // refuses the record.
    if (parseVersion(answer, &settings)) {
        r[kSettingsMajor] = byteOf(settings.major);
        r[kSettingsMinor] = byteOf(settings.minor);
    }
    if (!read(QStringLiteral("dversion")))
        return false;
    // "1.12" stores 1 and 12; fewer than two parts keeps the default 1.0, and extra parts are
    // ignored.
    const QStringList firmware = answer.trimmed().split(QLatin1Char('.'));
    if (firmware.size() >= 2) {
        r[kFirmwareMajor] = byteOf(firmware.at(0));
        r[kFirmwareMinor] = byteOf(firmware.at(1));
    }
    if (!read(QStringLiteral("tcenable")))
        return false;
    r[kA_Enable] = enableByte(answer);
    if (!read(QStringLiteral("gain")))
        return false;
    r[kA_Gain] = byteOf(answer);
    // "threshol": the controller's name of the threshold is 8 characters.
    if (!read(QStringLiteral("threshol")))
        return false;
    r[kA_Threshold] = byteOf(answer);
    if (!read(QStringLiteral("thbound")))
        return false;
    // The controller answers "min max": "5 20" stores 20 in byte 23 and 5 in byte 24.
    const QStringList bounds = answer.trimmed().split(QLatin1Char(' '));
    if (bounds.size() >= 2) {
        r[kA_ThresholdMax] = byteOf(bounds.at(1));
        r[kA_ThresholdMin] = byteOf(bounds.at(0));
    }
    if (!read(QStringLiteral("bmode")))
        return false;
    r[kA_BlurMode] = byteOf(answer);
    if (!read(QStringLiteral("tcstrong")))
        return false;
    r[kA_Strong] = byteOf(answer);
    if (!read(QStringLiteral("ddcycle")))
        return false;
    r[kA_DutyCycle] = byteOf(answer);
    if (!read(QStringLiteral("cenable")))
        return false;
    r[kA_CalibrationEnable] = byteOf(answer);

    // Zone 0 of the calibration; a controller without one answers an error
    // and the matrix stays zero.
    QByteArray request(int(kBlock), '\0');
    // The request is "bg " in bytes 0..2 with zeros elsewhere; bytes 42..43 stay zero, so it asks
    // for zone 0.
    request[0] = 'b';
    request[1] = 'g';
    request[2] = ' ';
    // The zone index (bytes 42..43) is 0.
    QByteArray reply;
    // A failed exchange fails the download, but an error text in the reply only leaves the matrix
    // zero.
    if (!exchangeBlock(device, QStringLiteral("cmatrix"), request, &reply))
        return fail(QStringLiteral("The controller did not answer \"cmatrix\"."));
    // The 36 matrix bytes are copied from reply bytes 3..38 into record bytes 32..67.
    if (!isError(blockText(reply)))
        r.replace(kA_Matrix, kA_MatrixSize, reply.mid(kMatrixOffset, kA_MatrixSize));

    if (!read(QStringLiteral("cfo")))
        return false;
    const QStringList flips = answer.trimmed().split(QLatin1Char(' '));
    // Exactly three values, "flipX flipY orientation", are needed; any other count leaves bytes
    // 29..31 zero.
    if (flips.size() == 3) {
        r[kA_FlipX] = byteOf(flips.at(0));
        r[kA_FlipY] = byteOf(flips.at(1));
        r[kA_Orientation] = byteOf(flips.at(2));
    }
    if (!read(QStringLiteral("dbuild")))
        return false;
    // "B123" is stored as those four bytes and 36 zero bytes; a longer text is cut at 40.
    r.replace(kA_Build, kBuildSize, answer.toLatin1().left(kBuildSize).leftJustified(kBuildSize, '\0'));
    *snapshot = r;
    return true;
}

bool VTNFirmwareSettingsKestoPrivate::downloadRecordB(VTNDeviceHIDPrivate* device, int major, int minor,
                                                      QByteArray* snapshot)
{
    // The cell mask is read first because its width and height set the record's size.
    VTNFrameEnableCellsPrivate cells;
    if (!cells.pullFromDevice(device))
        return fail(QStringLiteral("The controller did not give its cell mask."));
    const int w = cells.size.width();
    const int h = cells.size.height();
    // Each side is stored in one byte, so only 1..255 cells per side fit.
    if (w <= 0 || h <= 0 || w > 255 || h > 255)
        return fail(QStringLiteral("A sensor of %1 x %2 cells cannot be stored in a settings file.").arg(w).arg(h));
    VTNFrameColsFactorPrivate factors;
    if (!factors.pullFromDevice(device))
        return fail(QStringLiteral("The controller did not give its column factors."));
    const int c = factors.factors.size();
    // The factor count is stored in one byte too.
    if (c > 255)
        return fail(QStringLiteral("%1 column factors cannot be stored in a settings file.").arg(c));

    const int cellsEnd = kCellsOffset + 2 + w * h;
    const int touchEnd = cellsEnd + kTouchParamSize;
    // A zeroed record sized from the variable parts, laid out as parseRecordB reads it back.
    QByteArray r(w * h + c + kRecordBFixedSize, '\0');
    r.replace(0, kMagicSize, kRecordMagic);
    // The version bytes are the controller's own, so a 2.3 controller gives a 2.3 record.
    r[kSettingsMajor] = byteOf(major);
    r[kSettingsMinor] = byteOf(minor);

    QString answer;
    const auto read = [&](const QString& name) {
        if (ask(device, name, &answer))
            return true;
        return fail(QStringLiteral("The controller did not answer \"%1\".").arg(name));
    };
    if (!read(QStringLiteral("dversion")))
        return false;
    const QStringList firmware = answer.trimmed().split(QLatin1Char('.'));
    if (firmware.size() >= 2) {
        r[kFirmwareMajor] = byteOf(firmware.at(0));
        r[kFirmwareMinor] = byteOf(firmware.at(1));
    }
    if (!read(QStringLiteral("tcenable")))
        return false;
    r[kB_Enable] = enableByte(answer);
    if (!read(QStringLiteral("gain")))
        return false;
    r[kB_Gain] = byteOf(answer);
    if (!read(QStringLiteral("ddcycle")))
        return false;
    r[kB_DutyCycle] = byteOf(answer);
    if (!read(QStringLiteral("dbuild")))
        return false;
    r.replace(kB_Build, kBuildSize, answer.toLatin1().left(kBuildSize).leftJustified(kBuildSize, '\0'));
    // Only the low byte of the product ID is stored.
    r[kB_ProductID] = char(quint8(device->productID & 0xFF));

    auto* bytes = reinterpret_cast<std::uint8_t*>(r.data());
    VTNCalibrationPrivate calibration;
    if (!calibration.pullFromDevice(device))
        return fail(QStringLiteral("The controller did not give its calibration."));
    // copyTo writes dataSize() bytes, so a block of any size other than kCalibrationSize is
    // refused before anything is copied.
    if (calibration.dataSize() != std::size_t(kCalibrationSize))
        return fail(QStringLiteral("The calibration block does not fit the settings file."));
    calibration.copyTo(bytes + kCalibrationOffset);
    // The mask comes from the object read at the start, so the mask and the record size agree.
    cells.copyTo(bytes + kCellsOffset);

    VTNTouchParamPrivate touch;
    if (!touch.pullFromDevice(device))
        return fail(QStringLiteral("The controller did not give its touch parameters."));
    if (touch.dataSize() != std::size_t(kTouchParamSize))
        return fail(QStringLiteral("The touch-parameter block does not fit the settings file."));
    // The touch block goes at cellsEnd and the factors at touchEnd; the snapshot check in
    // pullFromDevice parses these offsets back.
    touch.copyTo(bytes + cellsEnd);
    factors.copyTo(bytes + touchEnd);
    *snapshot = r;
    return true;
}

bool VTNFirmwareSettingsKestoPrivate::downloadStream(VTNDeviceHIDPrivate* device, const QString& settingsVersion,
                                                     QByteArray* snapshot)
{
    QByteArray reply;
    // "sbb" opens the read session; when it fails, no "sbe" is sent.
    if (!exchangeBlock(device, QStringLiteral("sbb"), QByteArray(), &reply) || isError(blockText(reply)))
        return fail(QStringLiteral("The controller refused to give its settings (%1).").arg(blockText(reply)));

    // From here on the read session is closed whatever happens; closing
    // commits nothing.
    const auto failAndClose = [&](const QString& reason) {
        exchangeBlock(device, QStringLiteral("sbe"), QByteArray(), &reply);
        return fail(reason);
    };

    // "sbl" answers the settings length as text.
    if (!exchangeBlock(device, QStringLiteral("sbl"), QByteArray(), &reply) || isError(blockText(reply)))
        return failAndClose(QStringLiteral("The controller did not give the length of its settings."));
    // The untrimmed text goes into the stream; parseStream trims it again when the stream is read.
    const QString lengthText = blockText(reply);
    bool ok = false;
    const int length = lengthText.trimmed().toInt(&ok);
    if (!ok || length <= 0 || length > kMaxBlobSize)
        return failAndClose(QStringLiteral("The controller gave an invalid settings length (\"%1\").").arg(lengthText));

    // "sbk" answers the settings key, which an upload sends back with the length to commit.
    if (!exchangeBlock(device, QStringLiteral("sbk"), QByteArray(), &reply) || isError(blockText(reply)))
        return failAndClose(QStringLiteral("The controller did not give the key of its settings."));
    const QString key = blockText(reply);

    QByteArray blob;
    // Chunk i is read with "sbg" and i in decimal; each reply adds 64 bytes to the blob.
    const int chunks = roundUpToChunks(length) / kChunk;
    for (int i = 0; i < chunks; ++i) {
        const QString name = QStringLiteral("sbg%1").arg(i);
        if (!exchangeBlock(device, name, QByteArray(), &reply) || isError(blockText(reply)))
            return failAndClose(QStringLiteral("The controller refused part %1 of its settings.").arg(i));
        blob.append(reply);
    }
    // The session is also closed on success, and this reply is not checked.
    exchangeBlock(device, QStringLiteral("sbe"), QByteArray(), &reply);

    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    // Format C: header, the controller's version text, length text, key and blob, in the order
    // parseStream reads them.
    stream << kStreamHeaderKesto << settingsVersion << lengthText << key << blob;
    *snapshot = out;
    return true;
}

// --- Kesto: upload -------------------------------------------------------------------------

bool VTNFirmwareSettingsKestoPrivate::pushToDevice(VTNDeviceHIDPrivate* device)
{
    error.clear();
    // An empty object, with nothing loaded or downloaded, uploads nothing.
    if (data.isEmpty())
        return fail(QStringLiteral("There are no settings to upload."));
    QString answer;
    if (!ask(device, QStringLiteral("sversion"), &answer))
        return fail(QStringLiteral("The controller did not tell its settings version."));
    Version version;
    if (!parseVersion(answer, &version))
        return fail(QStringLiteral("Settings version \"%1\" of the controller is not supported.").arg(answer));

    bool ok = false;
    // Records are recognized by the magic; anything else goes to uploadStream, which parses it as
    // format C.
    if (data.startsWith(kRecordMagic.left(kMagicSize - 1))) {
        Version file;
        QString why;
        if (!recordVersion(data, &file, &why))
            return fail(why);
        const int fileMajor = file.major;
        const int fileMinor = file.minor;
        // A record needs major 2 on both sides, so a 2.x file on a 3.x controller fails before any
        // write.
        if (fileMajor != version.major || version.major != 2)
            return fail(QStringLiteral("The settings file (version %1.%2) does not suit the controller's "
                                       "settings version %3.")
                            .arg(fileMajor)
                            .arg(fileMinor)
                            .arg(answer));
        // A 2.0 record goes to any 2.x controller; a 2.1 to 2.3 record needs a controller minor of
        // 1 or more, so it never reaches a 2.0 controller.
        if (fileMinor == 0)
            ok = uploadRecordA(device, version.major);
        else if (fileMinor <= 3 && version.minor > 0)
            ok = uploadRecordB(device, version.major, version.minor);
        else
            return fail(QStringLiteral("The settings file (version %1.%2) does not suit the controller's "
                                       "settings version %3.")
                            .arg(fileMajor)
                            .arg(fileMinor)
                            .arg(answer));
    } else {
        // uploadStream checks the controller's major itself.
        ok = uploadStream(device, version.major);
    }
    // The gain may have changed behind the device object's back.
    device->gainCache = -1;
    return ok;
}

bool VTNFirmwareSettingsKestoPrivate::uploadRecordA(VTNDeviceHIDPrivate* device, int)
{
    QString why;
    // The record size is checked again here, since setData stores anything.
    if (!checkRecordA(data, &why))
        return fail(why);
    // Only product ID 2 takes format A.
    if (device->productID != 2)
        return fail(QStringLiteral("Settings files of version 2.0 are for ORVA KESTO controllers only."));

    // Each byte is sent as its decimal text, so 0x14 goes as "20".
    const auto byteAt = [this](int offset) { return QString::number(quint8(data.at(offset))); };
    // Sent in this order with tell, without waiting for answers; the first refusal stops the
    // upload, and the values sent before it stay applied.
    const QList<QPair<QString, QString>> writes = {
        {QStringLiteral("tcenable"), byteAt(kA_Enable)},
        {QStringLiteral("gain"), byteAt(kA_Gain)},
        {QStringLiteral("threshol"), byteAt(kA_Threshold)},
        {QStringLiteral("thbound"), byteAt(kA_ThresholdMin) + QLatin1Char(' ') + byteAt(kA_ThresholdMax)},
        {QStringLiteral("bmode"), byteAt(kA_BlurMode)},
        {QStringLiteral("tcstrong"), byteAt(kA_Strong)},
        {QStringLiteral("ddcycle"), byteAt(kA_DutyCycle)},
        {QStringLiteral("cenable"), byteAt(kA_CalibrationEnable)},
    };
    for (const auto& write : writes) {
        if (!tell(device, write.first, write.second))
            return fail(QStringLiteral("The controller is busy (\"%1\" was refused).").arg(write.first));
    }

    // A record without a calibration holds a zero matrix: writing it would
    // give the controller a zone that maps every touch to one point.
    std::array<float, 9> h{};
    bool usable = true;
    for (std::size_t i = 0; i < h.size(); ++i) {
        // Nine little-endian floats from bytes 32..67.
        h[i] = qFromLittleEndian<float>(data.constData() + kA_Matrix + 4 * int(i));
        usable = usable && std::isfinite(h[i]);
    }
    // The last entry is zero in an all-zero matrix, so a record whose matrix query got an error
    // text does not have its matrix written.
    usable = usable && h[8] != 0.0f;
    if (usable) {
        // "bs " in bytes 0..2 and the 36 matrix bytes at 3..38, the layout the download reads with
        // "bg "; bytes 42..43 stay zero, which is zone 0.
        QByteArray block(int(kBlock), '\0');
        block[0] = 'b';
        block[1] = 's';
        block[2] = ' ';
        block.replace(kMatrixOffset, kA_MatrixSize, data.mid(kA_Matrix, kA_MatrixSize));
        if (!exchangeBlock(device, QStringLiteral("cmatrix"), block))
            return fail(QStringLiteral("The calibration matrix did not reach the controller."));
    } else {
        qCDebug(lcFirmwareSettings) << "settings record holds no calibration matrix: not written";
    }
    // "cfo" is written last, as "flipX flipY orientation", for example "0 1 2".
    const QString flips = byteAt(kA_FlipX) + QLatin1Char(' ') + byteAt(kA_FlipY) + QLatin1Char(' ')
        + byteAt(kA_Orientation);
    if (!tell(device, QStringLiteral("cfo"), flips))
        return fail(QStringLiteral("The controller is busy (\"cfo\" was refused)."));
    return true;
}

bool VTNFirmwareSettingsKestoPrivate::uploadRecordB(VTNDeviceHIDPrivate* device, int, int)
{
    RecordB record;
    QString why;
    // The whole record is parsed before anything is sent.
    if (!parseRecordB(data, &record, &why))
        return fail(why);
    // The stored product byte must equal the controller's product ID, and the mask size and factor
    // count must match the controller's frame.
    if (record.productID != device->productID)
        return fail(QStringLiteral("The settings file was made for product %1; this controller is product %2.")
                        .arg(record.productID)
                        .arg(device->productID));
    // A mask or factors for another sensor would land on the wrong cells.
    if (QSize(record.columns, record.rows) != device->frameSize || record.factorCount != device->frameSize.width())
        return fail(QStringLiteral("The settings file describes a sensor of %1 x %2 cells and %3 columns; "
                                   "this controller has %4 x %5.")
                        .arg(record.columns)
                        .arg(record.rows)
                        .arg(record.factorCount)
                        .arg(device->frameSize.width())
                        .arg(device->frameSize.height()));

    // The gain goes to both "gain" and "fnref" with the same value; either refusal fails before
    // any block is written.
    const QString gain = QString::number(record.gain);
    if (!tell(device, QStringLiteral("gain"), gain) || !tell(device, QStringLiteral("fnref"), gain))
        return fail(QStringLiteral("The controller is busy (\"gain\" was refused)."));
    // A calibration that is not complete is not written (the controller
    // keeps its own); one that is must arrive whole.
    if (record.calibration.valid && !record.calibration.pushToDevice(device))
        return fail(QStringLiteral("The calibration did not reach the controller."));
    // The mask, touch parameters and factors follow the calibration, each stopping the upload on
    // failure while earlier steps stay applied.
    if (!record.cells.pushToDevice(device))
        return fail(QStringLiteral("The cell mask did not reach the controller."));
    if (!record.touch.pushToDevice(device))
        return fail(QStringLiteral("The touch parameters did not reach the controller."));
    if (!record.factors.pushToDevice(device))
        return fail(QStringLiteral("The column factors did not reach the controller."));
    // The enable byte goes last, as stored; downloads have already mapped modes 2 and 3 to 1 and
    // 0.
    if (!tell(device, QStringLiteral("tcenable"), QString::number(record.enable)))
        return fail(QStringLiteral("The controller is busy (\"tcenable\" was refused)."));
    return true;
}

bool VTNFirmwareSettingsKestoPrivate::uploadStream(VTNDeviceHIDPrivate* device, int major)
{
    BlobStream stream;
    QByteArray commit;
    QString why;
    if (!parseKestoStream(data, &stream, &commit, &why))
        return fail(why);
    // The controller's major must be 2; parseKestoStream has already checked the stream's own
    // major.
    if (major != 2)
        return fail(QStringLiteral("The settings file (version %1) does not suit the controller's settings "
                                   "version %2.x.")
                        .arg(stream.settingsVersion)
                        .arg(major));

    QByteArray reply;
    // A refused "sbb" fails before any settings are sent.
    if (!exchangeBlock(device, QStringLiteral("sbb"), QByteArray(), &reply) || isError(blockText(reply)))
        return fail(QStringLiteral("The controller refused to take settings (%1).").arg(blockText(reply)));
    // The blob is a whole number of chunks, as parseStream checked, so chunk i starts at byte i *
    // kChunk and goes as "sbs" with i in decimal.
    const int chunks = stream.blob.size() / kChunk;
    for (int i = 0; i < chunks; ++i) {
        const QString name = QStringLiteral("sbs%1").arg(i);
        if (!exchangeBlock(device, name, stream.blob.mid(i * kChunk, kChunk), &reply) || isError(blockText(reply)))
            return fail(QStringLiteral("The controller refused part %1 of the settings (%2).").arg(i).arg(blockText(reply)));
    }
    // Unlike the empty "sbe" of a download, this one carries the commit text; an error text in its
    // reply fails the upload.
    if (!exchangeBlock(device, QStringLiteral("sbe"), commit, &reply) || isError(blockText(reply)))
        return fail(QStringLiteral("The controller refused the settings (%1).").arg(blockText(reply)));
    return true;
}

// --- Palvo ------------------------------------------------------------------------------

bool VTNFirmwareSettingsPalvoPrivate::pullFromDevice(VTNDeviceHIDPrivate* device)
{
    error.clear();
    data.clear();
    QString settingsVersion;
    // The version text goes into the stream unparsed; parsePalvoStream checks it at the end of the
    // download.
    if (!ask(device, QStringLiteral("sversion"), &settingsVersion))
        return fail(QStringLiteral("The controller did not tell its settings version."));

    QByteArray reply;
    // The Palvo commands carry a four-digit field, which is "0000" where no offset applies.
    if (!exchangeBlock(device, QStringLiteral("sbsb0000"), QByteArray(), &reply) || isError(blockText(reply)))
        return fail(QStringLiteral("The controller refused to give its settings (%1).").arg(blockText(reply)));
    const auto failAndClose = [&](const QString& reason) {
        exchangeBlock(device, QStringLiteral("sbse0000"), QByteArray(), &reply);
        return fail(reason);
    };

    // "sbss0000" answers the size as text.
    if (!exchangeBlock(device, QStringLiteral("sbss0000"), QByteArray(), &reply) || isError(blockText(reply)))
        return failAndClose(QStringLiteral("The controller did not give the size of its settings."));
    const QString lengthText = blockText(reply);
    bool ok = false;
    const int length = lengthText.trimmed().toInt(&ok);
    // The size is the controller's answer: bounded before any arithmetic.
    if (!ok || length <= 0 || length > kMaxBlobSize)
        return failAndClose(QStringLiteral("The controller gave an invalid settings size (\"%1\").").arg(lengthText));
    const int chunks = roundUpToChunks(length) / kChunk;
    // The last chunk's offset must fit kMaxPalvoOffset, the same bound parsePalvoStream applies.
    if ((chunks - 1) * kChunk > kMaxPalvoOffset)
        return failAndClose(QStringLiteral("The controller gave an invalid settings size (\"%1\").").arg(lengthText));

    QByteArray blob;
    for (int i = 0; i < chunks; ++i) {
        // Chunk i is read at byte offset i * kChunk, e.g. "sbsr0064" for i = 2 with 32-byte
        // chunks; only a reply that starts with "error" counts as a refusal here.
        if (!exchangeBlock(device, palvoCommand("sbsr", i * kChunk), QByteArray(), &reply)
            || blockText(reply).toLower().startsWith(QLatin1String("error")))
            return failAndClose(QStringLiteral("The controller refused part %1 of its settings.").arg(i));
        blob.append(reply);
    }
    // The session is also closed on success, and this reply is not checked.
    exchangeBlock(device, QStringLiteral("sbse0000"), QByteArray(), &reply);

    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    // Format D: header, version text, length text and blob, with no key.
    stream << kStreamHeaderPalvo << settingsVersion << lengthText << blob;
    BlobStream check;
    QString why;
    // The new stream is parsed as an upload would parse it; `data` stays empty if that fails.
    if (!parsePalvoStream(out, &check, &why))
        return fail(kUnsaveable.arg(why));
    data = out;
    return true;
}

bool VTNFirmwareSettingsPalvoPrivate::pollWhileWaiting(VTNDeviceHIDPrivate* device, const QString& command,
                                                       QString* answer)
{
    QByteArray reply;
    // At most kMaxWaitPolls exchanges, with a pause before each one after the first: with 10 polls
    // and 500 ms pauses it gives up after about 4.5 s of pauses.
    for (int poll = 0; poll < VTNFirmwareSettingsPalvo::kMaxWaitPolls; ++poll) {
        if (poll > 0)
            device->clock()->sleep(VTNFirmwareSettingsPalvo::kWaitPauseMs);
        // A failed exchange stops the polling at once, without a retry.
        if (!exchangeBlock(device, command, QByteArray(), &reply))
            return fail(QStringLiteral("The controller did not answer \"%1\".").arg(command));
        *answer = blockText(reply);
        // Any answer other than exactly "Wait" ends the polling and is handed back for the caller
        // to judge.
        if (*answer != kWait)
            return true;
    }
    return fail(QStringLiteral("The controller kept answering \"Wait\" to \"%1\"; the upload was given up.")
                    .arg(command));
}

bool VTNFirmwareSettingsPalvoPrivate::pushToDevice(VTNDeviceHIDPrivate* device)
{
    error.clear();
    if (data.isEmpty())
        return fail(QStringLiteral("There are no settings to upload."));
    BlobStream stream;
    QString why;
    // The file is parsed in full before the controller is asked anything.
    if (!parsePalvoStream(data, &stream, &why))
        return fail(why);
    QString answer;
    if (!ask(device, QStringLiteral("sversion"), &answer))
        return fail(QStringLiteral("The controller did not tell its settings version."));
    Version version;
    // Only the majors must match: a 1.3 file goes to a 1.0 controller but not to a 2.0 one.
    if (!parseVersion(answer, &version) || version.major != stream.version.major)
        return fail(QStringLiteral("The settings file (version %1) does not suit the controller's settings "
                                   "version %2.")
                        .arg(stream.settingsVersion, answer));

    QByteArray reply;
    // "sblb0000" opens the write session.
    if (!exchangeBlock(device, QStringLiteral("sblb0000"), QByteArray(), &reply) || isError(blockText(reply)))
        return fail(QStringLiteral("The controller refused to take settings (%1).").arg(blockText(reply)));
    // Chunk i is written with "sblw" at byte offset i * kChunk.
    const int chunks = stream.blob.size() / kChunk;
    for (int i = 0; i < chunks; ++i) {
        if (!exchangeBlock(device, palvoCommand("sblw", i * kChunk), stream.blob.mid(i * kChunk, kChunk), &reply)
            || isError(blockText(reply)))
            return fail(QStringLiteral("The controller refused part %1 of the settings (%2).").arg(i).arg(blockText(reply)));
    }
    // Reset once the settings may have reached the controller; an upload refused before this point
    // leaves the cache as it was.
    device->gainCache = -1;
    // The controller checks what it received, then applies it.
    if (!pollWhileWaiting(device, QStringLiteral("sblt0000"), &answer))
        return false;
    // "sblt0000" has the controller test what it received; an error text in the answer fails the
    // upload before "sble".
    if (isError(answer))
        return fail(QStringLiteral("The controller found the settings damaged (%1).").arg(answer));
    // "sble" applies the settings; only the exact answer "Finished" counts as success.
    if (!pollWhileWaiting(device, QStringLiteral("sble"), &answer))
        return false;
    if (answer != kFinished)
        return fail(QStringLiteral("The controller did not finish taking the settings (%1).").arg(answer));
    return true;
}

// --- VTNFirmwareSettings ------------------------------------------------------------------

VTNFirmwareSettings::VTNFirmwareSettings(VTNFirmwareSettingsPrivate* dd, VTNDeviceHID* device, QObject* parent)
    : VTNDeviceHIDRWProtocol(dd, device, parent)
{
}

VTNFirmwareSettings::~VTNFirmwareSettings() = default;

VTNFirmwareSettingsPrivate* VTNFirmwareSettings::d()
{
    // Each constructor here passes a VTNFirmwareSettingsPrivate subclass to the base, and this
    // cast relies on that.
    return static_cast<VTNFirmwareSettingsPrivate*>(d_func());
}

const VTNFirmwareSettingsPrivate* VTNFirmwareSettings::d() const
{
    return static_cast<const VTNFirmwareSettingsPrivate*>(d_func());
}

void VTNFirmwareSettings::clearDataOnDevice(VTNDeviceHID* device)
{
    // Does nothing when hidPrivate gives no private object for the device.
    if (VTNDeviceHIDPrivate* hid = hidPrivate(device)) {
        // "sdefault" is sent without waiting and its result is not checked; the gain cache is
        // reset because the defaults may change the gain.
        hid->request(QStringLiteral("sdefault"), QString(), false);
        hid->gainCache = -1;
    }
}

QByteArray VTNFirmwareSettings::getData() const
{
    // The raw snapshot, which is empty after a failed download.
    return d()->data;
}

void VTNFirmwareSettings::setData(const QByteArray& data)
{
    // Stored unchecked; uploads and checkData check it.
    d()->data = data;
}

QString VTNFirmwareSettings::errorString() const
{
    // The reason of the last failure; pullFromDevice and pushToDevice clear it when they start.
    return d()->error;
}

VTNFirmwareSettings::Format VTNFirmwareSettings::formatOf(const QByteArray& data)
{
    // Records are classified by the minor byte alone: 0 is A, 1..3 is B and anything higher is
    // unknown; the major byte is not read.
    if (data.startsWith(kRecordMagic.left(VTNFirmwareSettingsPrivate::kMagicSize - 1))) {
        // A record of fewer than 18 bytes has no minor byte.
        if (data.size() <= kSettingsMinor)
            return UnknownFormat;
        const int minor = quint8(data.at(kSettingsMinor));
        return minor == 0 ? FormatA : minor <= 3 ? FormatB : UnknownFormat;
    }
    QDataStream in(data);
    in.setVersion(kStreamVersion);
    QString header;
    // Only the header string is read; the rest of the stream is not checked here.
    if (!readString(in, &header))
        return UnknownFormat;
    if (header == kStreamHeaderKesto)
        return FormatC;
    if (header == kStreamHeaderPalvo)
        return FormatD;
    return UnknownFormat;
}

bool VTNFirmwareSettings::checkData(const QByteArray& data, QString* error)
{
    QString why;
    bool ok = false;
    // Format D gets the Palvo checks; everything else, unknown data included, gets the Kesto
    // checks, which refuse anything they cannot parse.
    if (data.isEmpty()) {
        why = QStringLiteral("There are no settings.");
    } else if (formatOf(data) == FormatD) {
        BlobStream stream;
        ok = parsePalvoStream(data, &stream, &why);
    } else {
        ok = checkKestoSnapshot(data, &why);
    }
    // A null error pointer is allowed; on success the error text is cleared.
    if (error)
        *error = ok ? QString() : why;
    return ok;
}

bool VTNFirmwareSettings::saveToFile(const QByteArray& data, const QString& path, QString* error)
{
    // A null `error` is allowed, and the reason is then dropped.
    const auto failWith = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (data.isEmpty())
        return failWith(QStringLiteral("There are no settings to save."));
    // checkSaveTarget's non-empty answer is the reason the path cannot be saved to.
    const QString notRegular = VTNRegularFile::checkSaveTarget(path);
    if (!notRegular.isEmpty())
        return failWith(notRegular);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(file.errorString());
    // A short write cancels the save; the reason is taken before cancelWriting.
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failWith(reason);
    }
    if (!file.commit())
        return failWith(file.errorString());
    return true;
}

bool VTNFirmwareSettings::loadFromFile(const QString& path, QByteArray* data, QString* error)
{
    const auto failWith = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QFile file(path);
    QString openError;
    // When opening fails, openForReading's reason is returned as it is.
    if (!VTNRegularFile::openForReading(file, &openError))
        return failWith(openError);
    // The size is checked twice: here from the file's reported size, and again after reading.
    if (file.size() > kMaxFileSize)
        return failWith(QStringLiteral("The file is too large for a settings file."));
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return failWith(file.errorString());
    if (bytes.size() > kMaxFileSize)
        return failWith(QStringLiteral("The file is too large for a settings file."));
    // An empty file fails, as does one above kMaxFileSize.
    if (bytes.isEmpty())
        return failWith(QStringLiteral("The file is empty."));
    *data = bytes;
    return true;
}

// --- VTNFirmwareSettingsKesto ----------------------------------------------------------------

VTNFirmwareSettingsKesto::VTNFirmwareSettingsKesto(VTNDeviceHID* device, QObject* parent)
    : VTNFirmwareSettings(new VTNFirmwareSettingsKestoPrivate, device, parent)
{
}

bool VTNFirmwareSettingsKesto::deviceHasFeature(VTNDeviceHID* device)
{
    // Needs a device with a private object and a product ID that isKestoProduct accepts.
    return hidPrivate(device) && isKestoProduct(device->productID());
}

bool VTNFirmwareSettingsKesto::readDataFromDevice(VTNDeviceHID* device)
{
    if (!deviceHasFeature(device)) {
        // A refused device clears the snapshot, so no settings from an earlier read remain.
        d()->data.clear();
        return d()->fail(QStringLiteral("This kind of settings file is for the %1 in normal operation.").arg(kKestoPurpose));
    }
    // pullFromDevice clears `data` and `error` itself before its first exchange.
    return d()->pullFromDevice(device->d_func());
}

bool VTNFirmwareSettingsKesto::writeDataToDevice(VTNDeviceHID* device)
{
    // A refused upload keeps `data`.
    if (!deviceHasFeature(device))
        return d()->fail(QStringLiteral("This kind of settings file is for the %1 in normal operation.").arg(kKestoPurpose));
    return d()->pushToDevice(device->d_func());
}

// --- VTNFirmwareSettingsPalvo ----------------------------------------------------------------

VTNFirmwareSettingsPalvo::VTNFirmwareSettingsPalvo(VTNDeviceHID* device, QObject* parent)
    : VTNFirmwareSettings(new VTNFirmwareSettingsPalvoPrivate, device, parent)
{
}

bool VTNFirmwareSettingsPalvo::deviceHasFeature(VTNDeviceHID* device)
{
    // Needs a device with a private object and product ID 32.
    return hidPrivate(device) && device->productID() == 32;
}

bool VTNFirmwareSettingsPalvo::readDataFromDevice(VTNDeviceHID* device)
{
    if (!deviceHasFeature(device)) {
        d()->data.clear();
        return d()->fail(QStringLiteral("This kind of settings file is for the Palvo 55 in normal operation."));
    }
    // pullFromDevice keeps only a format D stream that passes parsePalvoStream.
    return d()->pullFromDevice(device->d_func());
}

bool VTNFirmwareSettingsPalvo::writeDataToDevice(VTNDeviceHID* device)
{
    if (!deviceHasFeature(device))
        return d()->fail(QStringLiteral("This kind of settings file is for the Palvo 55 in normal operation."));
    // pushToDevice takes only a format D stream.
    return d()->pushToDevice(device->d_func());
}
