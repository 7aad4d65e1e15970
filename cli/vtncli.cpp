#include "vtncli.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicehidrwprotocol.h"
#include "vtnfeatures.h"
#include "vtnfirmwareupdater.h"
#include "vtnfirmwaresettings.h"
#include "vtndevicemanager.h"
#include "vtndeviceplatform.h"
#include "vtnsimbus.h"
#include "vtnsimulationlist.h"
#include "vtnwatchscript.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>

#include <unistd.h>

namespace {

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
    "  update-firmware SERIAL FILE  checks the firmware FILE, restarts the controller\n"
    "                           into its loader, downloads FILE and waits for the\n"
    "                           controller's return (exit status 74 on failure)\n"
    "\n"
    "NAME is a controller command such as th, gain or sversion (at most 8 characters\n"
    "reach the controller). Without --simulate the attached USB controllers are used.\n"
    "\n"
    "--simulate LIST creates virtual controllers instead. LIST is comma-separated\n"
    "entries PID[@FIRMWARE[/SETTINGS]]: \"2,32\" gives an ORVA KESTO and a Palvo 55\n"
    "with current versions; \"2@1.004/2.002\" an ORVA KESTO with firmware 1.004 and\n"
    "settings version 2.002.\n"
    "--simulate-state DIR keeps what the virtual controllers save to their flash\n"
    "(\"ssave\") in DIR, so that it is still there on the next run: with it,\n"
    "save-settings and load-settings in separate runs move settings between\n"
    "virtual controllers.\n"
    "\n"
    "watch --script SCRIPT plays a sequence on the simulated controllers: steps\n"
    "\"DELAY ACTION N\" separated by \";\", DELAY in ms after the previous step, N the\n"
    "entry of LIST counted from 1, ACTION dfu (restart into the firmware loader), hid\n"
    "(back to normal operation), unplug or plug. --demo plays a restart into the\n"
    "loader and back and an unplug and plug. The sequence ends the watch unless\n"
    "--seconds is given.";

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

QString describe(const VTNDevice* device)
{
    return QStringLiteral("%1  %2  %3  %4")
        .arg(device->serialNumber(), device->productSTR(), modeText(device->mode()), device->version());
}

VTNDevice* findController(const VTNDeviceManager& manager, const QString& serial)
{
    for (VTNDevice* device : manager.devices()) {
        if (device->serialNumber().compare(serial, Qt::CaseInsensitive) == 0)
            return device;
    }
    return nullptr;
}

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
    VTNDevice* found = findController(manager, serial);
    auto* device = qobject_cast<VTNDeviceHID*>(found);
    if (!device) {
        err << (found ? QStringLiteral("Controller %1 is in firmware-update mode.\n").arg(found->serialNumber())
                      : QStringLiteral("No controller with serial %1.\n").arg(serial));
        return VTNCli::Failure;
    }
    VTNFeatures::registerAll();
    for (const QString& name : VTNDeviceHIDRWProtocol::featureNames()) {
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
    if (!*device) {
        err << "Device must be in HID mode: " << found->serialNumber() << " is in firmware-update mode.\n";
        return nullptr;
    }
    std::unique_ptr<VTNDeviceHIDRWProtocol> feature(
        VTNDeviceHIDRWProtocol::factory(QStringLiteral("VTNFirmwareSettings"), *device));
    if (!qobject_cast<VTNFirmwareSettings*>(feature.get())) {
        err << "Incompatible firmware: controller " << found->serialNumber() << " has no settings file.\n";
        return nullptr;
    }
    return std::unique_ptr<VTNFirmwareSettings>(static_cast<VTNFirmwareSettings*>(feature.release()));
}

bool downloadSettings(VTNFirmwareSettings& feature, VTNDeviceHID* device, const QString& path, QTextStream& err)
{
    if (!feature.readDataFromDevice(device)) {
        err << "Fail to download settings! " << feature.errorString() << "\n";
        return false;
    }
    QString error;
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
    if (!VTNFirmwareSettings::loadFromFile(path, &data, &error)) {
        err << "error " << error << " (" << path << ")\n";
        return false;
    }
    feature.setData(data);
    if (!feature.writeDataToDevice(device)) {
        err << "Fail to upload settings! " << feature.errorString() << "\n";
        return false;
    }
    device->saveSettings(true);
    return true;
}

int saveSettings(const VTNDeviceManager& manager, const QStringList& args, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* device = nullptr;
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(manager, args.at(1), &device, err);
    if (!feature || !downloadSettings(*feature, device, args.at(2), err))
        return VTNCli::Failure;
    out << "Settings downloaded from " << device->serialNumber() << " to " << args.at(2) << " ("
        << feature->getData().size() << " bytes).\n";
    return VTNCli::Ok;
}

int loadSettings(const VTNDeviceManager& manager, const QStringList& args, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* device = nullptr;
    const std::unique_ptr<VTNFirmwareSettings> feature = settingsFeature(manager, args.at(1), &device, err);
    if (!feature || !uploadSettings(*feature, device, args.at(2), err))
        return VTNCli::Failure;
    out << "Settings uploaded to " << device->serialNumber() << " and saved in its flash.\n";
    return VTNCli::Ok;
}

int copySettings(const VTNDeviceManager& manager, const QStringList& args, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* from = nullptr;
    VTNDeviceHID* to = nullptr;
    const std::unique_ptr<VTNFirmwareSettings> download = settingsFeature(manager, args.at(1), &from, err);
    if (!download)
        return VTNCli::Failure;
    const std::unique_ptr<VTNFirmwareSettings> upload = settingsFeature(manager, args.at(2), &to, err);
    if (!upload)
        return VTNCli::Failure;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        err << "error " << dir.errorString() << "\n";
        return VTNCli::Failure;
    }
    const QString path = dir.filePath(QStringLiteral("settings"));
    if (!downloadSettings(*download, from, path, err) || !uploadSettings(*upload, to, path, err))
        return VTNCli::Failure;
    out << "Settings of " << from->serialNumber() << " copied to " << to->serialNumber() << " ("
        << download->getData().size() << " bytes) and saved in its flash.\n";
    return VTNCli::Ok;
}

