/*
 * Simulates a touch controller reached over HID feature reports, together with the configuration
 * it is built from. VTNSimControllerConfig fills any empty field with a product default or a value
 * derived from the serial number, and each serial and build comes from a SHA-1 of fixed text, so
 * runs repeat. setFeature takes a text report, logs it, and passes name, value and raw payload to
 * execute(), which tries overrides, faults, calibration, restart, foil specs, cells, settings
 * blob, command handlers and the property store, in that order. The answer replaces m_report,
 * which the next text getFeature returns. With a clock, "ssave" snapshots the store, and
 * settleFlash() commits it once the write time has passed; a restart or unplug before then drops
 * it. Most public methods take m_mutex, and the private helpers expect it held.
 */
#include "vtnsimcontroller.h"

#include "vtnclock.h"
#include "vtnsimtouchscene.h"

#include "vtnproducts.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Answered on its own for "help" and "?", and after the command name and ": " for any name that no
// stage of execute() takes.
const QByteArray VTNSimController::kUnknownCommand = QByteArrayLiteral("Error! Unknow command!");

namespace {

// The answer of commands that act without returning a value.
const QByteArray kOk = QByteArrayLiteral("ok");
// Returned by "ssave" and "serase" when the flash state file cannot be written or kept.
const QByteArray kFlashError = QByteArrayLiteral("Error: flash write failed");

// Products whose family field is 1 take the Palvo defaults; an unknown product id counts as Kesto.
bool isPalvo(int productId)
{
    const VTNProductInfo* info = VTNProducts::find(productId);
    return info && info->family == 1;
}

// An unknown product gives 0 x 0, so its foil size is 0 x 0 and every "fec" row or column index is
// out of range.
QSize frameSizeOf(int productId)
{
    const VTNProductInfo* info = VTNProducts::find(productId);
    return info ? info->frameSize : QSize(0, 0);
}

// Lowercase hex, 40 characters; callers take prefixes of it or the whole string.
QByteArray sha1Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

} // namespace

// --- VTNSimControllerConfig ---------------------------------------------------

QString VTNSimControllerConfig::versionText(quint16 release)
{
    // High byte is the major number, low byte the minor, padded to three digits: 0x01FA gives
    // "1.250", 0x0205 gives "2.005".
    return QStringLiteral("%1.%2").arg(release >> 8).arg(release & 0xFF, 3, 10, QLatin1Char('0'));
}

bool VTNSimControllerConfig::hasSerialCommand(quint16 release)
{
    // True from release 1.250 on: 0x01F9 (1.249) is false, 0x01FA and 0x0200 are true.
    const int major = release >> 8;
    const int minor = release & 0xFF;
    return major > 1 || (major == 1 && minor >= 250);
}

bool VTNSimControllerConfig::hasBuildCommand(const QString& settingsVersion)
{
    // An unparsable text reads as 0.0 and is false; " 1.9" is false, "2.0" and "2.10" are true.
    return settingsVersion.trimmed().toDouble() >= 2.0;
}

quint16 VTNSimControllerConfig::currentFirmware(int productId)
{
    return isPalvo(productId) ? kPalvoFirmware : kKestoFirmware;
}

QString VTNSimControllerConfig::currentSettingsVersion(int productId)
{
    return QLatin1String(isPalvo(productId) ? kPalvoSettings : kKestoSettings);
}

// Products 6 and 8 have revisions of their own; every other product uses kRevision.
QString VTNSimControllerConfig::defaultRevision(int productId)
{
    switch (productId) {
    case 6:
        return QStringLiteral("10");
    case 8:
        return QStringLiteral("11");
    default:
        return QLatin1String(kRevision);
    }
}

bool VTNSimControllerConfig::isRevision(const QString& text)
{
    // Exactly two characters, digits or uppercase letters only: "0A" matches, while "0a" and "A"
    // do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Z]{2}$"));
    return pattern.match(text).hasMatch();
}

