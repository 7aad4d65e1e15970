// Command line into QML context properties, the privacy date and the
// settings resets.

#include "vtnapplication.h"
#include "vtnlaunchmodes.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Properties = QVariantMap;

// Checks how VTNLaunchModes turns a command line into QML context properties, actions, settings
// resets and a privacy date. Each test builds a fresh engine and runs the launch modes once
// against a settings store of the test's own. That store is redirected once in initTestCase and
// emptied before every test. The scene graph back-end is process-wide, so it is reset after every
// test.
class TestLaunchModes : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase, not as a plain member, because its path depends on XDG_CONFIG_HOME
    // read there; it lives as long as the test object, so the redirected store path stays valid
    // for every test.
    std::unique_ptr<QTemporaryDir> m_settingsDir;

    // Opens the same organization and application store the launch modes use, so the test reads
    // and writes exactly what the code under test sees. Each call gives a new object, and its
    // writes are synced when it is destroyed: store().setValue(...) is written by the end of that
    // statement.
    static QSettings store()
    {
        return QSettings(VTNLaunchModes::settingsOrganization(), VTNLaunchModes::settingsApplication());
    }

    // Type and value in one text, so that a null object, a boolean and a
    // text never compare equal by conversion.
    static QString describe(const QVariant& value)
    {
        // contextProperty gives an invalid variant for a name never set on the context, so an
        // undeclared property shows up instead of passing as empty.
        if (!value.isValid())
            return QStringLiteral("<undeclared>");
        // Both object cases are QObject* typed, so they are told apart by the pointer: a null
        // closeTimer reads "null".
        if (value.userType() == QMetaType::QObjectStar)
            return value.value<QObject*>() ? QStringLiteral("object") : QStringLiteral("null");
        // Examples: QString "250" gives "QString:250", a bool true gives "bool:true", an int 2
        // gives "int:2". So an expected int screen number never matches a text "2".
        return QStringLiteral("%1:%2").arg(QString::fromLatin1(value.typeName()), value.toString());
    }

    // The tables list only the options; this puts the program path in front, as a real argument
    // list starts with it.
    static QStringList withProgram(const QStringList& args)
    {
        return QStringList{QStringLiteral("/opt/vortane/vortane-lintra")} + args;
    }

    // Constructs the launch modes with the privacy check pointed at `installDir`.
    static void launch(QQmlEngine* engine, const QStringList& args, const QString& installDir,
                       std::function<void()> reconcileTuio = {})
    {
        // The install directory is where the privacy check looks for the maintenance tool; an
        // empty temporary directory means no tool at all.
        VTNLaunchModes::Environment environment;
        environment.installDirectory = installDir;
        // Left empty unless a test wants to see the TUIO server being reconciled during
        // -resettuio.
        environment.reconcileTuioServer = std::move(reconcileTuio);
        // Built and dropped at once: everything the tests check (context properties, stored
        // settings, renderer, attributes) is done by the constructor and stays after the object is
        // gone.
        VTNLaunchModes modes(withProgram(args), engine, environment);
    }

    static void createTool(const QString& directory, const QDateTime& modified)
    {
        // An empty file is enough: only its name and modification time are read.
        QFile tool(QDir(directory).filePath(VTNLaunchModes::maintenanceToolName()));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // The stored privacy date is derived from this time, so tests set it to a known value. A
        // failed QVERIFY here returns only from this helper; the caller goes on, but the test is
        // already marked failed.
        QVERIFY(tool.setFileTime(modified, QFileDevice::FileModificationTime));
    }

