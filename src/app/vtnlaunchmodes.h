#pragma once

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

class QQmlEngine;

// The launch modes: the command line read into root-context properties of the
// QML engine, plus the few settings-store edits that some options ask for.
// Constructing it does all the work; the entry point keeps it on its stack
// until the event loop has returned.
//
// Order of the work:
//  1. unless "-ignoreprivacy" is given, the privacy date: when the
//     modification time of the installer's maintenance tool differs from the
//     stored "privacyDate", "firstUse" goes back to "true" so that the window
//     asks again about data sharing;
//  2. every launch-mode property is declared with its initial value
//     (runSafeMode reflects the scene-graph back-end in effect right now);
//  3. the options are read and applied.
//
// Options (exact, case-sensitive; anything else, "-simulate LIST" included, is
// skipped silently):
//   -api [PUBLIC|TEST|LOCAL]     apiEnvironment "5000" / "1" / "2" (needs a
//                                following argument; others are not consumed)
//   -calibration [--screen n] [--close]
//   -close [ms]                  ms consumed only when a positive integer
//   -fullview -ignoreprivacy -inspector -sensortools -support -touchtest
//   -print path [name ...] [--close]
//   -scaling                     high-DPI scaling (see wantsHighDpiScaling())
//   -software                    software scene graph, style "Default"
//   -resetpin -resetsettings -resettuio
//   -wizard [--close]
class VTNLaunchModes : public QObject
{
    Q_OBJECT

public:
    using Property = QPair<QString, QVariant>;
    using Properties = QVector<Property>;

    // Side effects of options beyond the context properties, in the order in
    // which they appear on the command line.
    enum class Action {
        SoftwareRenderer, // -software
        HighDpiScaling,   // -scaling
        ResetPin,         // -resetpin
        ResetSettings,    // -resetsettings
        ResetTuio,        // -resettuio
    };

    // What a command line asks for, without touching anything.
    struct Parsed
    {
        // Property assignments in command-line order; a name assigned more
        // than once takes its last value.
        Properties assignments;
        QVector<Action> actions;

        // The last value assigned to `name`, or an invalid QVariant.
        QVariant value(const QString& name) const;
        bool contains(Action action) const { return actions.contains(action); }
    };

    // What the work depends on outside the command line.
    struct Environment
    {
        // Directory of the installer's maintenance tool; empty: the
        // executable's directory.
        QString installDirectory;
        // Run for -resettuio before the group "tuio" is removed: brings the
        // external TUIO server in line with the stored TUIO configuration.
        // Empty: reconcileTuioServer().
        std::function<void()> reconcileTuioServer;
    };

    VTNLaunchModes(const QStringList& arguments, QQmlEngine* engine, QObject* parent = nullptr);
    VTNLaunchModes(const QStringList& arguments, QQmlEngine* engine, const Environment& environment,
                   QObject* parent = nullptr);
    ~VTNLaunchModes() override;

    // Reads a command line (program path first) by the rules above.
    static Parsed parse(const QStringList& arguments);

    // The launch-mode properties in declaration order with their values
    // before the command line is read. A "null object" is a QObject* holding
    // nullptr, which QML conditions read as false.
    static Properties initialProperties(bool runSafeMode);
    static QVariant nullObject();

    // Whether argv asks for high-DPI scaling. Qt only honours the attribute
    // when it is set before the application object exists, so the entry point
    // asks this first and sets it itself.
    static bool wantsHighDpiScaling(int argc, char** argv);

    // "maintenancetool" ("maintenancetool.exe" on Windows).
    static QString maintenanceToolName();
    // The maintenance tool's modification time in Qt::TextDate format, or an
    // empty text when there is no such file in `directory`.
    static QString privacyDate(const QString& directory);

    // The default -resettuio hook. The TUIO bridge is not built yet, so this
    // does nothing; when it is, it creates a VTNTuioController without parent,
    // lets its platform back-end reconcile the external server with the
    // stored configuration and destroys the controller again.
    static void reconcileTuioServer();

    // Organisation and application of the settings store.
    static QString settingsOrganization();
    static QString settingsApplication();

private:
    void checkPrivacyDate();
    void declareProperties();
    void applyArguments();

    QQmlEngine* const m_engine; // not owned
    const QStringList m_arguments;
    const Environment m_environment;
};
