/*
 * Starts the program. exec answers --help and --version first, then sets the toolkit attributes
 * and identity and creates the application. It then builds the device platform from the command
 * line: a simulated bus or a replayed recording, optionally wrapped in a recording platform. Next
 * it sets the QML engine's style, palette and font, and loads the main document with the device
 * manager and the window's delays as context properties. The order matters: attributes come before
 * the application object, option errors are reported before any window appears, and types are
 * registered before the document loads.
 */
#include "vtnapplication.h"

#include "vtncalibrationcontroller.h"
#include "vtndevicemanager.h"
#include "vtnfeatures.h"
#include "vtnlaunchmodes.h"
#include "vtnqmltypes.h"
#include "vtnproducts.h"
#include "record/vtnrecordingplatform.h"
#include "record/vtnreplayplatform.h"
#include "record/vtntrafficlog.h"
#include "vtnsimbus.h"
#include "vtnsimsensortest.h"
#include "vtnsimscenefile.h"
#include "vtnsimtechnician.h"
#include "vtnsimulationlist.h"
#include "vtnsingleinstance.h"
#include "vtnversion.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char* const kVersion = VTN_VERSION;
const char* const kBuild = VTN_BUILD;
// These are default delays in milliseconds; publish() lets an environment variable override each
// one.
constexpr int kPrintDelayMs = 3500;
constexpr int kSavingNoticeMs = 2500;   // "DON'T TOUCH" after a gain change
constexpr int kTouchTestDelayMs = 800;  // -touchtest: window hidden, then the test
constexpr int kFullViewDelayMs = 500;   // -fullview: frame full screen
constexpr int kSensorTestDelayMs = 1500; // sensor tools: the test starts once the panel has settled

// Sets one colour per role for every colour group (QPalette::All), so active, inactive and
// disabled widgets look alike. Roles not set here keep the toolkit's defaults.
void applyPalette()
{
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const char* color) {
        palette.setBrush(QPalette::All, role, QBrush(QColor(QLatin1String(color))));
    };
    set(QPalette::Button, "#808080");
    set(QPalette::Base, "#737373");
    set(QPalette::AlternateBase, "#666666");
    set(QPalette::Text, "#bfbfbf");
    set(QPalette::BrightText, "#ffffff");
    set(QPalette::HighlightedText, "#ff5a1e");
    set(QPalette::Shadow, "#646464");
    QApplication::setPalette(palette);
}

// The brand font cannot be shipped; DejaVu Sans (Debian's fonts-dejavu-core)
// stands in for it when present.
void applyFont()
{
    // Tried in order. The first file that exists and registers with at least one family becomes
    // the application font; if none does, the toolkit's default font stays.
    const QStringList candidates{QStringLiteral(":/resources/fonts/Brand-Regular.otf"),
                                 QStringLiteral(":/resources/fonts/Brand-Regular.ttf"),
                                 QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")};
    for (const QString& file : candidates) {
        if (!QFileInfo::exists(file))
            continue;
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // addApplicationFont returns -1 on failure, and the family list is then empty as well;
        // both are checked before use.
        if (id >= 0 && !families.isEmpty()) {
            QApplication::setFont(QFont(families.first()));
            return;
        }
    }
}

const char* const kUsage =
    "Usage: vortane-lintra [OPTION]...\n"
    "Configures, diagnoses, calibrates and updates Vortane Lintra touch controllers.\n"
    "\n"
    "  -touchtest                         open the touch test\n"
    "  -calibration [--screen N] [--close]  calibrate the selected controller on screen N\n"
    "  -print PATH [NAME] [--close]       save a picture of the window as PATH/NAME.png\n"
    "  -close [MS]                        quit after MS milliseconds\n"
    "  -fullview                          show the sensor frame full screen\n"
    "  -support                           show the console and the noise analyser\n"
    "  -software                          software rendering, plain style (lets a second instance start)\n"
    "  -scaling                           high-DPI scaling\n"
    "  -ignoreprivacy                     do not ask about data sharing\n"
    "  -api PUBLIC|TEST|LOCAL             the maker's service to ask about updates\n"
    "  -resetpin                          forget the settings screens' PIN\n"
    "  -resetsettings                     forget the window's settings\n"
    "  -resettuio                         end a TUIO bridge left running and forget its clients\n"
    "  -sensortools                       open the sensor tools and run the sensor test\n"
    "  -wizard [--close]                  run the configuration wizard on the selected controller\n"
    "  -inspector                         open the sensor tools showing raw frames\n"
    "  -record FILE                       write the traffic with the controllers to FILE\n"
    "  -replay FILE                       play the recording FILE back as the controllers\n"
    "  -simulate LIST                     simulated controllers instead of attached ones\n"
    "  -simulate-state DIR                keep the simulated controllers' flash in DIR\n"
    "  -simulate-scene FILE               play the touch scene of FILE on them\n"
    "  -simulate-technician               a simulated technician answers the calibration\n"
    "  -simulate-broken LINES             broken sensor lines of the simulated controllers (r3,c5)\n"
    "  --help                             show this help and exit\n"
    "  --version                          show the version and exit\n"
    "\n"
    "See vortane-lintra(1).\n";

int runEventLoop(QApplication& app)
{
    // Any exception that escapes the event loop becomes a fatal message naming it: a
    // std::exception by its what() text, a thrown int by its number.
    try {
        return app.exec();
    } catch (const std::exception& e) {
        qFatal("An exception occurred. %s", e.what());
    } catch (int number) {
        qFatal("An exception occurred. Exception Nr. %d", number);
    } catch (...) {
        qFatal("Unhandled exception");
    }
    return 1;
}

} // namespace