QString VTNSimControllerConfig::makeSerial(int productId, int ordinal, const QString& revision)
{
    // The seed depends only on product and ordinal, so the same pair always gives the same serial.
    // The result is the low byte of the product id as two hex digits, then up to two revision
    // characters, then the first 8 hex digits of the hash, all uppercased. Product 6, ordinal 0
    // and no revision gives "06", "10" and 8 hex digits, 12 characters in all.
    const QByteArray seed = "vtn-sim/" + QByteArray::number(productId) + '/' + QByteArray::number(ordinal);
    return QStringLiteral("%1%2%3")
        .arg(productId & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(revision.isEmpty() ? defaultRevision(productId) : revision.left(2))
        .arg(QString::fromLatin1(sha1Hex(seed).left(8)))
        .toUpper();
}

QString VTNSimControllerConfig::makeBuild(const QString& serial, quint16 release)
{
    // The full 40-digit lowercase hash of the serial, "/" and the release in decimal, so any
    // change of serial or release changes the build.
    return QString::fromLatin1(sha1Hex(serial.toLatin1() + '/' + QByteArray::number(release)));
}

VTNSimControllerConfig VTNSimControllerConfig::forProduct(int productId, int ordinal)
{
    VTNSimControllerConfig config;
    config.productId = productId;
    // The serial is set here and every other field is left to completed().
    config.serialNumber = makeSerial(productId, ordinal);
    return config.completed();
}

VTNSimControllerConfig VTNSimControllerConfig::completed() const
{
    // Only empty or zero fields are filled, so values given by the caller stay as they are. The
    // build is derived after serial and firmware are final, so it always matches the values this
    // config reports.
    VTNSimControllerConfig c = *this;
    if (c.serialNumber.isEmpty())
        c.serialNumber = makeSerial(c.productId, 0);
    if (c.firmwareRelease == 0)
        c.firmwareRelease = currentFirmware(c.productId);
    if (c.settingsVersion.isEmpty())
        c.settingsVersion = currentSettingsVersion(c.productId);
    if (c.build.isEmpty())
        c.build = makeBuild(c.serialNumber, c.firmwareRelease);
    if (c.foilSize.isEmpty())
        c.foilSize = standardFoilSize(c.productId);
    return c;
}

QSize VTNSimControllerConfig::standardFoilSize(int productId)
{
    const QSize frame = frameSizeOf(productId);
    // Each frame dimension times 7.25, rounded: a 40 x 30 frame gives 290 x 218, since 217.5
    // rounds up.
    return QSize(qRound(frame.width() * 7.25), qRound(frame.height() * 7.25));
}

bool VTNSimControllerConfig::isSmallFoil(int productId, const QSize& foilSizeMm)
{
    // A missing or nonsensical size is never called small.
    if (foilSizeMm.width() <= 0 || foilSizeMm.height() <= 0)
        return false;
    // A 600 x 400 foil has a diagonal of about 721.1, which is small for product 4 and for every
    // other product; 800 x 600 (1000) is small only for products other than 4.
    const double diagonal = std::hypot(double(foilSizeMm.width()), double(foilSizeMm.height()));
    return diagonal < (productId == 4 ? 762.0 : 1066.8);
}

// --- VTNSimController ---------------------------------------------------------

VTNSimController::VTNSimController(const VTNSimControllerConfig& config)
    : m_config(config.completed())
    , m_foil(m_config.foilSpecs)
    , m_overrides(m_config.answerOverrides)
    , m_openDenied(m_config.denyOpen)
    , m_validationFault(m_config.validationFault)
{
    // Kesto firmware normalises the threshold to 0..50, Palvo firmware to
    // 0..200 and reports the inverted view as a fraction for its slider.
    m_threshold = isPalvo(m_config.productId) ? ThresholdScale{10, 210, 200, true} : ThresholdScale{5, 55, 50, false};
    // Before any command the text report carries just its id, so an early text getFeature reads an
    // empty answer.
    m_report[0] = VTNTextReport::kReportId;
    // Properties exist before the flash file loads, so saved values land on defined properties.
    defineProperties();
    defineCommands();
    // Settings saved in an earlier run replace the factory ones.
    m_flashFile = VTNSimFlashFile(m_config.stateDirectory, m_config.serialNumber);
    // The file is keyed by the completed serial, so each simulated controller has its own.
    loadFlashFile();
    // "duptime" counts from here; each firmware start restarts it.
    m_uptime.start();
}

VTNSimController::~VTNSimController()
{
    // The program lets go of the controller, which keeps its power: a flash
    // write under way ends.
    m_clock = nullptr;
    // With the clock cleared, settleFlash() sees no time left to wait and commits a pending write,
    // including its file.
    settleFlash();
}

void VTNSimController::defineProperties()
{
    using Property = VTNSimPropertyDefinition;
    const int pid = m_config.productId;
    const bool palvo = isPalvo(pid);
    const QSize frame = frameSizeOf(pid);

    // Defaults of 90 (Palvo) and 25 (Kesto) are raw values inside the ranges 10..210 and 5..55 set
    // in the constructor.
    Property threshold = Property::number("th", palvo ? 90 : 25, m_threshold.minimum, m_threshold.maximum);
    threshold.clamp = true; // the firmware decides: it holds the nearest valid threshold
    m_store.define(threshold);
    // Names are cut to 8 characters, so "threshold" arrives as "threshol".
    m_store.alias("threshol", "th");
    // The range the firmware holds the threshold in: "minimum maximum".
    m_store.define(Property::constant("thbound", QByteArray::number(m_threshold.minimum) + ' '
                                                 + QByteArray::number(m_threshold.maximum)));

    m_store.define(Property::number("tcenable", 1, 0, 3));
    m_store.define(Property::number("tcstrong", 0, 0, 1));
    Property touchCount = Property::number("tccount", 0, 0, 0); // only cleared
    // Excluded from what is saved, like "fmode".
    touchCount.persistent = false;
    m_store.define(touchCount);
    m_store.define(Property::constant("tcicount", "0"));
    m_store.define(Property::number("tblobrej", palvo ? 1 : 0, 0, 1));
    // Products 2 and 14 default to twice the distance of the others.
    const QByteArray blobDistance = (pid == 2 || pid == 14) ? "666 666" : "333 333";
    // The level protocol changes "tblobdis" from a pair of distances to a single level, and
    // "tblobrej" is then refused in defineCommands().
    if (m_config.blobLevelProtocol)
        m_store.define(Property::number("tblobdis", 3, 0, 10)); // the size level, 0 off
    else
        m_store.define(Property::numberList("tblobdis", blobDistance, {{0, 5000}, {0, 5000}}));
    // The blob threshold goes up to 111, the distance of one size level.
    m_store.define(Property::number("tblobth", 5, 0, 111));
    m_store.define(Property::number("tidled", 500, 0, 10000));
    m_store.define(Property::number("tidlee", 0, 0, 10000));
    m_store.define(Property::number("tdelayn", 0, 0, 100));
    m_store.define(Property::number("tdelayde", 200, 0, 10000));
    m_store.define(Property::number("tmax", palvo ? 40 : 20, 1, 100));
    // The most touches a report can carry: the upper bound of "tmax".
    m_store.define(Property::constant("tmaxrep", "100"));
    m_store.define(Property::number("tpdxlo", 0, 0, 2));
    m_store.define(Property::number("ttsmooth", palvo ? 250 : 100, 0, 1000));
    m_store.define(Property::number("tpdmind", 50, 0, 1000));
    m_store.define(Property::number("tctlrc", 0, 0, 1));
    Property edges = Property::number("tste", 0, 0, 1000);
    // The per-edge keys run top, right, bottom, left here; "cba" lists them in another order.
    edges.keys = {"t", "r", "b", "l"};
    m_store.define(edges);
    m_store.define(Property::numberList("te2fnref", "0 0 0", {{0, 1000}, {0, 1000}, {0, 1000}}));

    // Foil and frame.
    const QSize foil = m_config.foilSize;
    // The foil size from the config, already completed, so a product default if none was given.
    m_store.define(Property::constant("fphys", QByteArray::number(foil.width()) + ' ' + QByteArray::number(foil.height())));
    // The firmware's own verdict on the foil's size class.
    m_store.define(Property::constant("fphysc", VTNSimControllerConfig::isSmallFoil(pid, foil) ? "small size"
                                                                                         : "normal size"));
    // The serial with an "S" in front.
    m_store.define(Property::constant("fsserial", "S" + m_config.serialNumber.toLatin1()));
    m_store.define(Property::number("fsenable", 1, 0, 1));
    Property frameMode = Property::choice("fmode", "normal", {"normal", "raw"});
    frameMode.persistent = false;
    m_store.define(frameMode);
    // Columns, rows, bytes per cell of normal and raw frames.
    m_store.define(Property::constant("finfo", QByteArray::number(frame.width()) + ' '
                                               + QByteArray::number(frame.height()) + " 1 2"));

    // Device.
    m_store.define(Property::constant("dversion", m_config.firmwareVersion().toLatin1()));
    m_store.define(Property::constant("dfps", "120"));
    // Older firmware knows neither: it answers them as unknown commands.
    if (VTNSimControllerConfig::hasBuildCommand(m_config.settingsVersion))
        m_store.define(Property::constant("dbuild", m_config.build.toLatin1()));
    // Only "0" and "2" are accepted.
    m_store.define(Property::choice("dmode", "2", {"0", "2"}));
    if (VTNSimControllerConfig::hasSerialCommand(m_config.firmwareRelease))
        m_store.define(Property::constant("dserial", m_config.serialNumber.toLatin1()));
    m_store.define(Property::constant("sversion", m_config.settingsVersion.toLatin1()));

    // Sensing and calibration.
    m_store.define(Property::number("bmode", 1, 0, 4));
    // Palvo defaults to gain 3, Kesto to gain 4.
    m_store.define(Property::number("gain", palvo ? 3 : 4, 0, 7));
    m_store.define(Property::number("ddcycle", 26, 0, 100)); // drive duty cycle
    m_store.define(Property::number("cenable", 1, 0, 1));
    // Three flags with their own ranges: the first two 0..1, the last 0..3.
    m_store.define(Property::numberList("cfo", "0 0 0", {{0, 1}, {0, 1}, {0, 3}}));
    Property acceleration = Property::number("cba", 100, 0, 1000);
    // The order here is top, left, bottom, right, unlike "tste".
    acceleration.keys = {"t", "l", "b", "r"};
    acceleration.words = {"a"}; // automatic
    m_store.define(acceleration);
}

void VTNSimController::defineCommands()
{
    // Goes through the store first, so range checks and reads act as for any property.
    m_commands.insert("gain", [this](const QByteArray& value) {
        const QByteArray answer = m_store.execute("gain", value);
        // A new gain invalidates the frame reference; the firmware takes one.
        if (!value.trimmed().isEmpty() && !answer.startsWith("Error"))
            ++m_frameReferences;
        return answer;
    });
    // The firmware keeps no command reference of its own: it refuses "help"
    // plainly, and the console shows the tool's list instead.
    m_commands.insert("help", [](const QByteArray&) { return kUnknownCommand; });
    m_commands.insert("?", [](const QByteArray&) { return kUnknownCommand; });
    // Counts a frame reference, like a successful "gain" set; frameReferenceCount() reports the
    // total.
    m_commands.insert("fnref", [this](const QByteArray&) {
        ++m_frameReferences;
        return kOk;
    });
    // "thn" reads or sets the normalised view of "th", "thni" the inverted one.
    m_commands.insert("thn", [this](const QByteArray& value) { return setThresholdView(value, false); });
    m_commands.insert("thni", [this](const QByteArray& value) { return setThresholdView(value, true); });
    // Only text "fec" commands reach this; binary mask requests are taken by m_cells earlier in
    // execute().
    m_commands.insert("fec", [this](const QByteArray& value) { return frameEnable(value); });
    // Whole seconds since the last firmware start, truncated.
    m_commands.insert("duptime", [this](const QByteArray&) { return QByteArray::number(m_uptime.elapsed() / 1000); });
    // Restores the running values only; the flash is untouched until "ssave".
    m_commands.insert("sdefault", [this](const QByteArray&) {
        m_store.restoreDefaults();
        return kOk;
    });
    // A flash that cannot be written (its state file) is an error, not a silent loss.
    m_commands.insert("ssave", [this](const QByteArray&) {
        // Without a clock the write completes at once and its file result is the answer.
        if (!m_clock) {
            m_store.save();
            return storeFlashFile() ? kOk : kFlashError;
        }
        // A flash copy that cannot be kept fails the save at once.
        if (m_flashFile.isEnabled() && !m_flashFile.canSave())
            return kFlashError;
        // The flash page is erased and written while the firmware runs on;
        // what it writes is what it held when asked.
        m_flashWrite = m_store.currentContents();
        // The snapshot is committed by settleFlash() once the clock passes this time; until then
        // isWritingFlash() is true.
        m_flashWriteEnds = m_clock->msecsSinceEpoch() + kFlashWriteMs;
        return kOk;
    });
    m_commands.insert("serase", [this](const QByteArray&) {
        // Dropping the snapshot keeps a later settleFlash() from writing the old contents back
        // over the erased flash.
        m_flashWrite.reset(); // the erase comes after any write under way
        m_store.eraseFlash();
        return storeFlashFile() ? kOk : kFlashError;
    });
    // With the level protocol, "tblobrej" still exists as a property, but this handler answers
    // before the store is reached.
    if (m_config.blobLevelProtocol) {
        // The switch is gone: the level in "tblobdis" says all.
        m_commands.insert("tblobrej", [](const QByteArray&) { return QByteArrayLiteral("error: use tblobdis"); });
    }
}

// --- identity -----------------------------------------------------------------

VTNSimControllerConfig VTNSimController::config() const
{
    return m_config;
}

int VTNSimController::productId() const
{
    return m_config.productId;
}

QString VTNSimController::serialNumber() const
{
    return m_config.serialNumber;
}

quint16 VTNSimController::firmwareRelease() const
{
    QMutexLocker lock(&m_mutex);
    // Zero means no override was set, so the configured release applies.
    return m_firmwareRelease ? m_firmwareRelease : m_config.firmwareRelease;
}

void VTNSimController::setFirmwareRelease(quint16 release)
{
    QMutexLocker lock(&m_mutex);
    m_firmwareRelease = release;
    // Only "dversion" follows the new release; "dbuild" and "dserial" stay as decided at
    // construction.
    m_store.define(VTNSimPropertyDefinition::constant(
        "dversion", VTNSimControllerConfig::versionText(release).toLatin1()));
}

// --- feature reports ----------------------------------------------------------

bool VTNSimController::consumeFailure(Transfer transfer)
{
    // m_failWhich is a set of transfer kinds; each matching transfer uses up one failure. After
    // failNextTransfers(2, SetFeature) the next two setFeature calls fail and getFeature is
    // unaffected.
    if (m_failCount <= 0 || !(m_failWhich & transfer))
        return false;
    --m_failCount;
    return true;
}

bool VTNSimController::setFeature(const std::uint8_t* data, std::size_t length)
{
    QMutexLocker lock(&m_mutex);
    // A write whose time has passed is committed before the request sees the store.
    settleFlash();
    // Every call counts, rejected or not.
    ++m_setFeatureCount;
    if (!data || length == 0 || !m_plugged || consumeFailure(SetFeature))
        return false;

    // The controller stalls a report of the wrong length, as any HID device
    // does for a report its descriptor does not declare so.
    switch (data[0]) {
    case VTNTextReport::kReportId:
        if (length != VTNTextReport::kSize)
            return false;
        // The answer is kept in m_report for the next text getFeature.
        receiveText(data, length);
        break;
    case VTNTextReport::kRestartReportId:
        if (length != VTNTextReport::kRestartReportSize)
            return false;
        // Old firmware restarts into its loader on this report.
        restart(true);
        break;
    default:
        return false;
    }
    // The command has run and this call still succeeds; the unplug hits only later transfers.
    if (m_unplugAfterSet) {
        m_unplugAfterSet = false;
        unplugLocked();
    }
    // Whoever owns the handler may take locks of its own: call it unlocked.
    const std::optional<bool> restarted = std::exchange(m_pendingRestart, std::nullopt);
    // The handler is copied while locked, so a concurrent setRestartHandler cannot change it
    // mid-call.
    const RestartHandler handler = restarted ? m_restartHandler : RestartHandler();
    lock.unlock();
    if (handler)
        handler(*restarted);
    return true;
}

bool VTNSimController::getFeature(std::uint8_t* data, std::size_t length)
{
    QMutexLocker lock(&m_mutex);
    settleFlash();
    ++m_getFeatureCount;
    if (!data || length == 0 || !m_plugged || consumeFailure(GetFeature))
        return false;

    QByteArray report;
    switch (data[0]) {
    case VTNTextReport::kReportId:
        // Set by a FailingGet silence; it fails one text read only.
        if (m_failNextGet) {
            m_failNextGet = false;
            return false;
        }
        // Repeated reads return the same answer until another command replaces it.
        report = QByteArray(reinterpret_cast<const char*>(m_report.data()), int(m_report.size()));
        break;
    case VTNTextReport::kBuildReportId:
        // The build report is its id, then the build text, cut or zero-padded to kBuildReportSize.
        report = char(VTNTextReport::kBuildReportId) + m_config.build.toLatin1();
        report.resize(int(VTNTextReport::kBuildReportSize));
        break;
    default: {
        // A registered source takes precedence over the built-in touch report.
        const ReportSource source = m_reportSources.value(data[0]);
        if (source) {
            // The source runs without the lock, so it may call back into the controller; an empty
            // result fails the transfer.
            lock.unlock();
            report = source();
            if (report.isEmpty())
                return false;
        } else if (data[0] == VTNSimTouchScene::kReportId) {
            // With no source, a touch report id reads as a report with no touches.
            report = VTNSimTouchScene::encodeTouchReport({});
        } else {
            return false;
        }
        break;
    }
    }
    // The caller's buffer is zeroed first, so a short report leaves no old bytes; a long one is
    // cut to length.
    std::memset(data, 0, length);
    std::memcpy(data, report.constData(), std::min<std::size_t>(length, std::size_t(report.size())));
    return true;
}

void VTNSimController::receiveText(const std::uint8_t* data, std::size_t length)
{
    VTNTextReport::Buffer request{};
    // A fixed buffer of the report size, so the offsets below stay inside it.
    std::memcpy(request.data(), data, std::min(length, request.size()));

    VTNSimCommand command;
    command.name = VTNTextReport::nameBytes(request.data());
    // The whole value area, bytes after the first NUL included: binary mask and settings requests
    // need them.
    command.payload = QByteArray(reinterpret_cast<const char*>(request.data() + VTNTextReport::kValueOffset),
                                 int(VTNTextReport::kValueSize));
    const int end = command.payload.indexOf('\0');
    command.value = end < 0 ? command.payload : command.payload.left(end);
    // A limit of 0 turns logging off; at the limit the oldest command is dropped.
    if (m_logLimit > 0) {
        if (m_log.size() >= m_logLimit)
            m_log.removeFirst();
        m_log.append(command);
    }

    // A silenced command is logged but not run, and the report keeps its previous answer.
    const auto silent = m_silent.constFind(command.name);
    if (silent != m_silent.cend()) {
        if (*silent == Silence::FailingGet)
            m_failNextGet = true;
        return;
    }

    const std::optional<QByteArray> answer = execute(command.name, command.value, command.payload);
    // No answer (a restart) leaves the report as it was.
    if (!answer)
        return;
    // The answer replaces the report: the same name, then the answer.
    m_report.fill(0);
    m_report[0] = VTNTextReport::kReportId;
    std::memcpy(m_report.data() + VTNTextReport::kNameOffset, request.data() + VTNTextReport::kNameOffset,
                VTNTextReport::kNameSize);
    // Answers longer than the value area are cut.
    std::memcpy(m_report.data() + VTNTextReport::kValueOffset, answer->constData(),
                std::min<std::size_t>(std::size_t(answer->size()), VTNTextReport::kValueSize));
}

std::optional<QByteArray> VTNSimController::execute(const QByteArray& name, const QByteArray& value,
                                                    const QByteArray& payload)
{
    // Overrides come first and answer any name, unknown ones too. Without a count they last until
    // cleared; with setAnswerOverride(name, answer, 2) two commands get it and then the override
    // is gone.
    const auto override = m_overrides.constFind(name);
    if (override != m_overrides.cend()) {
        const QByteArray answer = *override;
        const auto left = m_overridesLeft.find(name);
        if (left != m_overridesLeft.end() && --*left <= 0) {
            m_overridesLeft.erase(left);
            m_overrides.remove(name);
        }
        return answer;
    }

    // Faults apply after overrides and only to their one command; every other name runs normally.
    switch (m_validationFault) {
    case VTNSimValidationFault::None:
        break;
    case VTNSimValidationFault::EmptyGain:
        if (name == "gain")
            return QByteArray();
        break;
    case VTNSimValidationFault::ShortBuild:
        if (name == "dbuild")
            return m_config.build.left(20).toLatin1();
        break;
    case VTNSimValidationFault::ShortSerial:
        if (name == "dserial")
            return m_config.serialNumber.left(8).toLatin1();
        break;
    }

    // Calibration gets the raw payload, not the value cut at the first NUL.
    if (std::optional<QByteArray> answer = m_calibration.execute(name, payload))
        return answer;
    if (name == "dreset") {
        // The restart cuts the USB link before any answer is written.
        restart(value.trimmed() == "dfu");
        return std::nullopt;
    }
    // Foil spec commands always answer here, even when the foil rejects them.
    if (VTNSimFoilSpecs::handles(name))
        return m_foil.execute(name, payload);
    // Cells come before the command handlers, so binary "fec" payloads go to the mask while text
    // "fec" commands reach frameEnable().
    if (std::optional<QByteArray> answer = m_cells.execute(name, value, payload))
        return answer;
    if (std::optional<QByteArray> answer = m_settingsBlob.execute(name, payload))
        return answer;
    const auto handler = m_commands.constFind(name);
    // Built-in handlers and those from setCommandHandler() share this map, so they take names that
    // are also store properties.
    if (handler != m_commands.cend())
        return (*handler)(value);
    if (m_store.contains(name))
        return m_store.execute(name, value);
    // The unknown name is echoed before the error text.
    return name + ": " + kUnknownCommand;
}

void VTNSimController::restart(bool dfu)
{
    // Counted before the firmware starts, so resetCount() includes restarts by report and by
    // "dreset".
    ++m_resetCount;
    m_lastResetToDfu = dfu;
    startFirmware();
    // On a bus the controller drops off USB while it restarts; the host's
    // next transfer on the old handle fails.
    if (m_restartHandler) {
        unplugLocked();
        m_pendingRestart = dfu;
    }
}

void VTNSimController::startFirmware()
{
    // A write still in progress is lost; one whose time has passed is committed first.
    settleFlash(true);
    m_calibration.endWriteSequence();
    // What was not saved to flash is lost.
    loadFlashFile();
    m_store.reloadFromFlash();
    m_foil.endSession();
    m_settingsBlob.endSession();
    m_uptime.restart();
}

void VTNSimController::setRestartHandler(RestartHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_restartHandler = std::move(handler);
}

void VTNSimController::powerUp()
{
    QMutexLocker lock(&m_mutex);
    // The same start as a restart, without counting a reset or touching the link.
    startFirmware();
}

void VTNSimController::setStateDirectory(const QString& directory)
{
    QMutexLocker lock(&m_mutex);
    // The serial stays the same; only the directory, and so the path, changes.
    m_flashFile = VTNSimFlashFile(directory, m_config.serialNumber);
    loadFlashFile();
}

QString VTNSimController::stateFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_flashFile.path();
}