private slots:
    void initTestCase()
    {
        // A store of our own inside the test's configuration directory, so
        // that other tests running at the same time do not see our edits.
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        // Without XDG_CONFIG_HOME the system temporary directory holds the store instead.
        if (base.isEmpty())
            base = QDir::tempPath();
        // QTemporaryDir replaces the XXXXXX with a unique part, so parallel runs each get their
        // own directory.
        m_settingsDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tst_launchmodes-XXXXXX"));
        QVERIFY(m_settingsDir->isValid());
        // Only user-scope native stores are redirected, which is the kind store() opens.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
        // Proves the redirection took effect before any test writes, so no test can touch a real
        // user store.
        QVERIFY(store().fileName().startsWith(m_settingsDir->path()));
    }

    void init()
    {
        QSettings settings = store();
        // firstUse, privacyDate and the reset keys written by one test must not leak into the
        // next.
        settings.clear();
    }

    void cleanup()
    {
        // An empty name restores the default back-end; softwareRenderer and the -software option
        // change it for the whole process.
        QQuickWindow::setSceneGraphBackend(QString());
    }

    // With no options and no maintenance tool, every property is declared with its initial value.
    void initialValues()
    {
        QQmlEngine engine;
        QTemporaryDir empty;
        // The empty directory holds no maintenance tool, so the privacy check has no date to act
        // on.
        launch(&engine, {}, empty.path());

        const QStringList names{"closeTimer",     "closeTimerInterval", "ignorePrivacy",  "printWindow",
                                "printPath",      "printFileName",      "printClose",     "support",
                                "fullView",       "inspector",          "sensorTools",    "apiEnvironment",
                                "runSafeMode",    "runTouchTest",       "runWizard",      "runWizardClose",
                                "runCalibration", "runCalibrationScreen", "runCalibrationClose"};
        const VTNLaunchModes::Properties initial = VTNLaunchModes::initialProperties(false);
        // Count and order are both pinned: a new or moved property needs this list and the
        // expected map changed with it.
        QCOMPARE(initial.size(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(initial.at(i).first, names.at(i));

        const QString null = QStringLiteral("null");
        // Most properties start as null objects; only the interval, the API environment, the print
        // path and name and the calibration screen start as text. runSafeMode starts as a boolean
        // because no software back-end was chosen before the launch.
        const QMap<QString, QString> expected{
            {"closeTimer", null},        {"closeTimerInterval", "QString:0"},
            {"ignorePrivacy", null},     {"printWindow", null},
            {"printPath", "QString:"},   {"printFileName", "QString:"},
            {"printClose", null},        {"support", null},
            {"fullView", null},          {"inspector", null},
            {"sensorTools", null},       {"apiEnvironment", "QString:0"},
            {"runSafeMode", "bool:false"}, {"runTouchTest", null},
            {"runWizard", null},         {"runWizardClose", null},
            {"runCalibration", null},    {"runCalibrationScreen", "QString:"},
            {"runCalibrationClose", null},
        };
        for (const QString& name : names)
            QCOMPARE(describe(engine.rootContext()->contextProperty(name)), expected.value(name));

        // A null object reads as false in QML.
        QQmlExpression expression(engine.rootContext(), nullptr, QStringLiteral("closeTimer ? 1 : 2"));
        // Null reads as false, so closeTimer picks the second branch and yields 2.
        QCOMPARE(expression.evaluate().toInt(), 2);
    }

    // Each row gives the options and only the properties that differ afterwards; every other
    // property must keep its initial value.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        // Properties that differ from their initial value.
        QTest::addColumn<Properties>("changed");

        const QVariant yes(true);
        // Values set from the command line are text, so the expectations are built as QString, not
        // as C strings or numbers.
        const auto text = [](const char* s) { return QVariant(QString::fromLatin1(s)); };

        QTest::newRow("none") << QStringList{} << Properties{};
        QTest::newRow("close alone") << QStringList{"-close"} << Properties{{"closeTimer", yes}};
        QTest::newRow("close then fullview")
            << QStringList{"-close", "-fullview"} << Properties{{"closeTimer", yes}, {"fullView", yes}};
        // A positive number right after -close is taken as its interval.
        QTest::newRow("close 250") << QStringList{"-close", "250"}
                                   << Properties{{"closeTimer", yes}, {"closeTimerInterval", text("250")}};
        // Zero is not a valid interval: "0" is left unread and the following -support still
        // applies.
        QTest::newRow("close 0 not consumed")
            << QStringList{"-close", "0", "-support"} << Properties{{"closeTimer", yes}, {"support", yes}};
        // "-5" is neither taken as an interval nor known as an option, so it changes nothing.
        QTest::newRow("close -5 not consumed") << QStringList{"-close", "-5"} << Properties{{"closeTimer", yes}};
        QTest::newRow("close word not consumed")
            << QStringList{"-close", "soon", "-inspector"} << Properties{{"closeTimer", yes}, {"inspector", yes}};
        // A later -close without a number puts the interval back to its initial "0".
        QTest::newRow("repeated close resets interval")
            << QStringList{"-close", "250", "-close"} << Properties{{"closeTimer", yes}};
        QTest::newRow("repeated close last wins")
            << QStringList{"-close", "250", "-close", "900"}
            << Properties{{"closeTimer", yes}, {"closeTimerInterval", text("900")}};

        // -print without a path turns nothing on, and the option after it is still read.
        QTest::newRow("print then option") << QStringList{"-print", "-touchtest"} << Properties{{"runTouchTest", yes}};
        QTest::newRow("print last") << QStringList{"-print"} << Properties{};
        QTest::newRow("print path") << QStringList{"-print", "/tmp/shots"}
                                    << Properties{{"printWindow", yes}, {"printPath", text("/tmp/shots")}};
        // After the path every further word is a file name and the last one wins, so "second"
        // replaces "first"; "--close" belongs to -print's list.
        QTest::newRow("print path two names close")
            << QStringList{"-print", "/tmp/shots", "first", "second", "--close"}
            << Properties{{"printWindow", yes},
                          {"printPath", text("/tmp/shots")},
                          {"printFileName", text("second")},
                          {"printClose", yes}};
        // "--close" may come between the path and a name without ending the -print list.
        QTest::newRow("print close between names")
            << QStringList{"-print", "/tmp/shots", "--close", "one", "-sensortools"}
            << Properties{{"printWindow", yes},
                          {"printPath", text("/tmp/shots")},
                          {"printFileName", text("one")},
                          {"printClose", yes},
                          {"sensorTools", yes}};
        // An option with a single dash ends the -print list, so "name" after -wizard is ignored.
        QTest::newRow("print sub-list ends at option")
            << QStringList{"-print", "/tmp/shots", "-wizard", "name"}
            << Properties{{"printWindow", yes}, {"printPath", text("/tmp/shots")}, {"runWizard", yes}};

        // The screen number is stored as an int, unlike the text values of the other options.
        QTest::newRow("calibration screen close wizard")
            << QStringList{"-calibration", "--screen", "2", "--close", "-wizard"}
            << Properties{{"runCalibration", yes},
                          {"runCalibrationScreen", 2},
                          {"runCalibrationClose", yes},
                          {"runWizard", yes}};
        // --screen followed by an option leaves the screen at its initial empty text.
        QTest::newRow("calibration screen then option")
            << QStringList{"-calibration", "--screen", "-fullview"}
            << Properties{{"runCalibration", yes}, {"fullView", yes}};
        // A word that is not a number still sets the screen, to int 0, which differs from the
        // initial empty text.
        QTest::newRow("calibration screen not a number")
            << QStringList{"-calibration", "--screen", "left"}
            << Properties{{"runCalibration", yes}, {"runCalibrationScreen", 0}};
        QTest::newRow("calibration screen last")
            << QStringList{"-calibration", "--screen"} << Properties{{"runCalibration", yes}};
        QTest::newRow("calibration close then screen")
            << QStringList{"-calibration", "--close", "--screen", "1"}
            << Properties{{"runCalibration", yes}, {"runCalibrationClose", yes}, {"runCalibrationScreen", 1}};
        // A word that is not a known sub-option ends the calibration list, so the later "--close"
        // no longer belongs to it and is ignored.
        QTest::newRow("calibration sub-list ends at other text")
            << QStringList{"-calibration", "extra", "--close"} << Properties{{"runCalibration", yes}};

        // -api as the last word sets nothing, yet -api followed by an option (next rows) sets
        // "5000".
        QTest::newRow("api last") << QStringList{"-api"} << Properties{};
        QTest::newRow("api PUBLIC") << QStringList{"-api", "PUBLIC"} << Properties{{"apiEnvironment", text("5000")}};
        QTest::newRow("api TEST") << QStringList{"-api", "TEST"} << Properties{{"apiEnvironment", text("1")}};
        QTest::newRow("api LOCAL") << QStringList{"-api", "LOCAL"} << Properties{{"apiEnvironment", text("2")}};
        QTest::newRow("api then support")
            << QStringList{"-api", "-support"} << Properties{{"apiEnvironment", text("5000")}, {"support", yes}};
        // Names are matched case-sensitively; an unknown name falls back to the same "5000" as
        // PUBLIC.
        QTest::newRow("api is case-sensitive") << QStringList{"-api", "test"}
                                               << Properties{{"apiEnvironment", text("5000")}};
        QTest::newRow("api repeated last wins")
            << QStringList{"-api", "TEST", "-api", "LOCAL"} << Properties{{"apiEnvironment", text("2")}};

        QTest::newRow("wizard close") << QStringList{"-wizard", "--close"}
                                      << Properties{{"runWizard", yes}, {"runWizardClose", yes}};
        QTest::newRow("wizard then option")
            << QStringList{"-wizard", "-touchtest"} << Properties{{"runWizard", yes}, {"runTouchTest", yes}};

        QTest::newRow("switches")
            << QStringList{"-fullview", "-ignoreprivacy", "-inspector", "-sensortools", "-support", "-touchtest"}
            << Properties{{"fullView", yes},    {"ignorePrivacy", yes}, {"inspector", yes},
                          {"sensorTools", yes}, {"support", yes},       {"runTouchTest", yes}};
        QTest::newRow("repeated switch") << QStringList{"-support", "-support"} << Properties{{"support", yes}};
        // -simulate is skipped together with its value, and options with other case, a double dash
        // or no dash are not matched.
        QTest::newRow("unknown and simulate skipped")
            << QStringList{"-simulate", "2,32", "-Support", "--support", "support", "-inspector"}
            << Properties{{"inspector", yes}};
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(Properties, changed);

        QQmlEngine engine;
        QTemporaryDir empty;
        launch(&engine, args, empty.path());

        // Every declared property is checked, not only the changed ones, so an option that sets
        // too much also fails.
        for (const VTNLaunchModes::Property& initial : VTNLaunchModes::initialProperties(false)) {
            const QVariant expected = changed.value(initial.first, initial.second);
            const QVariant actual = engine.rootContext()->contextProperty(initial.first);
            if (describe(actual) != describe(expected)) {
                QFAIL(qPrintable(QStringLiteral("%1 is %2, expected %3")
                                     .arg(initial.first, describe(actual), describe(expected))));
            }
        }
        // The first loop walks only declared names; this catches a changed key that is never
        // declared, such as a misspelt name in a table.
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            QVERIFY2(engine.rootContext()->contextProperty(it.key()).isValid(), qPrintable(it.key()));

        // The pure reading agrees with what was published.
        const VTNLaunchModes::Parsed parsed = VTNLaunchModes::parse(withProgram(args));
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            QCOMPARE(describe(parsed.value(it.key())), describe(it.value()));
    }

    void actions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVector<int>>("actions");

        using A = VTNLaunchModes::Action;
        QTest::newRow("none") << QStringList{"-support"} << QVector<int>{};
        // Actions come out in command-line order, not in a fixed order of their own.
        QTest::newRow("in order") << QStringList{"-resettuio", "-software", "-resetpin", "-scaling", "-resetsettings"}
                                  << QVector<int>{int(A::ResetTuio), int(A::SoftwareRenderer), int(A::ResetPin),
                                                  int(A::HighDpiScaling), int(A::ResetSettings)};
        // The -print and -calibration lists, "/tmp", "x" and "--screen", do not swallow the
        // options that follow them.
        QTest::newRow("after sub-lists")
            << QStringList{"-print", "/tmp", "x", "-software", "-calibration", "--screen", "-resetpin"}
            << QVector<int>{int(A::SoftwareRenderer), int(A::ResetPin)};
        // Action options are case-sensitive like the others, so neither is found.
        QTest::newRow("case-sensitive") << QStringList{"-Software", "-RESETPIN"} << QVector<int>{};
    }

    void actions()
    {
        QFETCH(QStringList, args);
        QFETCH(QVector<int>, actions);

        QVector<int> found;
        // Actions are compared as ints because the data column holds QVector<int>.
        for (VTNLaunchModes::Action action : VTNLaunchModes::parse(withProgram(args)).actions)
            found.append(int(action));
        QCOMPARE(found, actions);
    }

    // Checks the early scan that looks for -scaling in the raw argc and argv.
    void highDpiPreScan_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("wanted");

        QTest::newRow("absent") << QStringList{"-support"} << false;
        QTest::newRow("alone") << QStringList{"-scaling"} << true;
        // Options that take sub-lists do not hide -scaling from the early scan.
        QTest::newRow("after print") << QStringList{"-print", "-scaling"} << true;
        QTest::newRow("after close") << QStringList{"-close", "-scaling"} << true;
        QTest::newRow("wrong case") << QStringList{"-Scaling"} << false;
    }

    void highDpiPreScan()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, wanted);

        // Keeps the encoded bytes alive: argv below points into these arrays and must not outlive
        // them.
        QList<QByteArray> storage;
        for (const QString& arg : withProgram(args))
            storage.append(arg.toLocal8Bit());
        QVector<char*> argv;
        for (QByteArray& arg : storage)
            argv.append(arg.data());
        // The list includes the program path as argv[0], as a real argc and argv do.
        QCOMPARE(VTNLaunchModes::wantsHighDpiScaling(argv.size(), argv.data()), wanted);
    }

    void scalingSetsAttribute()
    {
        QQmlEngine engine;
        QTemporaryDir empty;
        // The application object already exists, so Qt warns when this attribute is set now; the
        // warning is expected only while the attribute is unset, since it is process-wide and
        // stays set for later runs.
        if (!QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("must be set before")));
        launch(&engine, {"-scaling"}, empty.path());
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
    }

    // Checks that runSafeMode and the style follow the back-end chosen before the launch, not the
    // -software option.
    void softwareRenderer_data()
    {
        QTest::addColumn<QString>("backendBefore");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("runSafeMode");
        QTest::addColumn<QString>("backendAfter");

        QTest::newRow("default") << QString() << QStringList{} << false << QString();
        // The property reflects the back-end chosen before the options.
        QTest::newRow("software option") << QString() << QStringList{"-software"} << false << "software";
        // Only a software back-end set before the launch makes runSafeMode true.
        QTest::newRow("software already chosen") << "software" << QStringList{} << true << "software";
    }

    void softwareRenderer()
    {
        QFETCH(QString, backendBefore);
        QFETCH(QStringList, args);
        QFETCH(bool, runSafeMode);
        QFETCH(QString, backendAfter);

        // Process-wide state: cleanup sets it back after each row.
        QQuickWindow::setSceneGraphBackend(backendBefore);
        QQmlEngine engine;
        QTemporaryDir empty;
        launch(&engine, args, empty.path());

        QCOMPARE(describe(engine.rootContext()->contextProperty("runSafeMode")),
                 describe(QVariant(runSafeMode)));
        QCOMPARE(QQuickWindow::sceneGraphBackend(), backendAfter);
        // The -software option also switches the Quick Controls style to Default.
        if (args.contains(QStringLiteral("-software")))
            QCOMPARE(QQuickStyle::name(), QStringLiteral("Default"));
        // Software rendering, however chosen, draws in the plain style:
        // the Material style's shadow effects would leave buttons faceless.
        QCOMPARE(VTNApplication::styleFor(QQuickWindow::sceneGraphBackend()),
                 QString(backendAfter == QLatin1String("software") ? "Default" : "Material"));
    }

    // Each row lists keys to check after the launch; keys not listed are not checked.
    void settingsResets_data()
    {
        QTest::addColumn<QStringList>("args");
        // Key → value after the run; an invalid QVariant means removed.
        QTest::addColumn<QVariantMap>("after");

        const QVariant removed;
        QTest::newRow("nothing") << QStringList{"-support"}
                                 << QVariantMap{{"window/pin", "1234"},   {"window/width", 800},
                                                {"tuio/port", 3333},      {"sendData", "true"},
                                                {"firstUse", "false"}};
        // -resetpin removes only the PIN and leaves every other key alone.
        QTest::newRow("resetpin") << QStringList{"-resetpin"}
                                  << QVariantMap{{"window/pin", removed}, {"window/width", 800},
                                                 {"tuio/port", 3333},     {"sendData", "true"},
                                                 {"firstUse", "false"}};
        // -resetsettings removes the window group and sets the data-sharing answer and firstUse
        // back, but keeps the TUIO settings.
        QTest::newRow("resetsettings") << QStringList{"-resetsettings"}
                                       << QVariantMap{{"window/pin", removed}, {"window/width", removed},
                                                      {"tuio/port", 3333},     {"sendData", "false"},
                                                      {"firstUse", "true"}};
        // -resettuio removes the whole tuio group, the enabled key too.
        QTest::newRow("resettuio") << QStringList{"-resettuio"}
                                   << QVariantMap{{"window/pin", "1234"},   {"window/width", 800},
                                                  {"tuio/port", removed},   {"tuio/enabled", removed},
                                                  {"sendData", "true"},     {"firstUse", "false"}};
        // The resets are found among other options and their sub-lists, and all three combine.
        QTest::newRow("all, among other options")
            << QStringList{"-close", "-resetpin", "-print", "/tmp", "-resettuio", "-wizard", "-resetsettings"}
            << QVariantMap{{"window/pin", removed}, {"window/width", removed}, {"tuio/port", removed},
                           {"sendData", "false"},   {"firstUse", "true"}};
    }

    void settingsResets()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariantMap, after);

        {
            // Written in its own scope so the store is synced to disk before the launch reads it.
            QSettings settings = store();
            settings.setValue("window/pin", "1234");
            settings.setValue("window/width", 800);
            settings.setValue("tuio/port", 3333);
            settings.setValue("tuio/enabled", true);
            settings.setValue("sendData", "true");
            settings.setValue("firstUse", "false");
        }

        int reconciled = 0;
        QQmlEngine engine;
        QTemporaryDir empty;
        // -ignoreprivacy keeps the privacy date out of this test.
        launch(&engine, args + QStringList{"-ignoreprivacy"}, empty.path(), [&reconciled] {
            // The server is reconciled while its configuration is still stored.
            QCOMPARE(store().value("tuio/port").toInt(), 3333);
            ++reconciled;
        });

        // The callback runs once per -resettuio and never without it; each row has at most one.
        QCOMPARE(reconciled, args.count(QStringLiteral("-resettuio")));
        QSettings settings = store();
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            // An invalid expected value means the key must be gone, not merely empty.
            if (!it.value().isValid())
                QVERIFY2(!settings.contains(it.key()), qPrintable(it.key()));
            else
                QCOMPARE(settings.value(it.key()).toString(), it.value().toString());
        }
        // The whole tuio group must be gone, not only the listed keys.
        if (args.contains(QStringLiteral("-resettuio")))
            QVERIFY(!settings.childGroups().contains(QStringLiteral("tuio")));
        if (args.contains(QStringLiteral("-resetsettings")))
            QVERIFY(!settings.childGroups().contains(QStringLiteral("window")));
    }

    // firstUse is stored as "false" before each run; "changed" means the launch asked again by
    // setting it to "true".
    void privacyDate_data()
    {
        QTest::addColumn<bool>("toolPresent");
        QTest::addColumn<QString>("storedDate"); // "tool": the tool's own date; null: none stored
        QTest::addColumn<bool>("ignorePrivacy");
        QTest::addColumn<bool>("changed");

        QTest::newRow("no tool, no date") << false << QString() << false << false;
        // With no tool the date read is empty, and a stored date differs from it, so the question
        // comes back.
        QTest::newRow("no tool, a date") << false << "Mon Jan 1 10:00:00 2024" << false << true;
        QTest::newRow("tool, no date") << true << QString() << false << true;
        // The stored date equals the tool's own, so nothing is asked.
        QTest::newRow("tool, same date") << true << "tool" << false << false;
        QTest::newRow("tool, other date") << true << "Mon Jan 1 10:00:00 2024" << false << true;
        // -ignoreprivacy skips the check, whatever the tool and the stored date.
        QTest::newRow("tool, no date, ignored") << true << QString() << true << false;
        QTest::newRow("tool, other date, ignored") << true << "Mon Jan 1 10:00:00 2024" << true << false;
    }

    void privacyDate()
    {
        QFETCH(bool, toolPresent);
        QFETCH(QString, storedDate);
        QFETCH(bool, ignorePrivacy);
        QFETCH(bool, changed);

        QTemporaryDir install;
        QVERIFY(install.isValid());
        if (toolPresent)
            createTool(install.path(), QDateTime(QDate(2024, 3, 5), QTime(14, 30, 7)));
        const QString toolDate = VTNLaunchModes::privacyDate(install.path());
        QCOMPARE(toolDate.isEmpty(), !toolPresent);
        if (toolPresent)
            QCOMPARE(toolDate, QDateTime(QDate(2024, 3, 5), QTime(14, 30, 7)).toString(Qt::TextDate));

        {
            // Written in its own scope so the store is synced before the launch reads it.
            QSettings settings = store();
            settings.setValue("firstUse", "false");
            if (storedDate == QLatin1String("tool"))
                settings.setValue("privacyDate", toolDate);
            else if (!storedDate.isNull())
                settings.setValue("privacyDate", storedDate);
        }

        QQmlEngine engine;
        launch(&engine, ignorePrivacy ? QStringList{"-ignoreprivacy"} : QStringList{}, install.path());

        QSettings settings = store();
        QCOMPARE(settings.value("firstUse").toString(), changed ? QStringLiteral("true") : QStringLiteral("false"));
        if (changed) {
            // When the question comes back, the tool's date (empty without a tool) replaces the
            // stored one.
            QCOMPARE(settings.value("privacyDate").toString(), toolDate);
        } else if (storedDate.isNull()) {
            // An unchanged run with nothing stored must not write a date.
            QVERIFY(!settings.contains("privacyDate"));
        }
    }

    // An update of the installation touches the maintenance tool, and the
    // question about data sharing comes back.
    void newToolDateAsksAgain()
    {
        QTemporaryDir install;
        QVERIFY(install.isValid());
        const QDateTime installed(QDate(2024, 3, 5), QTime(14, 30, 7));
        createTool(install.path(), installed);

        QQmlEngine engine;
        // The first run stores the tool's date and asks.
        launch(&engine, {}, install.path());
        QCOMPARE(store().value("firstUse").toString(), QStringLiteral("true"));
        // The temporary store is destroyed at the end of this statement, which syncs "false"
        // before the next launch.
        store().setValue("firstUse", "false"); // the user answered

        // Same tool date: the question is not asked again, and the engine can be reused for the
        // next launch.
        launch(&engine, {}, install.path());
        QCOMPARE(store().value("firstUse").toString(), QStringLiteral("false"));

        // One second later is enough: the TextDate text differs, so the new date is stored and the
        // question comes back.
        createTool(install.path(), installed.addSecs(1));
        launch(&engine, {}, install.path());
        QCOMPARE(store().value("firstUse").toString(), QStringLiteral("true"));
        QCOMPARE(store().value("privacyDate").toString(), installed.addSecs(1).toString(Qt::TextDate));
    }

    void maintenanceToolInExecutableDirectory()
    {
        // Without an install directory the executable's own is used; there is
        // no maintenance tool next to the test, so nothing is stored.
        QVERIFY(!QFile::exists(QDir(QCoreApplication::applicationDirPath())
                                   .filePath(VTNLaunchModes::maintenanceToolName())));
        QQmlEngine engine;
        // Built without an Environment, so the tool is looked for beside the executable.
        VTNLaunchModes modes(withProgram({}), &engine);
        // With no tool beside the executable, the launch writes neither key.
        QVERIFY(!store().contains("privacyDate"));
        QVERIFY(!store().contains("firstUse"));
    }
};

// Creates the non-GUI application object before the tests run, which is why the scaling attribute
// warns in scalingSetsAttribute.
QTEST_GUILESS_MAIN(TestLaunchModes)
#include "tst_launchmodes.moc"
