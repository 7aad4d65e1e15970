#pragma once

#include "vtnsimflashfile.h"
#include "vtnsimcalibration.h"
#include "vtnsimcells.h"
#include "vtnsimfoilspecs.h"
#include "vtnsimpropertystore.h"
#include "vtnsimsettingsblob.h"
#include "vtntextreport.h"

class VTNClock;

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// A controller that fails the handshake a freshly opened device goes through.
enum class VTNSimValidationFault {
    None,
    EmptyGain,   // "gain" answers nothing
    ShortBuild,  // "dbuild" answers 20 characters instead of 40
    ShortSerial, // "dserial" answers 8 characters instead of 12
};

// What one simulated controller is. Empty or zero fields take the product's
// current values (see forProduct()).
struct VTNSimControllerConfig
{
    // Firmware and settings-protocol versions the maker currently ships:
    // the generation from 1.25 on, which answers "dserial" and is checked
    // for it when opened.
    static constexpr quint16 kKestoFirmware = 0x021E; // 2.030
    static constexpr const char* kKestoSettings = "2.008";
    static constexpr quint16 kPalvoFirmware = 0x023C; // 2.060
    static constexpr const char* kPalvoSettings = "2.010";
    // Hardware revision, the two characters after the product ID in a serial.
    static constexpr const char* kRevision = "20";

    int productId = 2;              // HID-mode product ID
    QString serialNumber;           // 12 characters: product ID, revision, 8 more
    quint16 firmwareRelease = 0;    // USB release, high byte major, low byte minor
    QString settingsVersion;        // the answer to "sversion", e.g. "2.008"
    QString build;                  // the answer to "dbuild": 40 characters
    QHash<QByteArray, QByteArray> answerOverrides; // command name -> fixed answer
    QByteArray foilSpecs;           // the foil-specification block at power-up
    VTNSimValidationFault validationFault = VTNSimValidationFault::None;
    bool denyOpen = false;          // opening the HID interface is refused
    QSize foilSize;                 // the foil in mm ("fphys"); empty: the product's standard foil
    // Newer Palvo 55 firmware: "tblobrej" answers with an error and
    // "tblobdis" holds the palm-rejection size level (0 off, 1-10).
    bool blobLevelProtocol = false;
    // Where the flash copy lives between runs ("SERIAL.flash"); empty: as
    // long as the controller object.
    QString stateDirectory;

    // "1.004" for 0x0104: major, a dot, the minor with three digits.
    static QString versionText(quint16 release);
    // The firmware generation that answers "dserial" (and that the tool
    // checks for a 40-character build and a 12-character serial): 1.25 on.
    static bool hasSerialCommand(quint16 release);
    // Settings protocol 2 on: the build comes from "dbuild"; before it only
    // from feature report 22.
    static bool hasBuildCommand(const QString& settingsVersion);
    static quint16 currentFirmware(int productId);
    static QString currentSettingsVersion(int productId);
    // The revision simulated serials of a product carry: one the window has
    // a settings page for (PALVO 42 "10", PALVO 55 "11", the others "20";
    // PALVO 70 and ORVA KESTO (Tirnavel) have no page at all).
    static QString defaultRevision(int productId);
    // Two characters, digits or upper-case letters.
    static bool isRevision(const QString& text);
    // A deterministic serial: the same product and ordinal always give the
    // same one, different ordinals differ. Empty revision: the product's
    // default one.
    static QString makeSerial(int productId, int ordinal, const QString& revision = QString());
    // 40 hex digits derived from the serial and release.
    static QString makeBuild(const QString& serial, quint16 release);
    // A complete config with the product's current versions.
    static VTNSimControllerConfig forProduct(int productId, int ordinal = 0);
    // The foil a product ships with: 7.25 mm per sensor cell.
    static QSize standardFoilSize(int productId);
    // Whether the firmware calls a foil small ("fphysc"): a diagonal below
    // 30" on ORVA LUMO, below 42" on the others.
    static bool isSmallFoil(int productId, const QSize& foilSizeMm);

    // This config with every empty field filled in.
    VTNSimControllerConfig completed() const;
    QString firmwareVersion() const { return versionText(firmwareRelease); }
};

// One command as the controller received it on its text channel.
struct VTNSimCommand
{
    QByteArray name;    // bytes 1-8 up to the first zero
    QByteArray value;   // bytes 9-72 up to the first zero
    QByteArray payload; // bytes 9-72 as sent (binary block commands)
};