void VTNSimController::setClock(VTNClock* clock)
{
    QMutexLocker lock(&m_mutex);
    // A write due under the old clock is committed before the clock changes.
    settleFlash();
    m_clock = clock;
    // Without a clock a write under way has nothing to wait for.
    if (!clock)
        settleFlash();
}

bool VTNSimController::isWritingFlash() const
{
    QMutexLocker lock(&m_mutex);
    // Settled first, so the answer reflects the clock's current time.
    const_cast<VTNSimController*>(this)->settleFlash();
    return m_flashWrite.has_value();
}

void VTNSimController::settleFlash(bool interrupted)
{
    // Nothing pending: nothing to do.
    if (!m_flashWrite)
        return;
    if (m_clock && m_clock->msecsSinceEpoch() < m_flashWriteEnds) {
        // Interrupted, the write is dropped and the flash keeps its old contents.
        if (interrupted)
            m_flashWrite.reset();
        return;
    }
    // The snapshot taken by "ssave" becomes the flash, then its file.
    m_store.setFlash(*m_flashWrite);
    m_flashWrite.reset();
    storeFlashFile();
}

void VTNSimController::loadFlashFile()
{
    QMap<QByteArray, QByteArray> contents;
    // A file that is absent or fails to load leaves the store's flash as it is.
    if (!m_flashFile.load(&contents))
        return;
    m_store.setFlashContents(contents);
    m_store.reloadFromFlash();
}

