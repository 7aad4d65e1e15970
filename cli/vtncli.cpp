/*
 * Runs one command-line command against the controllers that a VTNDeviceManager finds on a
 * platform chosen from the options: a simulated bus, a replayed recording or none, wrapped by a
 * recorder when one is asked for. VTNCli::run parses the arguments and rejects wrong commands and
 * option combinations with Usage, most of them before any platform exists. It then builds the
 * platform, creates the manager in an inner scope and hands it to one handler. The helpers share a
 * pattern: find the controller by serial, require HID mode, then talk to it either by text
 * requests through its private object or through a VTNFirmwareSettings feature. Once the manager
 * is gone, a replay reports whatever it could not match.
 */
#include "vtncli.h"

#include "vtnconsolesession.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicehidrwprotocol.h"
#include "vtnfeatures.h"
#include "vtnfirmwareupdater.h"
#include "vtnfirmwaresettings.h"
#include "vtnfirmwarewriter.h"
#include "vtnproducts.h"
#include "record/vtnrecordingplatform.h"
#include "record/vtnreplayplatform.h"
#include "record/vtntrafficlog.h"
#include "vtnsimcontroller.h"
#include "vtndevicemanager.h"
#include "vtndeviceplatform.h"
#include "vtnframeexport.h"
#include "vtnsensortestcommand.h"
#include "vtntunecommand.h"
#include "vtnsimsensortest.h"
#include "vtnsimbus.h"
#include "vtnsimframes.h"
#include "vtnsimscenefile.h"
#include "vtnsimulationlist.h"
#include "vtntextreport.h"
#include "vtntouchstream.h"
#include "vtnversion.h"
#include "vtnwatchscript.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <unistd.h>