std::shared_ptr<VTNDevicePlatform> VTNApplication::simulatedPlatform(const QStringList& arguments, QString* error)
{
    // indexOf finds only the first occurrence, so for a repeated option the first one counts. Each
    // option's value is the argument right after it.
    const int at = arguments.indexOf(QStringLiteral("-simulate"));
    // Without -simulate there is no platform and usually no error. Only -simulate-scene or
    // -simulate-broken given alone is reported; -simulate-state and -simulate-technician alone are
    // ignored.
    if (at < 0) {
        for (const QString option : {QStringLiteral("-simulate-scene"), QStringLiteral("-simulate-broken")}) {
            if (arguments.contains(option)) {
                *error = option + QStringLiteral(" goes with -simulate");
                break;
            }
        }
        return nullptr;
    }
    // An option given as the last argument has no value. For example, "app -simulate" has size 2
    // and at is 1, and 1 + 1 >= 2.
    if (at + 1 >= arguments.size()) {
        *error = QStringLiteral("-simulate needs a list of controllers, e.g. -simulate 2,32");
        return nullptr;
    }
    // The list syntax is VTNSimulationList's, and its error already names the faulty entry.
    const VTNSimulationList::Result list = VTNSimulationList::parse(arguments.at(at + 1));
    if (!list.isValid()) {
        *error = QStringLiteral("-simulate: ") + list.error;
        return nullptr;
    }
    auto bus = std::make_shared<VTNSimBus>(list.configs);
    const int state = arguments.indexOf(QStringLiteral("-simulate-state"));
    if (state >= 0) {
        if (state + 1 >= arguments.size()) {
            *error = QStringLiteral("-simulate-state needs a directory");
            return nullptr;
        }
        bus->setStateDirectory(arguments.at(state + 1));
    }
    // What touches the simulated controllers: the user's scene, or the demo.
    VTNSimSceneFile::Result scene;
    // The demo scene is the default. A valid scene file replaces it, while an invalid one stops
    // the start with the file name and the loader's message.
    scene.scene = VTNSimTouchScene::demo();
    const int sceneAt = arguments.indexOf(QStringLiteral("-simulate-scene"));
    if (sceneAt >= 0) {
        if (sceneAt + 1 >= arguments.size()) {
            *error = QStringLiteral("-simulate-scene needs a scene file");
            return nullptr;
        }
        scene = VTNSimSceneFile::load(arguments.at(sceneAt + 1));
        if (!scene.isValid()) {
            *error = QStringLiteral("-simulate-scene %1: %2").arg(arguments.at(sceneAt + 1), scene.error);
            return nullptr;
        }
    }
    bus->setTouchScene(std::make_shared<const VTNSimTouchScene>(scene.scene));
    VTNSimFrameConfig frames;
    frames.latencyMs = 1; // a controller's transfer time
    // A patch of the sensor picks up ten times the noise (a mains cable
    // behind the screen): the noise analyser shows it.
    frames.noisyRegion = QRect(30, 12, 20, 14);
    bus->setFrameConfig(frames);
    // The grid test of the sensor tools and the configuration wizard
    // switches the capture mode ("capmode") of these controllers too.
    for (const auto& controller : bus->controllers()) {
        VTNSimSensorConfig sensor;
        sensor.foilHealth = false;
        // An unknown product ID keeps the sensor config's default cell count.
        if (const VTNProductInfo* product = VTNProducts::find(controller->productId()))
            sensor.cells = product->frameSize;
        VTNSimSensorTest::install(*controller, sensor);
    }
    if (arguments.contains(QStringLiteral("-simulate-technician")))
        addTechnicians(*bus);
    // The controllers' own sensor tests, with the lines asked for broken.
    VTNSimSensorTest::BrokenLines broken;
    const int brokenAt = arguments.indexOf(QStringLiteral("-simulate-broken"));
    if (brokenAt >= 0) {
        if (brokenAt + 1 >= arguments.size()) {
            *error = QStringLiteral("-simulate-broken needs rows rN and columns cN, e.g. -simulate-broken r3,c5");
            return nullptr;
        }
        broken = VTNSimSensorTest::parseBrokenLines(arguments.at(brokenAt + 1));
    }
    // A parse error of the line list is reported as it is. Otherwise installOnBus runs, even
    // without -simulate-broken, and a non-empty return from it means failure. Either message gets
    // the option name as prefix.
    const QString brokenError = broken.isValid() ? VTNSimSensorTest::installOnBus(*bus, broken) : broken.error;
    if (!brokenError.isEmpty()) {
        *error = QStringLiteral("-simulate-broken ") + brokenError;
        return nullptr;
    }
    return bus;
}