// A software model of one controller's firmware behind its HID feature
// reports: the text channel (report 21), the build string (report 22), the
// restart of old firmware (report 7), the settings with their flash copy and
// the foil-specification block. Faults can be injected for tests. Every
// public call is thread safe.
class VTNSimController
{
public:
    enum Transfer { SetFeature = 0x1, GetFeature = 0x2, AnyTransfer = SetFeature | GetFeature };
    // How a silent command leaves the host waiting: the report keeps its
    // previous answer, or the next read of it fails.
    enum class Silence { StaleReport, FailingGet };

    static const QByteArray kUnknownCommand; // "Error! Unknow command!"

    explicit VTNSimController(const VTNSimControllerConfig& config = {});
    ~VTNSimController();
    VTNSimController(const VTNSimController&) = delete;
    VTNSimController& operator=(const VTNSimController&) = delete;

    // Identity (fixed at construction).
    VTNSimControllerConfig config() const;
    int productId() const;
    QString serialNumber() const;
    quint16 firmwareRelease() const;
    // Firmware installed through the loader: the release (and "dversion")
    // from now on.
    void setFirmwareRelease(quint16 release);

    // The HID seam: data[0] is the report ID.
    bool setFeature(const std::uint8_t* data, std::size_t length);
    bool getFeature(std::uint8_t* data, std::size_t length);

    // The USB link. Unplugging fails every transfer until replug(); a
    // connection opened before an unplug stays dead (its link generation is
    // gone).
    bool isPlugged() const;
    void unplug();
    void replug();
    // Unplugs right after the next delivered setFeature, so the reply of
    // that exchange can never be read.
    void unplugAfterNextSetFeature();
    quint32 linkGeneration() const;
    bool isOpenDenied() const;
    void setOpenDenied(bool denied);

    // Faults.
    void failNextTransfers(int count, Transfer which = AnyTransfer);
    // The controller takes the command but never answers or executes it.
    void setSilent(const QByteArray& command, Silence how = Silence::StaleReport);
    void clearSilent(const QByteArray& command);
    // The command answers `answer` instead of running; with `times` above
    // 0 only its next `times` times, then it runs again.
    void setAnswerOverride(const QByteArray& command, const QByteArray& answer, int times = 0);
    void clearAnswerOverride(const QByteArray& command);
    void setValidationFault(VTNSimValidationFault fault);

    // Inspection. The log keeps the most recent commands only, so that a
    // long run does not grow without bound; the transfer counters count all.
    static constexpr int kDefaultCommandLogLimit = 1024;
    QList<VTNSimCommand> commandLog() const;
    QByteArrayList commandNames() const;
    int commandLogLimit() const;
    // 0: no log at all.
    void setCommandLogLimit(int commands);
    // Clears the log and both transfer counters.
    void clearCommandLog();
    // Calls made, failed ones included.
    int setFeatureCount() const;
    int getFeatureCount() const;
    // A setting as the controller holds it ("tste" gives all four edges,
    // "tste t" one); null for unknown names.
    QByteArray value(const QByteArray& name) const;
    QByteArray flashValue(const QByteArray& name) const;
    // Presets a setting without any check.
    void setValue(const QByteArray& name, const QByteArray& value);
    QByteArray foilSpecs() const;
    void setFoilSpecs(const QByteArray& block);
    int resetCount() const;
    bool lastResetToDfu() const;
    // New frame references taken ("fnref", every gain setting).
    int frameReferenceCount() const;
    // The cell mask (columns x rows bytes, 1 enabled) as the binary "fec"
    // requests see it; setting it replaces every disabled row, column and cell.
    QByteArray cellMask() const;
    void setCellMask(const QByteArray& mask);
    // The settings blob the controller would stream out now.
    QByteArray settingsBlob() const;
    // "Wait" answers of the Palvo settings upload before the check
    // ("sblt0000") and the end ("sble") give their result.
    void setSettingsLoadWaits(int checkWaits, int applyWaits);
    // Calibration zones beyond the first `zones` of a write are refused.
    void setCalibrationZoneLimit(int zones);

    // Restarts ("dreset", report 7). Called with true when the controller
    // restarts into its DFU loader. While a handler is set, a restart also
    // cuts the USB link: the controller stays off the bus until the
    // handler's owner replugs it. Without one the controller restarts in
    // place and stays reachable. The handler runs on the transfer's thread
    // after the controller's lock is released, but still inside the host's
    // transfer, so it must not call back into the host.
    using RestartHandler = std::function<void(bool toLoader)>;
    void setRestartHandler(RestartHandler handler);
    // Reports the firmware fills by itself (touches, frames): a get-feature
    // of `reportId` answers what `source` gives at that moment, report ID in
    // byte 0. Called outside the controller's lock; null removes it. Without
    // a source the touch report answers that nothing touches.
    using ReportSource = std::function<QByteArray()>;
    void setReportSource(std::uint8_t reportId, ReportSource source);
    // A source that answers nothing fails the transfer. A command handler
    // answers `name` instead of the built-in behaviour; it runs under the
    // controller's lock and must not call the controller.
    using CommandHandler = std::function<QByteArray(const QByteArray& value)>;
    void setCommandHandler(const QByteArray& name, CommandHandler handler);
    // The same for a command that changes settings as it runs (a tuning run
    // leaving its results): the handler gets the controller's settings.
    using StoreCommandHandler = std::function<QByteArray(const QByteArray& value, VTNSimPropertyStore& store)>;
    void setStoreCommandHandler(const QByteArray& name, StoreCommandHandler handler);