namespace {

// The longest watch: a larger number is a typing error, and a day in
// milliseconds still fits the timer.
constexpr int kMaxWatchSeconds = 24 * 60 * 60;

// QCommandLineParser would read "-5" as the short option "5": arguments that
// are negative numbers pass the parser behind this mark and get their sign
// back afterwards, so that "set SERIAL th -5" sets -5.
const QChar kNumberMark(0xE000);

// Index 0 is the program name and is never marked. The pattern only needs a minus followed by a
// digit or a dot, so "-5" and "-.5" are marked while "--save" and "-h" are not. Option values such
// as "--seconds -1" are marked too, which is why values are read back through unmarked(). Example:
// {"cli", "set", "A1", "th", "-5"} keeps its entries, with the mark put in front of "-5".
QStringList markNegativeNumbers(const QStringList& arguments)
{
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression negativeNumber(QStringLiteral("^-[0-9.]"));
    QStringList marked = arguments;
    for (int i = 1; i < marked.size(); ++i) {
        if (negativeNumber.match(marked.at(i)).hasMatch())
            marked[i].prepend(kNumberMark);
    }
    return marked;
}

// Removes exactly one leading mark and returns any other string unchanged, so it can be applied to
// every positional argument and option value whether or not it was marked.
QString unmarked(const QString& argument)
{
    return argument.startsWith(kNumberMark) ? argument.mid(1) : argument;
}

// Serves both as the --help text and as the source that synopsis() reads command forms from. A
// command's line must start with two spaces and its form must be followed by at least two spaces;
// continuation lines are indented further.
const char* const kDescription =
    "Lists and talks to Vortane Lintra touch controllers.\n"
    "\n"
    "Commands:\n"
    "  list                     every controller: serial, product, mode (HID or DFU), firmware\n"
    "  get SERIAL NAME          asks the controller for NAME and prints its answer\n"
    "  set SERIAL NAME VALUE    sets NAME to VALUE and prints the controller's answer\n"
    "                           (with --save it is then saved in the controller's flash)\n"
    "  watch                    lists the controllers, then each arrival (+) and removal (-)\n"
    "  features SERIAL          the variant of each feature the controller's firmware speaks\n"
    "  save-settings SERIAL FILE  downloads the controller's settings into FILE (an\n"
    "                           existing FILE is replaced only when all went well)\n"
    "  load-settings SERIAL FILE  uploads the settings of FILE to the controller and\n"
    "                           saves them in its flash\n"
    "  copy-settings FROM TO    copies the settings of controller FROM to controller TO\n"
    "                           of the same kind (through a temporary settings file)\n"
    "  touches SERIAL           streams the tracked touches: after each touch report one\n"
    "                           line per entity, its identifier first, then type, position\n"
    "                           and pressure; markers add kind, spec and rotation (degrees,\n"
    "                           clockwise on the screen). --objects recognises marker objects\n"
    "                           (ORVA KESTO and Palvo 55), of the second generation unless\n"
    "                           --generation 1; --count N stops after N reports, --seconds N\n"
    "                           after N seconds\n"
    "  console SERIAL           the support console: controller commands such as \"th 40\"\n"
    "                           (written as typed and answered), help, sdownload FILE,\n"
    "                           supload FILE and dfaupload FILE (controller in its loader);\n"
    "                           lines from --exec \"CMD; CMD\", a pipe, or typed at a prompt\n"
    "                           with line editing and history (exit status 1 when a line\n"
    "                           of --exec or a pipe failed)\n"
    "  update-firmware SERIAL FILE  checks the firmware FILE, restarts the controller\n"
    "                           into its loader, downloads FILE and waits for the\n"
    "                           controller's return (exit status 74 on failure)\n"
    "  make-test-firmware FILE  writes a firmware FILE for the virtual controllers only\n"
    "                           (--simulate): --release VERSION (e.g. 2.031), --product\n"
    "                           PID (default 2), --dfuse for a DfuSe file instead of plain DFU\n"
    "  sensor-test SERIAL       looks for broken sensor lines with the controller's own\n"
    "                           foil-health test, or the grid test when it has none\n"
    "                           (--grid or --foil choose); prints the bad columns and\n"
    "                           rows, exit status 3 when there are any\n"
    "  tune SERIAL              lets an ORVA KESTO or LUMO tune its gain, threshold and\n"
    "                           the settings that go with them; prints the progress and\n"
    "                           the values it chose (--save: then stores them in its flash)\n"
    "  frame SERIAL --out FILE  writes a sensor frame to FILE: a .png coloured like the\n"
    "                           window's frame view or a .csv of the cells' values (one\n"
    "                           line per row); --raw reads raw counts instead of the\n"
    "                           normal frame, --count N writes N frames\n"
    "\n"
    "NAME is a controller command such as th, gain or sversion, at most 8 characters\n"
    "(a longer one is refused, never cut); VALUE is at most 64 characters and may be\n"
    "negative (set SERIAL th -5). Without --simulate the attached USB controllers are\n"
    "used.\n"
    "\n"
    "--simulate LIST creates virtual controllers instead. LIST is comma-separated\n"
    "entries PID[:REVISION][@FIRMWARE[/SETTINGS]]: \"2,32\" gives an ORVA KESTO and a\n"
    "Palvo 55 with current versions (\"4:30\": an ORVA LUMO of revision 3);\n"
    "\"2@1.004/2.002\" an ORVA KESTO with firmware 1.004 and\n"
    "settings version 2.002.\n"
    "--simulate-state DIR keeps what the virtual controllers save to their flash\n"
    "(\"ssave\") in DIR, so that it is still there on the next run: with it,\n"
    "save-settings and load-settings in separate runs move settings between\n"
    "virtual controllers. Commands that save fail when DIR cannot be written.\n"
    "\n"
    "watch --script SCRIPT plays a sequence on the simulated controllers: steps\n"
    "\"DELAY ACTION N\" separated by \";\", DELAY in ms after the previous step (at most\n"
    "86400000, one day), N the entry of LIST counted from 1, ACTION dfu (restart into\n"
    "the firmware loader), hid (back to normal operation), unplug or plug. --demo\n"
    "plays a restart into the loader and back and an unplug and plug. The sequence\n"
    "ends the watch unless --seconds is given. watch --seconds N stops after N\n"
    "seconds, N from 0 to 86400 (one day); without it watch runs until it is\n"
    "interrupted.\n"
    "\n"
    "--scene FILE plays the touch scene of FILE on the virtual controllers (see the\n"
    "README, \"Touch scenes\"); without it they play a demo scene: a finger drawing\n"
    "a circle and a marker turning.\n"
    "\n"
    "--record FILE writes every exchange with the controllers (real or virtual) to\n"
    "FILE as it happens; --replay FILE plays such a recording back as the\n"
    "controllers, so that the same command gives the same output without them. A\n"
    "replay fails (exit status 1) with the place where the command asked the\n"
    "controllers something else than the recorded one did.";

// How a command is written, as the command list of the description shows
// it ("get SERIAL NAME"); empty for an unknown command.
QString synopsis(const QString& command)
{
    // Two spaces of indent plus the command. Requiring a space right after it keeps "save" from
    // matching the "save-settings" line.
    const QString prefix = QStringLiteral("  ") + command;
    for (const QString& line : QString::fromLatin1(kDescription).split(QLatin1Char('\n'))) {
        // mid(2) drops the indent, and the form ends at the first double space, so "  get SERIAL
        // NAME          asks ..." yields "get SERIAL NAME".
        if (line.startsWith(prefix + QLatin1Char(' ')))
            return line.mid(2).section(QStringLiteral("  "), 0, 0).trimmed();
    }
    return QString();
}

// Maps a device mode to the word shown by list and watch; None, and any value the switch does not
// name, give "None".
QString modeText(VTNDevice::Mode mode)
{
    switch (mode) {
    case VTNDevice::Hid:
        return QStringLiteral("HID");
    case VTNDevice::Dfu:
        return QStringLiteral("DFU");
    case VTNDevice::Bulk:
        return QStringLiteral("Bulk");
    case VTNDevice::None:
        break;
    }
    return QStringLiteral("None");
}

// One line per controller: serial, product string, mode and firmware version, two spaces apart.
// list and watch, including watch's arrival and removal lines, all print this form.
QString describe(const VTNDevice* device)
{
    return QStringLiteral("%1  %2  %3  %4")
        .arg(device->serialNumber(), device->productSTR(), modeText(device->mode()), device->version());
}

// Serials are compared without regard to case, so "abc1" finds "ABC1". The first match in the
// manager's order wins, and null means that no controller has that serial.
VTNDevice* findController(const VTNDeviceManager& manager, const QString& serial)
{
    for (VTNDevice* device : manager.devices()) {
        if (device->serialNumber().compare(serial, Qt::CaseInsensitive) == 0)
            return device;
    }
    return nullptr;
}

// Always returns Ok: when no controller is found, that is reported on stdout rather than as a
// failure.
int listControllers(const VTNDeviceManager& manager, QTextStream& out)
{
    if (manager.devices().isEmpty())
        out << "No controllers found.\n";
    for (const VTNDevice* device : manager.devices())
        out << describe(device) << "\n";
    return VTNCli::Ok;
}

// Which generation of each feature the factory picks for the controller.
int listFeatures(const VTNDeviceManager& manager, const QString& serial, QTextStream& out, QTextStream& err)
{
    // A controller that exists but is not a VTNDeviceHID is reported as being in firmware-update
    // mode; a missing one gets the unknown-serial message instead.
    VTNDevice* found = findController(manager, serial);
    auto* device = qobject_cast<VTNDeviceHID*>(found);
    if (!device) {
        err << (found ? QStringLiteral("Controller %1 is in firmware-update mode.\n").arg(found->serialNumber())
                      : QStringLiteral("No controller with serial %1.\n").arg(serial));
        return VTNCli::Failure;
    }
    VTNFeatures::registerAll();
    for (const QString& name : VTNDeviceHIDRWProtocol::featureNames()) {
        // The factory picks the variant that suits this controller, or gives null. Each result is
        // owned by the unique_ptr and deleted at the end of its iteration, so only its class name
        // survives into the output.
        const std::unique_ptr<VTNDeviceHIDRWProtocol> feature(VTNDeviceHIDRWProtocol::factory(name, device));
        out << name << "  "
            << (feature ? QString::fromLatin1(feature->metaObject()->className())
                        : QStringLiteral("none suits this controller"))
            << "\n";
    }
    return VTNCli::Ok;
}

// A controller in normal operation and the settings-file variant its
// firmware speaks; null after telling why there is none.
std::unique_ptr<VTNFirmwareSettings> settingsFeature(const VTNDeviceManager& manager, const QString& serial,
                                                     VTNDeviceHID** device, QTextStream& err)
{
    VTNDevice* found = findController(manager, serial);
    if (!found) {
        err << "No controller with serial " << serial << ".\n";
        return nullptr;
    }
    *device = qobject_cast<VTNDeviceHID*>(found);
    // *device was written just above, so the caller's pointer is null whenever the controller is
    // not in HID mode. The caller's device is only used when a feature is returned.
    if (!*device) {
        err << "Device must be in HID mode: " << found->serialNumber() << " is in firmware-update mode.\n";
        return nullptr;
    }
    std::unique_ptr<VTNDeviceHIDRWProtocol> feature(
        VTNDeviceHIDRWProtocol::factory(QStringLiteral("VTNFirmwareSettings"), *device));
    // The factory returns the base type, or null. Anything that is not a VTNFirmwareSettings is
    // refused here and deleted when feature goes out of scope.
    if (!qobject_cast<VTNFirmwareSettings*>(feature.get())) {
        err << "Incompatible firmware: controller " << found->serialNumber() << " has no settings file.\n";
        return nullptr;
    }
    // The qobject_cast above has confirmed the type, so ownership moves into a pointer of the
    // derived type through release() and a static_cast.
    return std::unique_ptr<VTNFirmwareSettings>(static_cast<VTNFirmwareSettings*>(feature.release()));
}

// "ssave", waiting for the controller's answer: a save that is refused or
// not answered is reported, not taken for granted.
bool saveInFlash(VTNDeviceHID* device, QTextStream& err)
{
    // Sends the text command through the HID device's private object and waits for the reply; an
    // empty string stands for no reply at all.
    const QString answer = device->d_func()->request(QStringLiteral("ssave"));
    // Any answer that contains "error", in any case, counts as a refusal. The message then carries
    // the controller's own answer.
    if (answer.isEmpty() || answer.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
        err << "Controller " << device->serialNumber() << " did not save its settings in its flash"
            << (answer.isEmpty() ? QStringLiteral(" (no answer).\n") : QStringLiteral(": %1\n").arg(answer));
        return false;
    }
    return true;
}

bool downloadSettings(VTNFirmwareSettings& feature, VTNDeviceHID* device, const QString& path, QTextStream& err)
{
    // The controller is read first, and the file is written only after the read succeeded, so a
    // failed read never touches path.
    if (!feature.readDataFromDevice(device)) {
        err << "Fail to download settings! " << feature.errorString() << "\n";
        return false;
    }
    QString error;
    // On failure the file layer's error text is printed together with the path it concerns.
    if (!VTNFirmwareSettings::saveToFile(feature.getData(), path, &error)) {
        err << "error " << error << " (" << path << ")\n";
        return false;
    }
    return true;
}

// Uploads the file and keeps the result in the controller's flash.
bool uploadSettings(VTNFirmwareSettings& feature, VTNDeviceHID* device, const QString& path, QTextStream& err)
{
    QByteArray data;
    QString error;
    // The file is loaded before anything is sent, so a missing or unreadable file changes nothing
    // on the controller.
    if (!VTNFirmwareSettings::loadFromFile(path, &data, &error)) {
        err << "error " << error << " (" << path << ")\n";
        return false;
    }
    feature.setData(data);
    // The flash save in saveInFlash runs only after the upload succeeded. A failed save makes the
    // whole upload fail, even though writeDataToDevice has already succeeded.
    if (!feature.writeDataToDevice(device)) {
        err << "Fail to upload settings! " << feature.errorString() << "\n";
        return false;
    }
    return saveInFlash(device, err);
}

int saveSettings(const VTNDeviceManager& manager, const QStringList& args, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* device = nullptr;
    // args is {save-settings, SERIAL, FILE}; run() has already checked that there are exactly
    // three entries. feature owns the settings object until the function returns.
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(manager, args.at(1), &device, err);
    if (!feature || !downloadSettings(*feature, device, args.at(2), err))
        return VTNCli::Failure;
    // The byte count is the size of the data just downloaded and written to the file.
    out << "Settings downloaded from " << device->serialNumber() << " to " << args.at(2) << " ("
        << feature->getData().size() << " bytes).\n";
    return VTNCli::Ok;
}

int loadSettings(const VTNDeviceManager& manager, const QStringList& args, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* device = nullptr;
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(manager, args.at(1), &device, err);
    // Same arguments as saveSettings. Success means both the upload and the flash save succeeded.
    if (!feature || !uploadSettings(*feature, device, args.at(2), err))
        return VTNCli::Failure;
    out << "Settings uploaded to " << device->serialNumber() << " and saved in its flash.\n";
    return VTNCli::Ok;
}

int copySettings(const VTNDeviceManager& manager, const QStringList& args, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* from = nullptr;
    VTNDeviceHID* to = nullptr;
    // Both controllers are checked before anything moves, so a missing TO, or one without a
    // settings file, fails before FROM is read.
    const std::unique_ptr<VTNFirmwareSettings> download = settingsFeature(manager, args.at(1), &from, err);
    if (!download)
        return VTNCli::Failure;
    const std::unique_ptr<VTNFirmwareSettings> upload = settingsFeature(manager, args.at(2), &to, err);
    if (!upload)
        return VTNCli::Failure;
    // The temporary directory and the settings file in it are removed when dir goes out of scope,
    // on success and failure alike.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        err << "error " << dir.errorString() << "\n";
        return VTNCli::Failure;
    }
    const QString path = dir.filePath(QStringLiteral("settings"));
    // The upload reads back the very file the download just wrote, so TO receives FROM's settings
    // in the same file format that save-settings produces. Upload does not run once the download
    // has failed.
    if (!downloadSettings(*download, from, path, err) || !uploadSettings(*upload, to, path, err))
        return VTNCli::Failure;
    out << "Settings of " << from->serialNumber() << " copied to " << to->serialNumber() << " ("
        << download->getData().size() << " bytes) and saved in its flash.\n";
    return VTNCli::Ok;
}

