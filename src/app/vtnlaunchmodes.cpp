/*
 * Turns the command line into root-context properties of a QML engine and into a list of
 * side-effect actions, then carries those out. The constructor calls checkPrivacyDate,
 * declareProperties and applyArguments in that order. Declaring first gives every property a value
 * even when its option is absent; applying afterwards lets options overwrite those defaults. parse
 * touches nothing: it records assignments and actions in command-line order, and both
 * applyArguments and wantsHighDpiScaling reuse it. Every settings edit here goes through
 * settingsStore, the explicitly named store.
 */
#include "vtnlaunchmodes.h"

#include "vtntuiocontroller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

namespace {

// Launch-mode property names, in declaration order.
const char* const kCloseTimer = "closeTimer";
const char* const kCloseTimerInterval = "closeTimerInterval";
const char* const kIgnorePrivacy = "ignorePrivacy";
const char* const kPrintWindow = "printWindow";
const char* const kPrintPath = "printPath";
const char* const kPrintFileName = "printFileName";
const char* const kPrintClose = "printClose";
const char* const kSupport = "support";
const char* const kFullView = "fullView";
const char* const kInspector = "inspector";
const char* const kSensorTools = "sensorTools";
const char* const kApiEnvironment = "apiEnvironment";
const char* const kRunSafeMode = "runSafeMode";
const char* const kRunTouchTest = "runTouchTest";
const char* const kRunWizard = "runWizard";
const char* const kRunWizardClose = "runWizardClose";
const char* const kRunCalibration = "runCalibration";
const char* const kRunCalibrationScreen = "runCalibrationScreen";
const char* const kRunCalibrationClose = "runCalibrationClose";

// Options that only switch a mode on.
struct Switch
{
    const char* option;
    const char* property;
};
// Each entry sets its property to true. parse compares these only after every option that takes
// values or produces an action.
const Switch kSwitches[] = {
    {"-fullview", kFullView},       {"-ignoreprivacy", kIgnorePrivacy}, {"-inspector", kInspector},
    {"-sensortools", kSensorTools}, {"-support", kSupport},             {"-touchtest", kRunTouchTest},
};

// API environment codes (what the online services expect).
const char* const kApiPublic = "5000";
const char* const kApiTest = "1";
const char* const kApiLocal = "2";

// The store named by settingsOrganization and settingsApplication, used for the privacy date and
// for every reset action.
QSettings settingsStore()
{
    return QSettings(VTNLaunchModes::settingsOrganization(), VTNLaunchModes::settingsApplication());
}

} // namespace