int exchange(const VTNDeviceManager& manager, const QStringList& args, bool write, bool save, QTextStream& out,
             QTextStream& err)
{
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
    const QString answer = device->d_func()->request(args.at(2), write ? args.at(3) : QString());
    if (answer.isEmpty()) {
        err << "The controller gave no answer to " << args.at(2) << ".\n";
        return VTNCli::Failure;
    }
    out << answer << "\n";
    if (answer.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
        err << "The controller refused " << args.at(2) << ".\n";
        return VTNCli::Failure;
    }
    if (write && save)
        device->saveSettings(true);
    return VTNCli::Ok;
}

// Plays the steps of a script one after the other on the event loop.
void playScript(const QList<VTNWatchStep>& steps, const QList<VTNSimControllerConfig>& configs, VTNSimBus* bus,
                VTNDeviceManager* manager, QTextStream& out, const std::function<void()>& done)
{
    auto* timer = new QTimer(manager);
    timer->setSingleShot(true);
    auto next = std::make_shared<int>(0);
    auto runStep = std::make_shared<std::function<void()>>();
    *runStep = [=, &out] {
        const VTNWatchStep& step = steps.at(*next);
        const VTNSimControllerConfig& config = configs.at(step.controller);
        switch (step.action) {
        case VTNWatchStep::Dfu:
            if (auto* device = qobject_cast<VTNDeviceHID*>(manager->findDeviceBySerial(config.serialNumber))) {
                out << "  (restarting " << config.serialNumber << " into its firmware loader)\n";
                device->reboot(true);
            }
            break;
        case VTNWatchStep::Hid:
            out << "  (" << config.serialNumber << " leaves its firmware loader)\n";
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
        out.flush();
        if (++*next < steps.size())
            timer->start(steps.at(*next).delayMs);
        else
            done();
    };
    QObject::connect(timer, &QTimer::timeout, manager, [runStep] { (*runStep)(); });
    timer->start(steps.first().delayMs);
}

int watch(VTNDeviceManager& manager, VTNSimBus* bus, const QList<VTNSimControllerConfig>& configs,
          const QList<VTNWatchStep>& steps, int seconds, QTextStream& out)
{
    const auto stamp = [] { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")); };
    // Context objects of their own: closing the manager at the end is not a removal to report.
    QObject listener;
    QObject::connect(&manager, &VTNDeviceManager::deviceInserted, &listener, [&](VTNDevice* device) {
        out << stamp() << " + " << describe(device) << "\n";
        out.flush();
    });
    QObject::connect(&manager, &VTNDeviceManager::deviceRemoved, &listener, [&](VTNDevice* device) {
        out << stamp() << " - " << describe(device) << "\n";
        out.flush();
    });
    for (const VTNDevice* device : manager.devices())
        out << stamp() << "   " << describe(device) << "\n";
    out.flush();

    QEventLoop loop;
    if (seconds >= 0)
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    if (!steps.isEmpty()) {
        // The sequence ends the watch a moment after its last step unless a duration was given.
        const bool endWithScript = seconds < 0;
        playScript(steps, configs, bus, &manager, out, [&loop, endWithScript] {
            if (endWithScript)
                QTimer::singleShot(2500, &loop, &QEventLoop::quit);
        });
    }
    if (seconds != 0)
        loop.exec();
    return VTNCli::Ok;
}

} // namespace

int VTNCli::run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    VTNFeatures::registerAll();
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption simulateOption(QStringLiteral("simulate"),
                                            QStringLiteral("Use virtual controllers described by LIST."),
                                            QStringLiteral("LIST"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("watch: stop after N seconds (default: never)."),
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
                                        QStringLiteral("set: then save the controller's settings in its flash."));
    parser.addOptions({simulateOption, stateOption, secondsOption, scriptOption, demoOption, saveOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, get, set, watch, features, save-settings, load-settings or "
                                                "copy-settings"),
                                 QStringLiteral("command [arguments]"));

    if (!parser.parse(arguments)) {
        err << parser.errorText() << "\n";
        return Usage;
    }
    if (parser.isSet(helpOption)) {
        out << parser.helpText();
        return Ok;
    }

    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const int expectedArgs = command == QLatin1String("list") || command == QLatin1String("watch") ? 1
                             : command == QLatin1String("get")                                     ? 3
                             : command == QLatin1String("features")                                ? 2
                             : command == QLatin1String("set")                                     ? 4
                             : command == QLatin1String("save-settings")                           ? 3
                             : command == QLatin1String("load-settings")                           ? 3
                             : command == QLatin1String("copy-settings")                           ? 3
                             : command == QLatin1String("update-firmware")                         ? 3
                                                                                                   : -1;
    if (expectedArgs < 0 || args.size() != expectedArgs) {
        err << (command.isEmpty() ? QStringLiteral("No command given.")
                                  : QStringLiteral("Wrong use of \"%1\".").arg(command))
            << " See --help.\n";
        return Usage;
    }
    const bool watching = command == QLatin1String("watch");

    int seconds = -1;
    if (parser.isSet(secondsOption)) {
        bool ok = false;
        seconds = parser.value(secondsOption).toInt(&ok);
        if (!ok || seconds < 0) {
            err << "--seconds needs a number of seconds, not \"" << parser.value(secondsOption) << "\".\n";
            return Usage;
        }
    }

    std::shared_ptr<VTNDevicePlatform> platform;
    VTNSimBus* bus = nullptr;
    QList<VTNSimControllerConfig> configs;
    if (parser.isSet(simulateOption)) {
        const VTNSimulationList::Result list = VTNSimulationList::parse(parser.value(simulateOption));
        if (!list.isValid()) {
            err << "--simulate: " << list.error << "\n";
            return Usage;
        }
        configs = list.configs;
        auto simulated = std::make_shared<VTNSimBus>(configs);
        if (parser.isSet(stateOption))
            simulated->setStateDirectory(parser.value(stateOption));
        bus = simulated.get();
        platform = simulated;
    }

    QList<VTNWatchStep> steps;
    if (parser.isSet(scriptOption) || parser.isSet(demoOption)) {
        if (!watching || !bus) {
            err << "--script and --demo go with watch and --simulate.\n";
            return Usage;
        }
        const VTNWatchScript::Result script = VTNWatchScript::parse(
            parser.isSet(scriptOption) ? parser.value(scriptOption) : VTNWatchScript::demo(configs.size()),
            configs.size());
        if (!script.isValid()) {
            err << "--script: " << script.error << "\n";
            return Usage;
        }
        steps = script.steps;
    }

    const bool updating = command == QLatin1String("update-firmware");
    VTNDeviceManager manager(watching || updating, platform);
    QObject::connect(&manager, &VTNDeviceManager::accessDenied, &manager,
                     [&err](const QString&, const QString& message) { err << message << "\n"; });
    manager.start();

    if (watching)
        return watch(manager, bus, configs, steps, seconds, out);
    if (command == QLatin1String("list"))
        return listControllers(manager, out);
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
        updater.setTerminal(!out.string() && isatty(STDOUT_FILENO));
        return updater.run(args.at(1), args.at(2));
    }
    return exchange(manager, args, command == QLatin1String("set"), parser.isSet(saveOption), out, err);
}