bool VTNSimController::storeFlashFile()
{
    // A disabled flash file counts as a successful save.
    return !m_flashFile.isEnabled() || m_flashFile.save(m_store.flashContents());
}

// --- threshold views ------------------------------------------------------------

int VTNSimController::normalisedThreshold() const
{
    const ThresholdScale& s = m_threshold;
    // A flash copy may hold anything: the firmware works within its range.
    const int th = std::clamp(m_store.value("th").toInt(), s.minimum, s.maximum);
    // Kesto raw 25 gives (25 - 5) * 50 / 50 = 20; Palvo raw 90 gives (90 - 10) * 200 / 200 = 80.
    return qRound(double(th - s.minimum) * s.normalisedMaximum / (s.maximum - s.minimum));
}

QByteArray VTNSimController::thresholdView(bool inverted) const
{
    const int n = normalisedThreshold();
    if (!inverted)
        return QByteArray::number(n);
    // Palvo's 80 flips to 120 and is shown as 0.6; Kesto's 20 flips to 30.
    const int flipped = m_threshold.normalisedMaximum - n;
    if (m_threshold.invertedAsFraction)
        return QByteArray::number(double(flipped) / m_threshold.normalisedMaximum, 'g', 6);
    return QByteArray::number(flipped);
}

QByteArray VTNSimController::setThresholdView(const QByteArray& value, bool inverted)
{
    const QByteArray text = value.trimmed();
    // An empty value reads the view without changing anything.
    if (text.isEmpty())
        return thresholdView(inverted);
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Non-numbers, infinities and NaN are rejected before any change.
    if (!ok || !std::isfinite(v))
        return VTNSimPropertyStore::kErrorInvalid;

    // Clamped before rounding: a huge number must not overflow the integer.
    const ThresholdScale& s = m_threshold;
    const double top = s.normalisedMaximum;
    int n = 0;
    // Kesto 20 maps back to raw 5 + 20 * 50 / 50 = 25; Palvo's fraction 0.6 gives n = round(0.4 *
    // 200) = 80 and raw 10 + 80 = 90.
    if (!inverted)
        n = qRound(std::clamp(v, 0.0, top));
    else if (s.invertedAsFraction)
        n = qRound((1.0 - std::clamp(v, 0.0, 1.0)) * top);
    else
        n = s.normalisedMaximum - qRound(std::clamp(v, 0.0, top));
    const int th = s.minimum + qRound(double(n) * (s.maximum - s.minimum) / s.normalisedMaximum);
    // The view's precision can differ from the raw steps, so a read back may differ slightly from
    // what was set.
    m_store.setValue("th", QByteArray::number(th));
    return thresholdView(inverted);
}