int exchange(const VTNDeviceManager& manager, const QStringList& args, bool write, bool save, QTextStream& out,
             QTextStream& err)
{
    // args is {get, SERIAL, NAME} or {set, SERIAL, NAME, VALUE}; checkExchange has already refused
    // names and values that would not fit.
    VTNDevice* found = findController(manager, args.at(1));
    if (!found) {
        err << "No controller with serial " << args.at(1) << ".\n";
        return VTNCli::Failure;
    }
    auto* device = qobject_cast<VTNDeviceHID*>(found);
    if (!device) {
        err << "Controller " << found->serialNumber()
            << " is in firmware-update mode and answers no commands.\n";
        return VTNCli::Failure;
    }
    // A get sends an empty value. A set sends VALUE with any leading sign mark already removed by
    // run(), so "-5" arrives as "-5".
    const QString answer = device->d_func()->request(args.at(2), write ? args.at(3) : QString());
    // An empty answer means the request went unanswered; nothing is printed on stdout then.
    if (answer.isEmpty()) {
        err << "The controller gave no answer to " << args.at(2) << ".\n";
        return VTNCli::Failure;
    }
    // The answer is printed even when it is an error, so the controller's own message reaches
    // stdout before the refusal appears on stderr.
    out << answer << "\n";
    if (answer.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
        err << "The controller refused " << args.at(2) << ".\n";
        return VTNCli::Failure;
    }
    // Only a set that the controller accepted, and only with --save, goes on to the flash save;
    // its failure turns the whole command into a failure.
    if (write && save && !saveInFlash(device, err))
        return VTNCli::Failure;
    return VTNCli::Ok;
}