bool VTNApplication::applyTrafficOptions(const QStringList& arguments, std::shared_ptr<VTNDevicePlatform>* platform,
                                         QString* error)
{
    // Both options are looked up before either is applied, because -replay refuses to run with
    // -record or with a simulated platform already made.
    const int replayAt = arguments.indexOf(QStringLiteral("-replay"));
    const int recordAt = arguments.indexOf(QStringLiteral("-record"));
    if (replayAt >= 0) {
        if (*platform || recordAt >= 0) {
            *error = QStringLiteral("-replay plays the controllers of a recording: it goes without -simulate and "
                                    "-record");
            return false;
        }
        if (replayAt + 1 >= arguments.size()) {
            *error = QStringLiteral("-replay needs a recording file");
            return false;
        }
        // On failure load fills *error, which is then prefixed in place.
        auto replay = VTNReplayPlatform::load(arguments.at(replayAt + 1), error);
        if (!replay) {
            *error = QStringLiteral("-replay: ") + *error;
            return false;
        }
        *platform = replay;
    }
    // -record wraps whatever platform is current: the simulated bus, the replay, or the null
    // pointer passed in when neither was asked for.
    if (recordAt >= 0) {
        if (recordAt + 1 >= arguments.size()) {
            *error = QStringLiteral("-record needs a file to write");
            return false;
        }
        // The writer is opened before wrapping, so a file that cannot be written stops the start
        // with the file name and the writer's error text.
        auto writer = std::make_shared<VTNTrafficWriter>();
        if (!writer->open(arguments.at(recordAt + 1))) {
            *error = QStringLiteral("-record: cannot write %1: %2").arg(arguments.at(recordAt + 1),
                                                                       writer->errorString());
            return false;
        }
        *platform = std::make_shared<VTNRecordingPlatform>(*platform, writer);
    }
    return true;
}

VTNSimInstallation VTNApplication::technicianInstallation()
{
    // The sensors were mounted a little off: shrunk, shifted, turned by a
    // degree, mirrored left to right and keystoned.
    VTNSimInstallation installation;
    installation.scaleX = 0.92;
    installation.scaleY = 0.9;
    installation.offset = QPointF(0.01, -0.015);
    installation.rotation = 1;
    installation.flipX = true;
    installation.keystone = 0.01;
    return installation;
}

void VTNApplication::addTechnicians(VTNSimBus& bus)
{
    const VTNSimInstallation installation = technicianInstallation();
    QHash<QString, std::shared_ptr<VTNSimTechnician>> technicians;
    for (const auto& controller : bus.controllers()) {
        // install may return null. Such controllers get no technician and are left out of the
        // hash, so their calibration targets are ignored.
        if (auto technician = VTNSimTechnician::install(*controller, installation))
            technicians.insert(controller->serialNumber(), technician);
    }
    // Each technician touches the targets its controller's calibration shows.
    QObject* announcer = VTNCalibrationController::announcer();
    // The announcer is cast to VTNCalibrationAnnouncer to name its signal. Using the announcer as
    // the connection's context ties the lambda's lifetime to it.
    QObject::connect(static_cast<VTNCalibrationAnnouncer*>(announcer), &VTNCalibrationAnnouncer::targetChanged,
                     announcer,
                     [technicians](VTNCalibrationController* controller, bool shown, const QPoint& target,
                                   const QRect& screen) {
                         VTNDevice* device = controller->device();
                         // A calibration with no device, or a device whose serial has no
                         // technician, is skipped.
                         const auto technician = device ? technicians.value(device->serialNumber()) : nullptr;
                         if (!technician)
                             return;
                         if (shown)
                             technician->showTarget(target, screen.size());
                         else
                             technician->hideTarget();
                     });
}

QString VTNApplication::styleFor(const QString& sceneGraphBackend)
{
    // Only the software back-end gets the Default style; any other back-end name gets Material.
    return sceneGraphBackend == QLatin1String("software") ? QStringLiteral("Default") : QStringLiteral("Material");
}