// Walks the assignments from the end, so the last one for a name wins. For example, "-close 500
// -close" assigns closeTimerInterval "500" and then "0", and value returns "0".
QVariant VTNLaunchModes::Parsed::value(const QString& name) const
{
    for (auto it = assignments.crbegin(); it != assignments.crend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return QVariant();
}

VTNLaunchModes::VTNLaunchModes(const QStringList& arguments, QQmlEngine* engine, QObject* parent)
    : VTNLaunchModes(arguments, engine, Environment(), parent)
{
}

// Looks for "-ignoreprivacy" in the raw list, because parsing only happens later, in
// applyArguments.
VTNLaunchModes::VTNLaunchModes(const QStringList& arguments, QQmlEngine* engine, const Environment& environment,
                               QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_arguments(arguments)
    , m_environment(environment)
{
    if (!m_arguments.contains(QStringLiteral("-ignoreprivacy")))
        checkPrivacyDate();
    declareProperties();
    applyArguments();
}

VTNLaunchModes::~VTNLaunchModes() = default;

QString VTNLaunchModes::settingsOrganization()
{
    return QStringLiteral("Vortane");
}

QString VTNLaunchModes::settingsApplication()
{
    return QStringLiteral("Vortane Lintra");
}

QString VTNLaunchModes::maintenanceToolName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("maintenancetool.exe");
#else
    return QStringLiteral("maintenancetool");
#endif
}

QString VTNLaunchModes::privacyDate(const QString& directory)
{
    // An absent file has an invalid time, which formats as an empty text.
    return QFileInfo(QDir(directory), maintenanceToolName()).lastModified().toString(Qt::TextDate);
}

void VTNLaunchModes::reconcileTuioServer()
{
    // Ends a bridge left running by an earlier session and its start at login.
    VTNTuioController controller;
    controller.reset();
}

QVariant VTNLaunchModes::nullObject()
{
    return QVariant::fromValue<QObject*>(nullptr);
}

// The interval and the API code start as texts, matching the texts parse assigns to them
// (QString::number and the code strings).
VTNLaunchModes::Properties VTNLaunchModes::initialProperties(bool runSafeMode)
{
    const QVariant null = nullObject();
    const QVariant empty = QVariant(QString());
    return {
        {kCloseTimer, null},
        {kCloseTimerInterval, QVariant(QStringLiteral("0"))},
        {kIgnorePrivacy, null},
        {kPrintWindow, null},
        {kPrintPath, empty},
        {kPrintFileName, empty},
        {kPrintClose, null},
        {kSupport, null},
        {kFullView, null},
        {kInspector, null},
        {kSensorTools, null},
        {kApiEnvironment, QVariant(QStringLiteral("0"))},
        {kRunSafeMode, QVariant(runSafeMode)},
        {kRunTouchTest, null},
        {kRunWizard, null},
        {kRunWizardClose, null},
        {kRunCalibration, null},
        {kRunCalibrationScreen, empty},
        {kRunCalibrationClose, null},
    };
}

VTNLaunchModes::Parsed VTNLaunchModes::parse(const QStringList& arguments)
{
    Parsed parsed;
    // Assignments are appended, never replaced, so a repeated option leaves both entries behind.
    const auto set = [&parsed](const char* name, const QVariant& value) {
        parsed.assignments.append({QString::fromLatin1(name), value});
    };
    const auto on = [&set](const char* name) { set(name, QVariant(true)); };

    const int count = arguments.size();
    // Index of the argument after i, or -1 when i is the last one.
    const auto next = [count](int i) { return i + 1 < count ? i + 1 : -1; };
    // Any leading '-' counts as an option, so a value such as "-1" is never consumed as a number
    // or a name.
    const auto isOption = [](const QString& argument) { return argument.startsWith(QLatin1Char('-')); };

    // The program path comes first and matches nothing.
    for (int i = 0; i < count; ++i) {
        const QString& argument = arguments.at(i);

        // "-api" as the last argument assigns nothing. With an unknown word, e.g. "-api STAGE",
        // the public code is assigned and "STAGE" is left for the next iteration, where it matches
        // nothing.
        if (argument == QLatin1String("-api")) {
            const int n = next(i);
            if (n < 0)
                continue;
            const QString& environment = arguments.at(n);
            QString code = QString::fromLatin1(kApiPublic);
            if (environment == QLatin1String("TEST")) {
                code = QString::fromLatin1(kApiTest);
                i = n;
            } else if (environment == QLatin1String("LOCAL")) {
                code = QString::fromLatin1(kApiLocal);
                i = n;
            } else if (environment == QLatin1String("PUBLIC")) {
                i = n;
            }
            set(kApiEnvironment, code);
        } else if (argument == QLatin1String("-calibration")) {
            on(kRunCalibration);
            // next(i) is re-read after each step, so "--screen n" and "--close" are taken in any
            // order and repetition until some other argument appears. For example, "-calibration
            // --close --screen 2 -support" sets runCalibration, runCalibrationClose and
            // runCalibrationScreen 2, and the outer loop then reads "-support".
            for (int n = next(i); n >= 0; n = next(i)) {
                const QString& sub = arguments.at(n);
                if (sub == QLatin1String("--screen")) {
                    const int value = next(n);
                    if (value < 0) {
                        i = n; // "--screen" as the last argument means nothing
                    } else if (isOption(arguments.at(value))) {
                        i = n; // only "--screen" is consumed
                    } else {
                        set(kRunCalibrationScreen, arguments.at(value).toInt()); // 0 if not a number
                        i = value;
                    }
                } else if (sub == QLatin1String("--close")) {
                    on(kRunCalibrationClose);
                    i = n;
                } else {
                    break;
                }
            }
        } else if (argument == QLatin1String("-close")) {
            on(kCloseTimer);
            QString interval = QStringLiteral("0");
            const int n = next(i);
            if (n >= 0) {
                bool ok = false;
                const int msec = arguments.at(n).toInt(&ok);
                // "-close 0" or "-close abc" keeps the interval "0" and leaves the next argument
                // to be read on its own.
                if (ok && msec > 0) {
                    interval = QString::number(msec);
                    i = n;
                }
            }
            set(kCloseTimerInterval, interval);
        } else if (argument == QLatin1String("-print")) {
            const int n = next(i);
            // Without a path nothing is set at all, not even printWindow.
            if (n < 0 || isOption(arguments.at(n)))
                continue; // a following option is read as such
            set(kPrintPath, arguments.at(n));
            on(kPrintWindow);
            i = n;
            // Every following non-option becomes the file name, so "-print out a b" assigns
            // printFileName "a" and then "b", ending as "b". "--close" may appear anywhere among
            // them.
            for (int m = next(i); m >= 0; m = next(i)) {
                const QString& sub = arguments.at(m);
                if (sub == QLatin1String("--close"))
                    on(kPrintClose);
                else if (!isOption(sub))
                    set(kPrintFileName, sub);
                else
                    break;
                i = m;
            }
        } else if (argument == QLatin1String("-wizard")) {
            on(kRunWizard);
            const int n = next(i);
            // Only a "--close" directly after "-wizard" is consumed; anything else stays for the
            // next iteration.
            if (n >= 0 && arguments.at(n) == QLatin1String("--close")) {
                on(kRunWizardClose);
                i = n;
            }
        } else if (argument == QLatin1String("-software")) {
            // Actions are only recorded here, duplicates included; they take effect in
            // applyArguments.
            parsed.actions.append(Action::SoftwareRenderer);
        } else if (argument == QLatin1String("-scaling")) {
            parsed.actions.append(Action::HighDpiScaling);
        } else if (argument == QLatin1String("-resetpin")) {
            parsed.actions.append(Action::ResetPin);
        } else if (argument == QLatin1String("-resetsettings")) {
            parsed.actions.append(Action::ResetSettings);
        } else if (argument == QLatin1String("-resettuio")) {
            parsed.actions.append(Action::ResetTuio);
        } else {
            for (const Switch& option : kSwitches) {
                if (argument == QLatin1String(option.option)) {
                    on(option.property);
                    break;
                }
            }
        }
    }
    return parsed;
}

// Decodes the raw argv with the local 8-bit encoding into the same kind of list, so it works
// before a QCoreApplication exists and gives the answer parse gives later.
bool VTNLaunchModes::wantsHighDpiScaling(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parse(arguments).contains(Action::HighDpiScaling);
}

void VTNLaunchModes::checkPrivacyDate()
{
    // QCoreApplication::applicationDirPath needs the application object, so without an install
    // directory this step depends on it already existing.
    const QString directory = m_environment.installDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                        : m_environment.installDirectory;
    const QString date = privacyDate(directory);
    QSettings settings = settingsStore();
    // A new installation (or an update) changes the tool's time, and the
    // question about data sharing comes back.
    if (settings.value(QStringLiteral("privacyDate")).toString() != date) {
        settings.setValue(QStringLiteral("firstUse"), QStringLiteral("true"));
        settings.setValue(QStringLiteral("privacyDate"), date);
    }
}

void VTNLaunchModes::declareProperties()
{
    // Without an engine nothing is declared. applyArguments then also skips the assignments but
    // still runs the actions.
    if (!m_engine)
        return;
    // Read before applyArguments, so "-software" on this same command line does not set
    // runSafeMode; only a back-end already in effect does.
    const bool runSafeMode = QQuickWindow::sceneGraphBackend() == QLatin1String("software");
    QQmlContext* context = m_engine->rootContext();
    for (const Property& property : initialProperties(runSafeMode))
        context->setContextProperty(property.first, property.second);
}

void VTNLaunchModes::applyArguments()
{
    const Parsed parsed = parse(m_arguments);

    if (m_engine) {
        QQmlContext* context = m_engine->rootContext();
        // Applied in order, so a name assigned twice ends on its last value, the same one
        // Parsed::value reports.
        for (const Property& property : parsed.assignments)
            context->setContextProperty(property.first, property.second);
    }

    for (Action action : parsed.actions) {
        switch (action) {
        case Action::SoftwareRenderer:
            // The back-end must be chosen before the first window is created. The "Default" style
            // matches what styleFor picks for software rendering.
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
            QQuickStyle::setStyle(QStringLiteral("Default"));
            break;
        case Action::HighDpiScaling:
            // Qt reads this attribute only while the application object is
            // being created, so by now it no longer changes anything; the
            // entry point sets it earlier (wantsHighDpiScaling()). Setting it
            // again once the application exists would only earn a warning.
            if (!QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling))
                QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
            break;
        case Action::ResetPin: {
            // Removes only the PIN key and leaves the rest of the group "window" in place.
            QSettings settings = settingsStore();
            settings.remove(QStringLiteral("window/pin"));
            break;
        }
        case Action::ResetSettings: {
            QSettings settings = settingsStore();
            // Drops the whole group "window", PIN included. It also turns data sharing off and
            // sets firstUse, so the data-sharing question comes back.
            settings.remove(QStringLiteral("window"));
            settings.setValue(QStringLiteral("sendData"), QStringLiteral("false"));
            settings.setValue(QStringLiteral("firstUse"), QStringLiteral("true"));
            break;
        }
        case Action::ResetTuio: {
            // The external server is brought in line first, while the stored
            // TUIO configuration still describes what it runs.
            if (m_environment.reconcileTuioServer)
                m_environment.reconcileTuioServer();
            else
                reconcileTuioServer();
            QSettings settings = settingsStore();
            settings.remove(QStringLiteral("tuio"));
            break;
        }
        }
    }
}