// Why `get SERIAL NAME` or `set SERIAL NAME VALUE` cannot go to a controller
// as typed; empty when they can. The report has 8 bytes for the name and 64
// for the value: a cut name or value would be another command.
QString checkExchange(const QStringList& args)
{
    // args.at(0) is get or set. A blank or whitespace-only name is refused before any length
    // check.
    const QString& name = args.at(2);
    if (name.trimmed().isEmpty())
        return QStringLiteral("\"%1\" needs a command NAME such as th or gain.").arg(args.at(0));
    // fitsName decides whether the name fits the report's name field; a name that does not fit is
    // refused, never shortened.
    if (!VTNTextReport::fitsName(name))
        return QStringLiteral("\"%1\" is longer than the 8 characters of a controller command; nothing was sent.")
            .arg(name);
    // get has no VALUE, so its checks end here; args.at(3) exists only for set, whose count of 4
    // run() has checked.
    if (args.at(0) != QLatin1String("set"))
        return QString();
    const QString& value = args.at(3);
    if (value.trimmed().isEmpty())
        return QStringLiteral("set needs a VALUE for %1 (get %1 reads it).").arg(name);
    // The limit counts bytes of the local 8-bit encoding, not characters. With a 64-byte field, 64
    // ASCII characters pass and 65 fail; a character that takes several bytes counts more than
    // once.
    if (std::size_t(value.toLocal8Bit().size()) > VTNTextReport::kValueSize)
        return QStringLiteral("The value for %1 is longer than the %2 characters a controller takes; nothing was sent.")
            .arg(name)
            .arg(VTNTextReport::kValueSize);
    return QString();
}

// Why the simulated flash cannot be kept in `path`; empty when it can.
// `saving`: the command saves, so the directory must take files.
QString checkStateDirectory(const QString& path, bool saving)
{
    // An empty --simulate-state value is refused for every command, saving or not.
    if (path.isEmpty())
        return QStringLiteral("needs a directory.");
    const QFileInfo info(path);
    // A path that does not exist yet passes for commands that do not save; only an existing path
    // that is not a directory is refused.
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a directory.").arg(path);
    if (!saving)
        return QString();
    // mkpath also creates missing parent directories, and it succeeds when the directory already
    // exists.
    if (!QDir().mkpath(path))
        return QStringLiteral("cannot create the directory %1.").arg(path);
    // Creating a real file proves that the directory takes writes. The probe is removed again when
    // it goes out of scope, as QTemporaryFile does by default.
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral("probe-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write in %1: %2").arg(path, probe.errorString());
    return QString();
}

// Plays the steps of a script one after the other on the event loop.
void playScript(const QList<VTNWatchStep>& steps, const QList<VTNSimControllerConfig>& configs, VTNSimBus* bus,
                VTNDeviceManager* manager, QTextStream& out, const std::function<void()>& done)
{
    // Parented to the manager, so the timer and its connection go away together with the manager.
    // One single-shot timer is reused for every step.
    auto* timer = new QTimer(manager);
    timer->setSingleShot(true);
    // The step index and the step function live in shared_ptrs, so that every copy captured by the
    // lambdas sees and advances the same counter.
    auto next = std::make_shared<int>(0);
    auto runStep = std::make_shared<std::function<void()>>();
    *runStep = [=, &out] {
        // step.controller is used directly as an index into configs, so it counts from 0 here.
        const VTNWatchStep& step = steps.at(*next);
        const VTNSimControllerConfig& config = configs.at(step.controller);
        switch (step.action) {
        case VTNWatchStep::Dfu:
            // A restart is only asked of a controller that the manager currently sees in HID mode.
            // Otherwise this step does nothing and prints nothing.
            if (auto* device = qobject_cast<VTNDeviceHID*>(manager->findDeviceBySerial(config.serialNumber))) {
                out << "  (restarting " << config.serialNumber << " into its firmware loader)\n";
                device->reboot(true);
            }
            break;
        case VTNWatchStep::Hid:
            out << "  (" << config.serialNumber << " leaves its firmware loader)\n";
            // Leaving the loader, unplugging and plugging act on the bus by serial, whether or not
            // the manager currently lists that controller.
            bus->leaveDfu(config.serialNumber);
            break;
        case VTNWatchStep::Unplug:
            out << "  (unplugging " << config.serialNumber << ")\n";
            bus->unplug(config.serialNumber);
            break;
        case VTNWatchStep::Plug:
            out << "  (plugging in " << config.serialNumber << ")\n";
            bus->plug(config);
            break;
        }
        // Flushed after each step, so the action line is visible at once even when stdout is a
        // file or a pipe.
        out.flush();
        // Each delay counts from the previous step: with "100 dfu 1; 500 hid 1" the second step
        // runs about 600 ms after the start. done is called once, right after the last step.
        if (++*next < steps.size())
            timer->start(steps.at(*next).delayMs);
        else
            done();
    };
    // This connection holds the only lasting reference to runStep, which keeps the step function
    // alive for as long as the timer exists.
    QObject::connect(timer, &QTimer::timeout, manager, [runStep] { (*runStep)(); });
    // steps must not be empty; watch only calls this function when it is not.
    timer->start(steps.first().delayMs);
}

