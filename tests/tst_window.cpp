// The program itself, started as a user would: the main window on
// simulated controllers, snapshots, a bad command line and the single
// instance.

#include "vtnsingleinstance.h"

#include <QImage>
#include <QScreen>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program (VTN_APP_BINARY) as a separate process and checks its exit codes, its
// error output and the PNG snapshots it writes into `shots`.
class TestWindow : public QObject
{
    Q_OBJECT

private:
    // Folder for the snapshots; QTemporaryDir removes it with the test object.
    QTemporaryDir shots;

    // Copies the test's own environment and adds VTN_PRINT_DELAY_MS, "300" unless a caller passes
    // another value, as printAtOnce does with "0".
    static QProcessEnvironment environment(const QString& printDelay = QStringLiteral("300"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VTN_PRINT_DELAY_MS"), printDelay);
        return env;
    }

    // Returns -1 when the program is still running after 60 s (it is then killed) or ends
    // abnormally, and its exit code otherwise. Error output is read only when `errors` is given.
    static int runProgram(const QStringList& arguments, QString* errors = nullptr,
                          const QProcessEnvironment& env = environment())
    {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VTN_APP_BINARY), arguments);
        if (!program.waitForFinished(60000)) {
            program.kill();
            return -1;
        }
        if (errors)
            *errors = QString::fromLocal8Bit(program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // Appends the print options so the program saves `<name>.png` into `shots` and closes. A
    // non-zero exit gives a null image, which the callers' checks then catch.
    QImage snapshot(const QStringList& arguments, const QString& name)
    {
        const int code = runProgram(arguments + QStringList{"-print", shots.path(), name, "--close"});
        if (code != 0)
            return QImage();
        return QImage(shots.filePath(name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(shots.isValid());
        // The program's settings are expected under these names; secondInstance relies on its
        // QSettings reaching the store the program changes.
        QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
        QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
    }

    void maximisedWindowListsControllers()
    {
        const QImage two = snapshot({"-simulate", "2,32"}, QStringLiteral("two"));
        QVERIFY(!two.isNull());
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        // A maximised window fills the available screen area. The picture is in device pixels, for
        // example 1920×1040 at ratio 2 gives 3840×2080.
        QCOMPARE(two.size(), screen * QGuiApplication::primaryScreen()->devicePixelRatio());

        // With one controller the list is hidden and the product information
        // starts at the left edge.
        const QImage one = snapshot({"-simulate", "2"}, QStringLiteral("one"));
        QVERIFY(!one.isNull());
        // At x = 120 on the middle row, the two-controller picture shows the list while the
        // one-controller picture shows product information, so the colours must differ.
        const QPoint inList(120, two.height() / 2);
        QVERIFY(two.pixelColor(inList) != one.pixelColor(inList));
    }

    // Without a delay the picture is taken once the window has been drawn.
    void printAtOnce_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("graphics") << QStringList();
        QTest::newRow("-software") << QStringList{"-software"};
    }

    void printAtOnce()
    {
        QFETCH(QStringList, options);
        // The row's options name the file: "at-once" for the first row and "at-once-software" for
        // the second, so the rows do not overwrite each other.
        const QString name = QStringLiteral("at-once") + options.join(QString());
        QCOMPARE(runProgram(options + QStringList{"-simulate", "2", "-print", shots.path(), name, "--close"}, nullptr,
                            environment(QStringLiteral("0"))),
                 0);
        const QImage shot(shots.filePath(name + QStringLiteral(".png")));
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.size(), QGuiApplication::primaryScreen()->availableGeometry().size()
                                  * QGuiApplication::primaryScreen()->devicePixelRatio());
    }

    // --close ends the program even when the picture cannot be saved.
    void printIntoMissingFolder()
    {
        QString errors;
        // The folder does not exist, yet the program still exits with 0 and reports the problem on
        // its error output.
        QCOMPARE(runProgram({"-simulate", "2", "-print", shots.filePath("missing"), "x", "--close"}, &errors), 0);
        QVERIFY2(errors.contains(QLatin1String("does not exist")), qPrintable(errors));
    }

    void noControllers()
    {
        const QImage none = snapshot({}, QStringLiteral("none"));
        QVERIFY(!none.isNull());
        // "No Touch Controller Detected" is written across the middle.
        const int y = none.height() / 2;
        // The corner pixel stands for the background. Any other colour in the middle half of the
        // middle row counts as the text.
        QColor background = none.pixelColor(5, 5);
        bool text = false;
        for (int x = none.width() / 4; x < 3 * none.width() / 4 && !text; ++x)
            text = none.pixelColor(x, y) != background;
        QVERIFY(text);
    }

    void badSimulationList()
    {
        QString errors;
        // A rejected -simulate list ends the program with exit code 2 and an error naming the
        // option.
        QCOMPARE(runProgram({"-simulate", "3,2"}, &errors), 2);
        QVERIFY2(errors.contains(QLatin1String("-simulate")), qPrintable(errors));
    }

    void secondInstance()
    {
        QSettings settings;
        // A PIN is stored first so the second start has something to reset; sync writes it before
        // the other process reads it.
        settings.setValue(QStringLiteral("window/pin"), QStringLiteral("1234"));
        settings.sync();

        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(QStringLiteral(VTN_APP_BINARY), {"-simulate", "2", "-close", "60000"});
        QVERIFY(first.waitForStarted());
        VTNSingleInstance probe;
        // Waits up to 20 s for the first instance's lock file, so the later starts really meet a
        // running instance.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(probe.lockFilePath()), 20000);

        // A second start still applies its resets, then leaves.
        QCOMPARE(runProgram({"-resetpin"}), 0);
        // sync re-reads the store, so the change made by the other process becomes visible here.
        settings.sync();
        QVERIFY(!settings.contains(QStringLiteral("window/pin")));
        // -software lets a second instance through.
        const QImage soft = snapshot({"-software", "-simulate", "2"}, QStringLiteral("software"));
        QVERIFY(!soft.isNull());

        // The first instance is ended explicitly and must finish within 20 s so it does not
        // outlive the test.
        first.terminate();
        QVERIFY(first.waitForFinished(20000));
    }
};

// A full GUI application is needed because the checks read the primary screen's geometry and pixel
// ratio.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
