// The main window's controller: starting the manager on the next turn of
// the event loop, touch stand-by of controllers, and window snapshots.

#include "vtndccontroller.h"
#include "vtndevicemanager.h"
#include "vtngaincontroller.h"
#include "vtnsettingscontroller.h"
#include "vtnmanualclock.h"
#include "vtnsimbus.h"

#include <QImage>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// HOME is set before any QSettings object is made. On Unix-like platforms the stored stand-by
// choice and the default snapshot directory then both live inside the temporary directory and go
// away with it.
class TestDcController : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    // One window is created and exposed once for the whole run, and every printWindow row grabs it
    // in the same state.
    std::unique_ptr<QQuickWindow> window;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
        QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
        window = std::make_unique<QQuickWindow>();
        // printWindow reads this fill colour back at pixel (10, 10), so the two must change
        // together.
        window->setColor(QColor(0x4d, 0x4d, 0x4d));
        window->resize(320, 200);
        window->show();
        // The snapshot rows compare rendered pixels, so the window has to be on screen before any
        // of them run.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Each test starts with no stored stand-by choice. Only standby() writes one, and it does so
    // explicitly per row.
    void init() { QSettings().remove(QStringLiteral("window/standby")); }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withDevice");
        QTest::addColumn<QString>("pattern");
        // An empty name is matched only by its shape: a four-digit year, month and day joined by
        // hyphens, then three two-digit fields joined by underscores.
        QTest::newRow("empty is the date") << "" << false << "^\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d$";
        QTest::newRow("serial and product") << "%PRODUCT%-%SERIAL%" << true << "^Orva Kesto-0220[0-9A-F]{8}$";
        // With no device, both placeholders expand to nothing, so "x%SERIAL%y%PRODUCT%" becomes
        // "xy".
        QTest::newRow("no device") << "x%SERIAL%y%PRODUCT%" << false << "^xy$";
        QTest::newRow("plain") << "shot" << true << "^shot$";
    }

    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, withDevice);
        QFETCH(QString, pattern);
        VTNManualClock clock;
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)}, &clock);
        // Starting the manager by hand fills devices() before expansion. The rows with a device
        // take its first and only simulated controller.
        VTNDeviceManager manager(false, bus);
        manager.start();
        const VTNDevice* device = withDevice ? manager.devices().value(0) : nullptr;
        const QString expanded = VTNDcController::expandFileName(name, device);
        // The expanded text is the failure message, so a mismatch shows what was actually
        // produced.
        QVERIFY2(QRegularExpression(pattern).match(expanded).hasMatch(), qPrintable(expanded));
    }

    void printWindow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("saved");
        QTest::newRow("directory and name") << "dir" << "shot" << true;
        QTest::newRow("home directory, dated name") << "" << "" << true;
        QTest::newRow("missing directory") << "missing" << "shot" << false;
    }

    void printWindow()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, saved);
        // "dir" exists for the first row. "missing" is never made, so the third row also checks
        // that printWindow does not create a directory.
        QDir(home.path()).mkpath(QStringLiteral("dir"));
        // An empty path is passed on as a null QString, and the row then expects the file in the
        // home directory.
        const QString directory = path.isEmpty() ? QString() : home.filePath(path);
        VTNDcController controller;
        controller.setWindow(window.get());
        QSignalSpy printed(&controller, &VTNDcController::print);

        controller.printWindow(directory, name);

        // The print signal is the only report of success: one emission carrying the file name when
        // saved, and none on failure.
        QCOMPARE(printed.size(), saved ? 1 : 0);
        if (!saved) {
            QVERIFY(!QFileInfo::exists(home.filePath(path)));
            return;
        }
        const QString file = printed.first().first().toString();
        QVERIFY(file.endsWith(QLatin1String(".png")));
        // Both sides are made absolute, so the home-directory row and the named-directory row
        // share one check.
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(path.isEmpty() ? home.path() : directory).absoluteFilePath());
        const QImage image(file);
        // The image is compared in device pixels: a 320 by 200 window at ratio 2 must give 640 by
        // 400.
        QCOMPARE(image.size(), window->size() * window->devicePixelRatio());
        QCOMPARE(image.pixelColor(10, 10), QColor(0x4d, 0x4d, 0x4d));
    }

    void graphicsCheck()
    {
        VTNDcController controller;
        int restarts = 0;
        // The restart hook is replaced by a counter, so a restart request is observed without
        // relaunching anything.
        controller.setSoftwareRestart([&restarts] { ++restarts; });

        // This display's context is recent enough: nothing happens.
        QOpenGLContext context;
        QVERIFY(context.create());
        QVERIFY(context.format().majorVersion() >= 2);
        // The method is reached by name through invokeMethod, so it must stay invokable with a
        // QOpenGLContext* argument, or these calls silently do nothing.
        QMetaObject::invokeMethod(&controller, "checkOpenglContext", Q_ARG(QOpenGLContext*, &context));
        QCOMPARE(restarts, 0);

        // Without a usable context the program starts again in software rendering.
        QMetaObject::invokeMethod(&controller, "checkOpenglContext", Q_ARG(QOpenGLContext*, nullptr));
        // A null context counts as unusable and triggers exactly one restart.
        QCOMPARE(restarts, 1);
    }

    void managerStartsOnNextTurn()
    {
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)});
        VTNDeviceManager manager(true, bus);
        VTNDcController controller;
        controller.setManager(&manager);
        // Right after setManager the manager is not yet started. QTRY_VERIFY spins the event loop
        // until the start that was queued for the next turn has run.
        QVERIFY(!manager.isStarted());
        QTRY_VERIFY(manager.isStarted());
        QCOMPARE(manager.devices().size(), 1);
    }

    void standby_data()
    {
        QTest::addColumn<bool>("standby");
        QTest::addColumn<QByteArray>("whileRunning");
        // "2" is the soft-disabled touch mode (see touchMode in tst_devicecontroller), set while
        // running only when stand-by is on. "1" is touch enabled.
        QTest::newRow("stand-by on") << true << QByteArray("2");
        QTest::newRow("stand-by off") << false << QByteArray("1");
    }

    void standby()
    {
        QFETCH(bool, standby);
        QFETCH(QByteArray, whileRunning);
        QSettings().setValue(QStringLiteral("window/standby"), standby);
        VTNManualClock clock;
        const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{config}, &clock);
        VTNDeviceManager manager(true, bus);
        VTNDcController controller;
        controller.setManager(&manager);
        QTRY_VERIFY(manager.isStarted());
        auto simulated = bus->controller(config.serialNumber);

        QCOMPARE(simulated->value("tcenable"), whileRunning);
        QVERIFY(!controller.hasDevicesTouchOff());
        // closing() gives the touches back, so the device reads "1" again in both rows.
        controller.closing();
        QCOMPARE(simulated->value("tcenable"), QByteArray("1"));

        simulated->setValue("tcenable", "0");
        // The device's own change reaches the controller only once events are processed, and only
        // then does hasDevicesTouchOff see it.
        QCoreApplication::processEvents(); // later, as a user's change would come
        QVERIFY(controller.hasDevicesTouchOff());
        controller.closing(); // a hard disable is the user's choice
        QCOMPARE(simulated->value("tcenable"), QByteArray("0"));
    }

    // Parking a controller in stand-by, and giving its touches back, is no
    // change to store: its flash never keeps the stand-by of a session
    // without changes. A real change is still saved.
    void standbyIsNotSaved()
    {
        VTNManualClock clock;
        const VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(2);
        auto bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{config}, &clock);
        VTNDeviceManager manager(true, bus);
        // The window's settings controller follows the controller before it
        // is parked.
        VTNSettingsController settings;
        // This connection is made before setManager, so the settings controller is already bound
        // when the device appears and before the controller parks it at "2".
        connect(&manager, &VTNDeviceManager::deviceInserted, &settings, &VTNDeviceController::setDevice);
        VTNDcController controller;
        controller.setManager(&manager);
        QTRY_VERIFY(manager.isStarted());
        auto simulated = bus->controller(config.serialNumber);
        QCOMPARE(settings.device(), manager.devices().value(0));
        QCOMPARE(simulated->value("tcenable"), QByteArray("2"));

        QVERIFY(settings.isArmed());
        QVERIFY(!settings.isSavePending());
        // A minute passes with no change, and still no save is sent: parking alone must never
        // write the stand-by to flash.
        clock.advance(60000);
        QCOMPARE(simulated->commandNames().count("ssave"), 0);

        // A change made while parked is saved, but not the stand-by: the
        // touches are given back for the save and parked again.
        VTNGainController gain;
        gain.setDevice(settings.device());
        gain.setValue(2);
        QVERIFY(settings.isSavePending());
        // After kSaveDelay the pending change is saved once.
        clock.advance(VTNSettingsController::kSaveDelay);
        QCOMPARE(simulated->commandNames().count("ssave"), 1);
        clock.advance(VTNSimController::kFlashWriteMs); // the flash write ends
        QCOMPARE(simulated->flashValue("gain"), QByteArray("2"));
        // The flash keeps "1" because the touches were given back before the save. The live value
        // is "2" again because the controller was parked once more afterwards.
        QCOMPARE(simulated->flashValue("tcenable"), QByteArray("1"));
        QCOMPARE(simulated->value("tcenable"), QByteArray("2"));

        controller.closing();
        clock.advance(60000);
        // Closing unparks the live value without a new save, so the flash still holds "1".
        QCOMPARE(simulated->value("tcenable"), QByteArray("1"));
        QCOMPARE(simulated->commandNames().count("ssave"), 1);
        QCOMPARE(simulated->flashValue("tcenable"), QByteArray("1"));
    }
};

QTEST_MAIN(TestDcController)
#include "tst_dccontroller.moc"