// --- frame enable ---------------------------------------------------------------

// "fec r<y>", "fec c<x>" or "fec r<y> c<x>", then 0 or 1 to set. Only
// disabled lines and cells are kept, so "sdefault" enables everything again.
QByteArray VTNSimController::frameEnable(const QByteArray& value)
{
    // "r3", "c4", "r3 c4" and "r3c4" match, each optionally followed by whitespace and 0 or 1.
    static const QRegularExpression pattern(QStringLiteral("^(?:r(\\d+))?\\s*(?:c(\\d+))?(?:\\s+([01]))?$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(value.simplified()));
    // At least a row or a column is needed; a bare "0" or an empty value is invalid.
    if (!m.hasMatch() || (m.capturedRef(1).isEmpty() && m.capturedRef(2).isEmpty()))
        return VTNSimPropertyStore::kErrorInvalid;

    const QSize frame = frameSizeOf(m_config.productId);
    // A number too large for an integer is out of range too.
    const auto within = [](const QStringRef& digits, int size) {
        bool ok = false;
        // The regex allows digits only, so n is never negative; overflowing digits fail toInt().
        const int n = digits.toInt(&ok);
        return ok && n < size;
    };
    QByteArrayList selector;
    if (!m.capturedRef(1).isEmpty()) {
        if (!within(m.capturedRef(1), frame.height()))
            return VTNSimPropertyStore::kErrorRange;
        // Rebuilt from the number, so "r03" and "r3" name the same entry.
        selector.append("r" + QByteArray::number(m.capturedRef(1).toInt()));
    }
    if (!m.capturedRef(2).isEmpty()) {
        if (!within(m.capturedRef(2), frame.width()))
            return VTNSimPropertyStore::kErrorRange;
        selector.append("c" + QByteArray::number(m.capturedRef(2).toInt()));
    }
    // For example "fec r3 c4", or "fec c4" for a whole column.
    const QByteArray key = "fec " + selector.join(' ');
    if (!m.capturedRef(3).isEmpty()) {
        // Disabling stores "0"; enabling removes the entry, since enabled lines have none.
        if (m.capturedRef(3) == QLatin1String("0"))
            m_store.setValue(key, "0");
        else
            m_store.removeValue(key);
    }
    // Only this exact key is checked, so a cell reads "1" even when its row is disabled.
    return m_store.value(key).isNull() ? QByteArray("1") : QByteArray("0");
}

// --- link -----------------------------------------------------------------------

bool VTNSimController::isPlugged() const
{
    QMutexLocker lock(&m_mutex);
    return m_plugged;
}

void VTNSimController::unplugLocked()
{
    // Already unplugged: the link generation counts each drop once.
    if (!m_plugged)
        return;
    settleFlash(true); // no power, no flash write
    m_plugged = false;
    // Only drops change the generation; replug() leaves it.
    ++m_linkGeneration;
}

void VTNSimController::unplug()
{
    QMutexLocker lock(&m_mutex);
    // A direct unplug also cancels an unplug waiting for the next setFeature.
    m_unplugAfterSet = false;
    unplugLocked();
}

void VTNSimController::replug()
{
    QMutexLocker lock(&m_mutex);
    // Replugging neither restarts the firmware nor changes the link generation.
    m_plugged = true;
}

void VTNSimController::unplugAfterNextSetFeature()
{
    QMutexLocker lock(&m_mutex);
    m_unplugAfterSet = true;
}

quint32 VTNSimController::linkGeneration() const
{
    QMutexLocker lock(&m_mutex);
    return m_linkGeneration;
}

bool VTNSimController::isOpenDenied() const
{
    QMutexLocker lock(&m_mutex);
    return m_openDenied;
}

void VTNSimController::setOpenDenied(bool denied)
{
    QMutexLocker lock(&m_mutex);
    m_openDenied = denied;
}

// --- faults ---------------------------------------------------------------------

void VTNSimController::failNextTransfers(int count, Transfer which)
{
    QMutexLocker lock(&m_mutex);
    // Replaces any earlier count; a count of 0 or less turns the failures off.
    m_failCount = count;
    m_failWhich = which;
}

void VTNSimController::setSilent(const QByteArray& command, Silence how)
{
    QMutexLocker lock(&m_mutex);
    m_silent.insert(command, how);
}

void VTNSimController::clearSilent(const QByteArray& command)
{
    QMutexLocker lock(&m_mutex);
    m_silent.remove(command);
}

void VTNSimController::setAnswerOverride(const QByteArray& command, const QByteArray& answer, int times)
{
    QMutexLocker lock(&m_mutex);
    m_overrides.insert(command, answer);
    // A positive count limits the override; otherwise it stays, and an old limit is removed.
    if (times > 0)
        m_overridesLeft.insert(command, times);
    else
        m_overridesLeft.remove(command);
}

void VTNSimController::clearAnswerOverride(const QByteArray& command)
{
    QMutexLocker lock(&m_mutex);
    m_overrides.remove(command);
    m_overridesLeft.remove(command);
}

void VTNSimController::setValidationFault(VTNSimValidationFault fault)
{
    QMutexLocker lock(&m_mutex);
    m_validationFault = fault;
}

// --- inspection -----------------------------------------------------------------

QList<VTNSimCommand> VTNSimController::commandLog() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

QByteArrayList VTNSimController::commandNames() const
{
    QMutexLocker lock(&m_mutex);
    QByteArrayList names;
    for (const VTNSimCommand& command : m_log)
        names.append(command.name);
    return names;
}

int VTNSimController::commandLogLimit() const
{
    QMutexLocker lock(&m_mutex);
    return m_logLimit;
}

void VTNSimController::setCommandLogLimit(int commands)
{
    QMutexLocker lock(&m_mutex);
    // Negative limits become 0, which stops logging; the oldest entries are trimmed to fit.
    m_logLimit = qMax(0, commands);
    while (m_log.size() > m_logLimit)
        m_log.removeFirst();
}

void VTNSimController::clearCommandLog()
{
    QMutexLocker lock(&m_mutex);
    // Clearing also resets both transfer counters.
    m_log.clear();
    m_setFeatureCount = 0;
    m_getFeatureCount = 0;
}

void VTNSimController::setCommandHandler(const QByteArray& name, CommandHandler handler)
{
    QMutexLocker lock(&m_mutex);
    // Replaces a built-in handler of the same name, but earlier stages of execute() still take
    // their names first.
    m_commands.insert(name, std::move(handler));
}

void VTNSimController::setStoreCommandHandler(const QByteArray& name, StoreCommandHandler handler)
{
    QMutexLocker lock(&m_mutex);
    // The handler runs under the controller's lock and gets the store to read or change.
    m_commands.insert(name, [this, handler](const QByteArray& value) { return handler(value, m_store); });
}

void VTNSimController::setReportSource(std::uint8_t reportId, ReportSource source)
{
    QMutexLocker lock(&m_mutex);
    // An empty source removes the entry, so the id falls back to the default behaviour.
    if (source)
        m_reportSources.insert(reportId, std::move(source));
    else
        m_reportSources.remove(reportId);
}

int VTNSimController::setFeatureCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_setFeatureCount;
}

int VTNSimController::getFeatureCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_getFeatureCount;
}