int watch(VTNDeviceManager& manager, VTNSimBus* bus, const QList<VTNSimControllerConfig>& configs,
          const QList<VTNWatchStep>& steps, int seconds, QTextStream& out)
{
    // Local wall-clock time with milliseconds, put in front of every line.
    const auto stamp = [] { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")); };
    // Context objects of their own: closing the manager at the end is not a removal to report.
    QObject listener;
    // Arrivals and removals are printed as they happen and flushed at once, each marked with "+"
    // or "-".
    QObject::connect(&manager, &VTNDeviceManager::deviceInserted, &listener, [&](VTNDevice* device) {
        out << stamp() << " + " << describe(device) << "\n";
        out.flush();
    });
    QObject::connect(&manager, &VTNDeviceManager::deviceRemoved, &listener, [&](VTNDevice* device) {
        out << stamp() << " - " << describe(device) << "\n";
        out.flush();
    });
    // Controllers already present are listed with three spaces where arrivals show "+" and
    // removals show "-".
    for (const VTNDevice* device : manager.devices())
        out << stamp() << "   " << describe(device) << "\n";
    out.flush();

    QEventLoop loop;
    // seconds is -1 without --seconds, and then only the script or an interrupt ends the loop. At
    // the maximum of 86400, the timer gets 86400 × 1000 = 86,400,000 ms, which fits an int.
    if (seconds >= 0)
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    if (!steps.isEmpty()) {
        // The sequence ends the watch a moment after its last step unless a duration was given.
        const bool endWithScript = seconds < 0;
        // With a duration, only that timer ends the watch: the script then plays on until it
        // finishes, or is cut off when the time runs out.
        playScript(steps, configs, bus, &manager, out, [&loop, endWithScript] {
            if (endWithScript)
                QTimer::singleShot(2500, &loop, &QEventLoop::quit);
        });
    }
    // With --seconds 0 the watch prints the present controllers and returns without entering the
    // loop, so neither the timer nor any script step fires.
    if (seconds != 0)
        loop.exec();
    return VTNCli::Ok;
}

// What touches the virtual controllers: the scene of `path`, or the demo.
bool applyScene(VTNSimBus* bus, const QString& path, QTextStream& err)
{
    // Without a bus no scene can be played: the call succeeds only when no --scene was given, so
    // --scene with real or replayed controllers is a usage error.
    if (!bus) {
        if (!path.isEmpty())
            err << "--scene goes with --simulate.\n";
        return path.isEmpty();
    }
    if (path.isEmpty()) {
        // No --scene: the virtual controllers play the demo scene, which the bus receives as a
        // shared, read-only object.
        bus->setTouchScene(std::make_shared<const VTNSimTouchScene>(VTNSimTouchScene::demo()));
        return true;
    }
    const VTNSimSceneFile::Result scene = VTNSimSceneFile::load(path);
    // A scene file that does not load fails the command with the loader's message before any scene
    // is set.
    if (!scene.isValid()) {
        err << "--scene " << path << ": " << scene.error << "\n";
        return false;
    }
    bus->setTouchScene(std::make_shared<const VTNSimTouchScene>(scene.scene));
    return true;
}

int runConsole(VTNDeviceManager& manager, VTNClock* clock, const QString& serial, const QString& script,
               QTextStream* in, QTextStream& out, QTextStream& err)
{
    // The session gets the serial as the controller reports it rather than as typed, since
    // findController matched it without regard to case.
    const VTNDevice* device = findController(manager, serial);
    if (!device) {
        err << "No controller with serial " << serial << ".\n";
        return VTNCli::Failure;
    }
    VTNConsoleSession session(manager, clock, device->serialNumber(), out, err);
    // Input is chosen in this order: the --exec lines, the stream passed to run(), an interactive
    // prompt when stdin is a terminal, and otherwise stdin read as a pipe.
    if (!script.isNull())
        return session.runLines(VTNConsoleSession::splitScript(script));
    if (in)
        return session.runStream(*in);
    if (isatty(STDIN_FILENO))
        return session.runInteractive();
    QTextStream input(stdin);
    return session.runStream(input);
}

// A firmware file for the virtual controllers: their loader takes it, and the
// controller comes back with its release. Real controllers refuse it.
int makeTestFirmware(const QString& path, const QString& version, const QString& productText, bool dfuse,
                     QTextStream& out, QTextStream& err)
{
    // The version text must parse as a firmware release; an empty --release is refused with the
    // same message.
    quint16 release = 0;
    if (version.isEmpty() || !VTNSimulationList::parseFirmware(version, &release)) {
        err << "make-test-firmware needs --release VERSION, a firmware version such as 2.031.\n";
        return VTNCli::Usage;
    }
    bool isNumber = false;
    // The product must be a whole number that VTNProducts accepts as a HID product; without
    // --product, run() passes "2".
    const int product = productText.toInt(&isNumber);
    if (!isNumber || !VTNProducts::isHidProduct(product)) {
        err << "--product " << productText << ": not a controller product in HID mode.\n";
        return VTNCli::Usage;
    }
    // QSaveFile writes to a temporary file and replaces path only on commit(), so a failed or
    // short write leaves any existing file as it was.
    QSaveFile file(path);
    const QByteArray data = VTNFirmwareWriter::simulatedFirmwareFile(release, quint16(product), dfuse);
    // A short write counts as a failure too. The exit code is then the updater's IoError rather
    // than Failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        err << "Cannot write " << path << ": " << file.errorString() << "\n";
        return VTNFirmwareUpdater::IoError;
    }
    out << "Wrote " << (dfuse ? "a DfuSe" : "a plain DFU") << " firmware file for the virtual controllers: " << path
        << " (product " << product << ", firmware " << VTNSimControllerConfig::versionText(release) << ").\n";
    return VTNCli::Ok;
}

} // namespace