    // Starts the firmware afresh, as after power-up or leaving the loader:
    // settings from flash, no open foil-specification session. Counts no
    // reset.
    void powerUp();
    // Keeps the flash copy in `directory` from now on (empty: nowhere); a
    // copy found there is taken at once, as at power-up.
    void setStateDirectory(const QString& directory);

    // Writing the settings to flash ("ssave") takes kFlashWriteMs on this
    // clock: a restart or power loss before the write ends loses the save
    // (flash keeps what it held). Null (the default): flash writes are
    // instantaneous. The clock must outlive the controller's use of it.
    static constexpr int kFlashWriteMs = 500;
    void setClock(VTNClock* clock);
    // A flash write has begun and not ended yet.
    bool isWritingFlash() const;
    QString stateFile() const;

private:
    // Linear mapping of the threshold onto its normalised views.
    struct ThresholdScale
    {
        int minimum;
        int maximum;
        int normalisedMaximum;
        bool invertedAsFraction; // "thni" answers 0..1 instead of an integer
    };

    using Handler = std::function<QByteArray(const QByteArray& value)>;

    void defineProperties();
    void defineCommands();
    bool consumeFailure(Transfer transfer);
    void receiveText(const std::uint8_t* data, std::size_t length);
    std::optional<QByteArray> execute(const QByteArray& name, const QByteArray& value, const QByteArray& payload);
    void restart(bool dfu);
    void startFirmware();
    // Takes the flash copy of the state file, if there is one.
    void loadFlashFile();
    // Writes the flash copy to the state file, if there is one.
    // False when the state file could not be written.
    bool storeFlashFile();
    void unplugLocked();
    // Ends a flash write whose time is up; `interrupted`: the controller
    // loses power or restarts now, and a write still running is lost.
    void settleFlash(bool interrupted = false);
    int normalisedThreshold() const;
    QByteArray thresholdView(bool inverted) const;
    QByteArray setThresholdView(const QByteArray& value, bool inverted);
    QByteArray frameEnable(const QByteArray& value);

    mutable QMutex m_mutex;
    const VTNSimControllerConfig m_config;
    ThresholdScale m_threshold{};
    VTNSimPropertyStore m_store;
    VTNSimFoilSpecs m_foil;
    VTNSimCalibration m_calibration{m_store}; // "csize", "cmatrix", "cclear"
    VTNSimCells m_cells{m_store, m_config.productId}; // binary "fec", "fcolsf"
    VTNSimSettingsBlob m_settingsBlob{m_store, m_cells, m_config.productId, m_config.settingsVersion.toLatin1()};
    VTNSimFlashFile m_flashFile;
    QHash<QByteArray, Handler> m_commands;
    QHash<QByteArray, QByteArray> m_overrides;
    QHash<QByteArray, int> m_overridesLeft; // overrides that run out
    QHash<QByteArray, Silence> m_silent;
    VTNTextReport::Buffer m_report{};
    QElapsedTimer m_uptime;

    bool m_plugged = true;
    bool m_unplugAfterSet = false;
    bool m_openDenied = false;
    quint32 m_linkGeneration = 1;
    int m_failCount = 0;
    Transfer m_failWhich = AnyTransfer;
    bool m_failNextGet = false;
    VTNSimValidationFault m_validationFault = VTNSimValidationFault::None;

    QList<VTNSimCommand> m_log;
    int m_logLimit = kDefaultCommandLogLimit;
    int m_setFeatureCount = 0;
    int m_getFeatureCount = 0;
    int m_resetCount = 0;
    bool m_lastResetToDfu = false;
    RestartHandler m_restartHandler;
    QHash<std::uint8_t, ReportSource> m_reportSources;
    std::optional<bool> m_pendingRestart; // reported once the lock is released
    int m_frameReferences = 0;
    VTNClock* m_clock = nullptr;
    // The settings being written to flash and when the write ends.
    std::optional<QMap<QByteArray, QByteArray>> m_flashWrite;
    qint64 m_flashWriteEnds = 0;
    quint16 m_firmwareRelease = 0; // 0: the configured one
};