QByteArray VTNSimController::value(const QByteArray& name) const
{
    QMutexLocker lock(&m_mutex);
    // The threshold views are computed from "th", not stored.
    if (name == "thn" || name == "thni")
        return thresholdView(name == "thni");
    if (name.startsWith("fec ")) // a line or cell without an entry is enabled
        return m_store.value(name).isNull() ? QByteArray("1") : QByteArray("0");
    return m_store.value(name);
}

QByteArray VTNSimController::flashValue(const QByteArray& name) const
{
    QMutexLocker lock(&m_mutex);
    // Settled first, so a write whose time has passed shows in the flash.
    const_cast<VTNSimController*>(this)->settleFlash();
    return m_store.flashValue(name);
}

void VTNSimController::setValue(const QByteArray& name, const QByteArray& value)
{
    QMutexLocker lock(&m_mutex);
    // Goes straight to the store, bypassing any command handler.
    m_store.setValue(name, value);
}

QByteArray VTNSimController::foilSpecs() const
{
    QMutexLocker lock(&m_mutex);
    return m_foil.block();
}

void VTNSimController::setFoilSpecs(const QByteArray& block)
{
    QMutexLocker lock(&m_mutex);
    m_foil.setBlock(block);
}

int VTNSimController::resetCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_resetCount;
}

bool VTNSimController::lastResetToDfu() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastResetToDfu;
}

int VTNSimController::frameReferenceCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_frameReferences;
}

QByteArray VTNSimController::cellMask() const
{
    QMutexLocker lock(&m_mutex);
    return m_cells.mask();
}

void VTNSimController::setCellMask(const QByteArray& mask)
{
    QMutexLocker lock(&m_mutex);
    m_cells.setMask(mask);
}

QByteArray VTNSimController::settingsBlob() const
{
    QMutexLocker lock(&m_mutex);
    return m_settingsBlob.blob();
}

void VTNSimController::setSettingsLoadWaits(int checkWaits, int applyWaits)
{
    QMutexLocker lock(&m_mutex);
    m_settingsBlob.setLoadWaits(checkWaits, applyWaits);
}

void VTNSimController::setCalibrationZoneLimit(int zones)
{
    QMutexLocker lock(&m_mutex);
    m_calibration.setZoneLimit(zones);
}