// out and err receive all output and in, when given, feeds the console. Callers may therefore pass
// streams on strings, which is why the firmware updater below checks out.string().
int VTNCli::run(const QStringList& arguments, QTextStream& out, QTextStream& err, QTextStream* in)
{
    VTNFeatures::registerAll();
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Displays version information."));
    parser.addOption(versionOption);
    const QCommandLineOption simulateOption(QStringLiteral("simulate"),
                                            QStringLiteral("Use virtual controllers described by LIST."),
                                            QStringLiteral("LIST"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("watch, touches: stop after N seconds, 0 to %1 (default: never).")
                                               .arg(kMaxWatchSeconds),
                                           QStringLiteral("N"));
    const QCommandLineOption scriptOption(QStringLiteral("script"),
                                          QStringLiteral("watch: play SCRIPT on the simulated controllers."),
                                          QStringLiteral("SCRIPT"));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("watch: play a restart and an unplug on the simulated controllers."));
    const QCommandLineOption stateOption(QStringLiteral("simulate-state"),
                                         QStringLiteral("Keep the virtual controllers' flash in DIR between runs."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption saveOption(QStringLiteral("save"),
                                        QStringLiteral("set, tune: then save the controller's settings in its flash."));
    const QCommandLineOption sceneOption(QStringLiteral("scene"),
                                         QStringLiteral("Play the touch scene of FILE on the virtual controllers "
                                                        "(default: the demo scene)."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption objectsOption(QStringLiteral("objects"),
                                           QStringLiteral("touches: recognise marker objects."));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("touches: stop after N reports (default: never); "
                                                        "frame: write N frames (default: 1)."),
                                         QStringLiteral("N"));
    const QCommandLineOption rawOption(QStringLiteral("raw"), QStringLiteral("frame: raw counts."));
    const QCommandLineOption brokenOption(QStringLiteral("simulate-broken"),
                                          QStringLiteral("sensor-test --simulate: rows rN and columns cN (comma-"
                                                         "separated) broken in the virtual controllers' sensor: the "
                                                         "foil-health test finds them, the grid test's frames read 0 "
                                                         "on them."),
                                          QStringLiteral("LINES"));
    const QCommandLineOption gridOption(QStringLiteral("grid"), QStringLiteral("sensor-test: the grid test."));
    const QCommandLineOption foilOption(QStringLiteral("foil"), QStringLiteral("sensor-test: the foil-health test."));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("frame: the file to write, .png or .csv."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption generationOption(QStringLiteral("generation"),
                                              QStringLiteral("touches --objects: markers of generation 1 or 2 "
                                                             "(default 2)."),
                                              QStringLiteral("N"));
    const QCommandLineOption releaseOption(QStringLiteral("release"),
                                           QStringLiteral("make-test-firmware: the firmware VERSION, e.g. 2.031."),
                                           QStringLiteral("VERSION"));
    const QCommandLineOption productOption(QStringLiteral("product"),
                                           QStringLiteral("make-test-firmware: the product PID (default 2)."),
                                           QStringLiteral("PID"));
    const QCommandLineOption dfuseOption(QStringLiteral("dfuse"),
                                         QStringLiteral("make-test-firmware: a DfuSe file instead of plain DFU."));
    const QCommandLineOption execOption(QStringLiteral("exec"),
                                        QStringLiteral("console: run the lines of SCRIPT, separated by \";\"."),
                                        QStringLiteral("SCRIPT"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Write every exchange with the controllers to FILE."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption replayOption(QStringLiteral("replay"),
                                          QStringLiteral("Play the recording FILE back as the controllers."),
                                          QStringLiteral("FILE"));
    parser.addOptions({simulateOption, stateOption, secondsOption, scriptOption, demoOption, saveOption, sceneOption,
                       objectsOption, countOption, generationOption, releaseOption, productOption, dfuseOption,
                       rawOption, outOption, execOption, gridOption, foilOption, brokenOption, recordOption,
                       replayOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, get, set, watch, features, save-settings, load-settings, "
                                                "copy-settings, touches, frame, update-firmware, "
                                                "make-test-firmware, sensor-test, tune or console"),
                                 QStringLiteral("command [arguments]"));

    // parse() rather than process(): errors, --help and --version are answered here and returned
    // as codes instead of ending the process.
    if (!parser.parse(markNegativeNumbers(arguments))) {
        err << parser.errorText() << "\n";
        return Usage;
    }
    if (parser.isSet(helpOption)) {
        out << parser.helpText();
        return Ok;
    }
    if (parser.isSet(versionOption)) {
        out << "vortane-lintra-cli " << VTN_VERSION << "\n";
        return Ok;
    }

    QStringList args = parser.positionalArguments();
    // The sign marks come off every positional argument, and value() below does the same for each
    // option value read through it.
    std::transform(args.begin(), args.end(), args.begin(), unmarked);
    const auto value = [&parser](const QCommandLineOption& option) { return unmarked(parser.value(option)); };
    const QString command = args.value(0);
    // The count includes the command itself, so "get SERIAL NAME" needs 3. -1 marks an unknown or
    // empty command.
    const int expectedArgs = command == QLatin1String("list") || command == QLatin1String("watch") ? 1
                             : command == QLatin1String("get")                                     ? 3
                             : command == QLatin1String("features")                                ? 2
                             : command == QLatin1String("touches")                                 ? 2
                             : command == QLatin1String("frame")                                   ? 2
                             : command == QLatin1String("sensor-test")                             ? 2
                             : command == QLatin1String("tune")                                    ? 2
                             : command == QLatin1String("set")                                     ? 4
                             : command == QLatin1String("save-settings")                           ? 3
                             : command == QLatin1String("load-settings")                           ? 3
                             : command == QLatin1String("copy-settings")                           ? 3
                             : command == QLatin1String("update-firmware")                         ? 3
                             : command == QLatin1String("make-test-firmware")                      ? 2
                             : command == QLatin1String("console")                                 ? 2
                                                                                                   : -1;
    // Example: "set A1 th" has 3 entries where 4 are needed, so the message quotes "set SERIAL
    // NAME VALUE" and, because that form contains VALUE, adds the hint about quoting.
    if (expectedArgs < 0 || args.size() != expectedArgs) {
        const QString usage = synopsis(command);
        err << (command.isEmpty()  ? QStringLiteral("No command given.")
                : usage.isEmpty() ? QStringLiteral("Unknown command \"%1\".").arg(command)
                                  : QStringLiteral("Wrong use of \"%1\": it is written \"%2\"%3.")
                                        .arg(command, usage,
                                             usage.contains(QLatin1String("VALUE"))
                                                 ? QStringLiteral(" (quote a VALUE with blanks)")
                                                 : QString()))
            << " See --help.\n";
        return Usage;
    }
    const bool making = command == QLatin1String("make-test-firmware");
    // --release, --product and --dfuse are refused with every command other than
    // make-test-firmware.
    if (!making && (parser.isSet(releaseOption) || parser.isSet(productOption) || parser.isSet(dfuseOption))) {
        err << "--release, --product and --dfuse go with make-test-firmware.\n";
        return Usage;
    }
    // make-test-firmware needs no controllers, so it returns here before any platform or manager
    // is built and before the remaining option checks.
    if (making)
        return makeTestFirmware(args.at(1), value(releaseOption), parser.isSet(productOption) ? value(productOption)
                                                                                               : QStringLiteral("2"),
                                parser.isSet(dfuseOption), out, err);
    const bool watching = command == QLatin1String("watch");
    const bool touches = command == QLatin1String("touches");
    const bool framing = command == QLatin1String("frame");
    const bool sensorTest = command == QLatin1String("sensor-test");
    // Refused when either option is given to another command, or when both are given together.
    if ((parser.isSet(gridOption) || parser.isSet(foilOption))
        && (!sensorTest || (parser.isSet(gridOption) && parser.isSet(foilOption)))) {
        err << "--grid or --foil (one of them) goes with sensor-test.\n";
        return Usage;
    }
    // --simulate-broken needs both sensor-test and virtual controllers, since it changes the
    // virtual sensor.
    if (parser.isSet(brokenOption) && (!sensorTest || !parser.isSet(simulateOption))) {
        err << "--simulate-broken goes with sensor-test and --simulate.\n";
        return Usage;
    }
    // -1 means no --count; frame later turns that into one frame through qMax.
    int count = -1;
    if (parser.isSet(countOption)) {
        bool ok = false;
        count = parser.value(countOption).toInt(&ok);
        // Zero and negative counts are refused. The upper bound applies to frame only, so touches
        // accepts any positive count.
        if (!ok || count < 1 || (framing && count > VTNFrameExport::kMaxCount)) {
            err << "--count needs a number of " << (framing ? "frames, 1 to 1000" : "reports") << ", not \""
                << parser.value(countOption) << "\".\n";
            return Usage;
        }
    }
    // Whether --raw or --out is set must match frame. Another command with either one fails, frame
    // without either fails, and frame --raw without --out fails on the second test.
    if ((parser.isSet(rawOption) || parser.isSet(outOption)) != framing || (framing && !parser.isSet(outOption))) {
        err << "frame needs --out FILE; --raw and --out go with frame.\n";
        return Usage;
    }
    if (parser.isSet(objectsOption) && !touches) {
        err << "--objects goes with touches.\n";
        return Usage;
    }
    if (parser.isSet(countOption) && !touches && !framing) {
        err << "--count goes with touches or frame.\n";
        return Usage;
    }
    const bool setting = command == QLatin1String("set");
    // Name and value lengths are checked before any controller is looked for, so a request that
    // would not fit is never sent.
    if (command == QLatin1String("get") || setting) {
        const QString error = checkExchange(args);
        if (!error.isEmpty()) {
            err << error << "\n";
            return Usage;
        }
    }
    const bool consoling = command == QLatin1String("console");
    // --exec is refused with any command other than console.
    if (parser.isSet(execOption) && !consoling) {
        err << "--exec goes with console.\n";
        return Usage;
    }
    const bool tuning = command == QLatin1String("tune");
    if (parser.isSet(saveOption) && !setting && !tuning) {
        err << "--save goes with set or tune.\n";
        return Usage;
    }
    // --seconds is refused with any command other than watch or touches.
    if (parser.isSet(secondsOption) && !watching && !touches) {
        err << "--seconds goes with watch or touches.\n";
        return Usage;
    }
    if (parser.isSet(stateOption) && !parser.isSet(simulateOption)) {
        err << "--simulate-state goes with --simulate.\n";
        return Usage;
    }
    // --generation needs --objects and must be exactly "1" or "2". Anything other than "1" is
    // later passed to touches as generation 2, which is also the default.
    const QString generation = parser.value(generationOption);
    if (parser.isSet(generationOption) && (!parser.isSet(objectsOption) || (generation != QLatin1String("1")
                                                                             && generation != QLatin1String("2")))) {
        err << "--generation goes with touches --objects and is 1 or 2.\n";
        return Usage;
    }

    // -1 stands for no --seconds, which watch treats as no limit; the range check below allows 0
    // to kMaxWatchSeconds.
    int seconds = -1;
    if (parser.isSet(secondsOption)) {
        bool ok = false;
        seconds = value(secondsOption).toInt(&ok);
        if (!ok || seconds < 0 || seconds > kMaxWatchSeconds) {
            err << "--seconds needs a number of seconds from 0 to " << kMaxWatchSeconds << ", not \""
                << value(secondsOption) << "\".\n";
            return Usage;
        }
    }

    // A replay supplies the controllers itself, so it cannot be combined with a simulation, a
    // scene or a new recording.
    if (parser.isSet(replayOption)
        && (parser.isSet(simulateOption) || parser.isSet(recordOption) || parser.isSet(sceneOption))) {
        err << "--replay plays the controllers of a recording: it goes without --simulate, --scene and --record.\n";
        return Usage;
    }

    // platform stays null unless --replay or --simulate sets it. replay keeps the typed pointer so
    // that its error and unplayed exchanges can be read after the command.
    std::shared_ptr<VTNDevicePlatform> platform;
    std::shared_ptr<VTNReplayPlatform> replay;
    if (parser.isSet(replayOption)) {
        QString error;
        replay = VTNReplayPlatform::load(value(replayOption), &error);
        if (!replay) {
            err << "--replay: " << error << "\n";
            return Failure;
        }
        platform = replay;
    }
    // bus is a plain pointer into the shared bus that platform holds, and it stays null without
    // --simulate; applyScene and the --script check rely on that.
    VTNSimBus* bus = nullptr;
    QList<VTNSimControllerConfig> configs;
    if (parser.isSet(simulateOption)) {
        // A malformed LIST is a usage error, reported with the parser's own message.
        const VTNSimulationList::Result list = VTNSimulationList::parse(value(simulateOption));
        if (!list.isValid()) {
            err << "--simulate: " << list.error << "\n";
            return Usage;
        }
        configs = list.configs;
        auto simulated = std::make_shared<VTNSimBus>(configs);
        VTNSimFrameConfig frames;
        frames.latencyMs = 1; // a controller's transfer time
        simulated->setFrameConfig(frames);
        // A tuning run of about a second; nobody touches a virtual sensor.
        VTNSimTuneConfig quickTuning;
        quickTuning.stepMs = 20;
        simulated->setTuneConfig(quickTuning);
        if (parser.isSet(stateOption)) {
            // The directory must be writable only for commands that may save to flash: set or tune
            // with --save, load-settings, copy-settings and console. save-settings only reads, so
            // it skips the write probe.
            const bool saving = ((setting || tuning) && parser.isSet(saveOption)) || command == QLatin1String("load-settings")
                                || command == QLatin1String("copy-settings") || consoling;
            const QString error = checkStateDirectory(value(stateOption), saving);
            if (!error.isEmpty()) {
                err << "--simulate-state: " << error << "\n";
                return Failure;
            }
            simulated->setStateDirectory(value(stateOption));
        }
        // Without --simulate-broken, a default BrokenLines is installed. A parse error and an
        // install error are both reported as usage errors.
        if (command == QLatin1String("sensor-test")) {
            VTNSimSensorTest::BrokenLines broken;
            if (parser.isSet(brokenOption))
                broken = VTNSimSensorTest::parseBrokenLines(value(brokenOption));
            const QString error = broken.isValid() ? VTNSimSensorTest::installOnBus(*simulated, broken) : broken.error;
            if (!error.isEmpty()) {
                err << "--simulate-broken " << error << ".\n";
                return Usage;
            }
        }
        bus = simulated.get();
        platform = simulated;
    }
    // Runs for every command, so a --scene given without --simulate is refused here.
    if (!applyScene(bus, parser.isSet(sceneOption) ? parser.value(sceneOption) : QString(), err))
        return Usage;

    QList<VTNWatchStep> steps;
    // --script wins when both are given. --demo builds a script for as many controllers as LIST
    // has, and that script is parsed like one typed by the user.
    if (parser.isSet(scriptOption) || parser.isSet(demoOption)) {
        if (!watching || !bus) {
            err << "--script and --demo go with watch and --simulate.\n";
            return Usage;
        }
        const VTNWatchScript::Result script = VTNWatchScript::parse(
            parser.isSet(scriptOption) ? value(scriptOption) : VTNWatchScript::demo(configs.size()),
            configs.size());
        if (!script.isValid()) {
            err << "--script: " << script.error << "\n";
            return Usage;
        }
        steps = script.steps;
    }

    // The recorder wraps whatever platform was chosen above, so it records exchanges with real and
    // virtual controllers alike.
    if (parser.isSet(recordOption)) {
        auto writer = std::make_shared<VTNTrafficWriter>();
        // The file is opened before any controller is touched, so an unwritable path fails before
        // anything is exchanged.
        if (!writer->open(value(recordOption))) {
            err << "--record: cannot write " << value(recordOption) << ": " << writer->errorString() << "\n";
            return Failure;
        }
        // The recording ends with the platform, after the manager is gone.
        platform = std::make_shared<VTNRecordingPlatform>(platform, writer);
    }

    const bool updating = command == QLatin1String("update-firmware");
    // What the command does with the controllers the manager finds.
    const auto runCommand = [&](VTNDeviceManager& manager) -> int {
        // Connected before start(), so access refusals raised from the first scan on are printed
        // to stderr.
        QObject::connect(&manager, &VTNDeviceManager::accessDenied, &manager,
                         [&err](const QString&, const QString& message) { err << message << "\n"; });
        manager.start();

        // Each branch returns its exit code directly. get and set are the only commands left by
        // the time the chain reaches exchange at the end.
        if (watching)
            return watch(manager, bus, configs, steps, seconds, out);
        if (touches)
            return VTNTouchStream::run(manager, args.at(1), parser.isSet(objectsOption),
                                       generation == QLatin1String("1") ? 1 : 2, count, seconds, out, err);
        if (sensorTest)
            return VTNSensorTestCommand::run(manager, args.at(1),
                                             parser.isSet(gridOption)   ? VTNSensorTestCommand::Grid
                                             : parser.isSet(foilOption) ? VTNSensorTestCommand::Foil
                                                                        : VTNSensorTestCommand::Automatic,
                                             out, err);
        if (tuning)
            return VTNTuneCommand::run(manager, args.at(1), parser.isSet(saveOption), out, err);
        if (framing)
            return VTNFrameExport::run(manager, args.at(1), parser.isSet(rawOption), qMax(1, count), value(outOption),
                                       out, err);
        if (command == QLatin1String("list"))
            return listControllers(manager, out);
        // The platform's clock, when there is a platform, is handed to the console; without one
        // the session gets null.
        if (consoling)
            return runConsole(manager, platform ? platform->clock() : nullptr, args.at(1),
                              parser.isSet(execOption) ? value(execOption) : QString(), in, out, err);
        if (command == QLatin1String("features"))
            return listFeatures(manager, args.at(1), out, err);
        if (command == QLatin1String("save-settings"))
            return saveSettings(manager, args, out, err);
        if (command == QLatin1String("load-settings"))
            return loadSettings(manager, args, out, err);
        if (command == QLatin1String("copy-settings"))
            return copySettings(manager, args, out, err);
        if (updating) {
            VTNFirmwareUpdater updater(manager, platform ? platform->clock() : nullptr, out, err);
            // Terminal-style progress is used only when out writes to a device rather than a
            // QString and stdout is a terminal.
            updater.setTerminal(!out.string() && isatty(STDOUT_FILENO));
            return updater.run(args.at(1), args.at(2));
        }
        // Only get and set reach this line; write is true for set alone.
        return exchange(manager, args, command == QLatin1String("set"), parser.isSet(saveOption), out, err);
    };

    int code = Ok;
    {
        // Following removals ends a stream of touches of a controller that goes,
        // and shows a controller's restart into its loader and back.
        VTNDeviceManager manager(watching || touches || updating || consoling, platform);
        // The manager is destroyed at the closing brace, before the replay is asked what went
        // wrong or stayed unplayed.
        code = runCommand(manager);
    }
    // A replay error takes precedence over unplayed exchanges. Either one turns the command's code
    // into Failure, and only one of them is printed.
    if (replay) {
        QString problem = replay->error();
        if (problem.isEmpty())
            problem = replay->unplayed();
        if (!problem.isEmpty()) {
            err << problem << "\n";
            code = Failure;
        }
    }
    return code;
}
