#include "vtncli.h"

#include "hid/vtnhidapibackend.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtnsimhidbackend.h"
#include "vtnsimulationlist.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char* const kDescription =
    "Lists and talks to Vortane Lintra touch controllers.\n"
    "\n"
    "Commands:\n"
    "  list                     each usable controller: serial, product, mode, firmware\n"
    "  get SERIAL NAME          asks the controller for NAME and prints its answer\n"
    "  set SERIAL NAME VALUE    sets NAME to VALUE and prints the controller's answer\n"
    "\n"
    "NAME is a controller command such as th, gain or sversion (at most 8 characters\n"
    "reach the controller). Without --simulate the attached USB controllers are used.\n"
    "\n"
    "--simulate LIST creates virtual controllers instead. LIST is comma-separated\n"
    "entries PID[@FIRMWARE[/SETTINGS]]: \"2,32\" gives an ORVA KESTO and a Palvo 55\n"
    "with current versions; \"2@1.004/2.002\" an ORVA KESTO with firmware 1.004 and\n"
    "settings version 2.002.";

using DeviceList = std::vector<std::unique_ptr<VTNDeviceHID>>;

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

// Opens and validates every controller the back-end lists, in serial order.
DeviceList openControllers(VTNHidBackend& backend, QTextStream& err)
{
    DeviceList devices;
    for (const VTNHidInterfaceInfo& info : backend.enumerate()) {
        if (!VTNDeviceOpener::acceptsHidInterface(info))
            continue;
        VTNHidOpenResult failure;
        std::unique_ptr<VTNDeviceHID> device = VTNDeviceOpener::openHid(backend, info, &failure);
        if (!device) {
            if (failure.error == VTNHidOpenError::PermissionDenied)
                err << "Controller " << info.serialNumber << " at " << info.path
                    << " cannot be opened: permission denied. This user needs read and write access "
                       "to the device node (a udev rule for the maker's vendor ID).\n";
            else
                err << "Controller " << info.serialNumber << " at " << info.path
                    << " cannot be opened: " << failure.message << "\n";
            continue;
        }
        if (!device->d_func()->validate()) {
            err << "Controller " << info.serialNumber << " did not answer as expected and was restarted.\n";
            continue;
        }
        devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(),
              [](const auto& a, const auto& b) { return a->serialNumber() < b->serialNumber(); });
    return devices;
}

VTNDeviceHID* findController(const DeviceList& devices, const QString& serial)
{
    for (const auto& device : devices) {
        if (device->serialNumber().compare(serial, Qt::CaseInsensitive) == 0)
            return device.get();
    }
    return nullptr;
}

int listControllers(const DeviceList& devices, QTextStream& out)
{
    if (devices.empty()) {
        out << "No controllers found.\n";
        return VTNCli::Ok;
    }
    for (const auto& device : devices) {
        out << device->serialNumber() << "  " << device->productSTR() << "  " << modeText(device->mode()) << "  "
            << device->version() << "\n";
    }
    return VTNCli::Ok;
}

int exchange(const DeviceList& devices, const QStringList& args, bool write, QTextStream& out, QTextStream& err)
{
    VTNDeviceHID* device = findController(devices, args.at(1));
    if (!device) {
        err << "No controller with serial " << args.at(1) << ".\n";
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
    return VTNCli::Ok;
}

} // namespace

int VTNCli::run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption simulateOption(QStringLiteral("simulate"),
                                            QStringLiteral("Use virtual controllers described by LIST."),
                                            QStringLiteral("LIST"));
    parser.addOption(simulateOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("list, get or set"),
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
    const int expectedArgs = command == QLatin1String("list") ? 1
                             : command == QLatin1String("get") ? 3
                             : command == QLatin1String("set") ? 4
                                                                : -1;
    if (expectedArgs < 0 || args.size() != expectedArgs) {
        err << (command.isEmpty() ? QStringLiteral("No command given.")
                                  : QStringLiteral("Wrong use of \"%1\".").arg(command))
            << " See --help.\n";
        return Usage;
    }

    std::unique_ptr<VTNHidBackend> backend;
    if (parser.isSet(simulateOption)) {
        const VTNSimulationList::Result list = VTNSimulationList::parse(parser.value(simulateOption));
        if (!list.isValid()) {
            err << "--simulate: " << list.error << "\n";
            return Usage;
        }
        backend = std::make_unique<VTNSimHidBackend>(list.configs);
    } else {
        backend = std::make_unique<VTNHidApiBackend>();
    }

    const DeviceList devices = openControllers(*backend, err);
    if (command == QLatin1String("list"))
        return listControllers(devices, out);
    return exchange(devices, args, command == QLatin1String("set"), out, err);
}