void VTNApplication::publish(QQmlContext* context, VTNDeviceManager* manager)
{
    context->setContextProperty(QStringLiteral("deviceManager"), manager);
    context->setContextProperty(QStringLiteral("version"), QLatin1String(kVersion));
    context->setContextProperty(QStringLiteral("build"), QLatin1String(kBuild));
    // The window's delays; tests shorten them through the environment.
    const auto delay = [](const char* variable, int fallback) {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue(variable, &ok);
        return ok && value >= 0 ? value : fallback;
    };
    context->setContextProperty(QStringLiteral("printDelay"), delay("VTN_PRINT_DELAY_MS", kPrintDelayMs));
    context->setContextProperty(QStringLiteral("savingNoticeDelay"), delay("VTN_SAVING_NOTICE_MS", kSavingNoticeMs));
    context->setContextProperty(QStringLiteral("touchTestDelay"), delay("VTN_TOUCH_TEST_DELAY_MS", kTouchTestDelayMs));
    context->setContextProperty(QStringLiteral("fullViewDelay"), delay("VTN_FULL_VIEW_DELAY_MS", kFullViewDelayMs));
    context->setContextProperty(QStringLiteral("sensorTestDelay"),
                                delay("VTN_SENSOR_TEST_DELAY_MS", kSensorTestDelayMs));
}

int VTNApplication::printInformation(int argc, char* argv[])
{
    // Answered before any window system is needed, so that both work on a
    // machine without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vortane-lintra %s\n", kVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return -1;
}

int VTNApplication::exec(int argc, char* argv[])
{
    const int informed = printInformation(argc, argv);
    if (informed >= 0)
        return informed;
    // The toolkit reads this attribute only before the application exists.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, !VTNLaunchModes::wantsHighDpiScaling(argc, argv));
    if (VTNLaunchModes::wantsHighDpiScaling(argc, argv))
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // QSettings built without arguments uses these names to find where the settings are stored.
    QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vortane.com"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
    // Desktops (Wayland's app id) find the menu entry and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.vortane.Lintra"));

    QApplication app(argc, argv);
    // The installed icon (hicolor theme) for the window's title bar and task switcher.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.vortane.Lintra")));
    // Read after the application object exists, once the toolkit has taken its own options.
    const QStringList arguments = QCoreApplication::arguments();

    // Plug-ins shipped beside the program come first; the system's stay
    // usable (image formats, input methods) on Linux.
    const QString plugIns = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../PlugIns")).absolutePath();
    // The folder is added only when it exists.
    if (QFileInfo::exists(plugIns))
        QCoreApplication::addLibraryPath(plugIns);

    QString simulateError;
    // A null platform with no error means no simulation was asked for.
    std::shared_ptr<VTNDevicePlatform> platform = simulatedPlatform(arguments, &simulateError);
    // The traffic options run only when simulation parsing gave no error. Any error goes to stderr
    // and the program ends with status 2 before any window opens.
    if (!simulateError.isEmpty() || !applyTrafficOptions(arguments, &platform, &simulateError)) {
        std::fprintf(stderr, "%s\n", qPrintable(simulateError));
        return 2;
    }

    // A back-end chosen in the environment counts as chosen before the
    // options are read (low graphics mode).
    const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND", qEnvironmentVariable("QMLSCENE_DEVICE"));
    if (!backend.isEmpty())
        QQuickWindow::setSceneGraphBackend(backend);

    // Destroyed after the documents that hold its devices and before the
    // application object: the devices are closed and their removal announced.
    std::unique_ptr<VTNDeviceManager> manager;
    QQmlApplicationEngine engine;
    // The style follows the back-end in force at this point, so a software back-end set from the
    // environment gives the plain style.
    QQuickStyle::setStyle(styleFor(QQuickWindow::sceneGraphBackend()));
    applyPalette();
    applyFont();
    VTNLaunchModes launchModes(arguments, &engine);

    const QString qmlDir = QCoreApplication::applicationDirPath() + QStringLiteral("/qml/");
    engine.addImportPath(qmlDir);
    engine.addPluginPath(qmlDir);

    VTNSingleInstance instance;
    // With -software a second instance still starts. Otherwise the second instance logs a message
    // and exits with 0.
    if (instance.isAnotherInstanceRunning() && !arguments.contains(QStringLiteral("-software"))) {
        qDebug("There is an instance of Vortane Lintra already running");
        return 0;
    }

    // Registered before the main document loads so that its imports resolve.
    VTNQmlTypes::registerAll();
    VTNFeatures::registerAll();

    // Made only after the single-instance check, so a second instance that exits never creates a
    // device manager.
    manager = std::make_unique<VTNDeviceManager>(true, platform);
    publish(engine.rootContext(), manager.get());

    // Loaded after publish(), so the context properties exist when the document is created.
    engine.load(QUrl(QStringLiteral("qrc:/Main")));
    return runEventLoop(app);
}
