// The main document in this process, on simulated controllers: the device
// list, the settings page, keyboard shortcuts that change controller values,
// the access PIN at start, the privacy question and the close sequence.

#include "vtnapplication.h"
#include "vtncolsrowscells.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicedfu.h"
#include "vtndevicemanager.h"
#include "vtnfirmwarecontroller.h"
#include "vtnfirmwarewriter.h"
#include "vtnlaunchmodes.h"
#include "vtnmanualclock.h"
#include "vtnnoiseanalyzer.h"
#include "vtnpaintfborender.h"
#include "vtnqmltypes.h"
#include "vtnupdatercontroller.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimdfuloader.h"
#include "vtnsimsensortest.h"
#include "vtnsimusbbackend.h"
#include "vtnproducts.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTouchDevice>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// standbySwitch and labelEditingEnds call it a second time just to read the serial number of a
// controller built from it, so they count on equal arguments giving the same serial.
VTNSimControllerConfig product(int productId, int ordinal = 0)
{
    return VTNSimControllerConfig::forProduct(productId, ordinal);
}

} // namespace

// Each test slot opens one window with open() and cleanup() tears it down, so the bus, manager,
// engine and window fields hold only the current test's objects.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the QSettings files for the whole run, through the path set in initTestCase.
    QTemporaryDir settingsDir;
    // The simulated controllers' time moves only when a test advances it, for example the restart
    // delay, the flash writes or the wizard steps.
    VTNManualClock clock;
    // Shared with the device manager, which gets the same pointer in open().
    std::shared_ptr<VTNSimBus> bus;
    std::unique_ptr<VTNDeviceManager> manager;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // The engine's first root object; closeWindow sets it back to null so that find() then returns
    // null.
    QQuickWindow* window = nullptr;
    // The simulated sensors' broken lines (their sensor tests), set before open().
    std::optional<VTNSimSensorTest::BrokenLines> brokenSensor;

    // Opens the main window on `configs` with the launch options `options`.
    bool open(const QList<VTNSimControllerConfig>& configs, const QStringList& options = {"-ignoreprivacy"})
    {
        // The bus comes before the manager, so that broken lines installed on it are already there
        // when the manager first reads the controllers.
        bus = std::make_shared<VTNSimBus>(configs, &clock);
        // installOnBus answers an error text, and an empty text means success; any other text
        // makes open() fail.
        if (brokenSensor && !VTNSimSensorTest::installOnBus(*bus, *brokenSensor).isEmpty())
            return false;
        manager = std::make_unique<VTNDeviceManager>(true, bus);
        engine = std::make_unique<QQmlApplicationEngine>();
        // The argument list starts with a program name, followed by the options; by default
        // "-ignoreprivacy" keeps the privacy question from covering the window in tests that are
        // not about it.
        VTNLaunchModes launchModes(QStringList{QStringLiteral("tst_mainwindow")} + options, engine.get());
        // Published before load(), so the QML finds the manager in its context when it is created.
        VTNApplication::publish(engine->rootContext(), manager.get());
        // Both delays are set to zero before load(), so the QML reads them as it starts.
        engine->rootContext()->setContextProperty(QStringLiteral("savingNoticeDelay"), QVariant(0));
        engine->rootContext()->setContextProperty(QStringLiteral("sensorTestDelay"), QVariant(0));
        engine->load(QUrl(QStringLiteral("qrc:/Main")));
        // value(0) gives null when loading made no root object, and the cast gives null for any
        // other type; both make open() fail.
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
        if (!window)
            return false;
        window->requestActivate();
        // Key clicks go to the active window, so each later shortcut needs this wait to pass.
        if (!QTest::qWaitForWindowActive(window))
            return false;
        // The window starts the manager on its first turn of the event loop.
        if (!QTest::qWaitFor([this, &configs] { return manager->devices().size() == configs.size(); }, 10000))
            return false;
        // Passing only when the settings page of the selected controller has loaded keeps each
        // test from reading properties of a page still coming in.
        return QTest::qWaitFor([this] { return configs_loaded(); }, 10000);
    }

    bool configs_loaded() const
    {
        QObject* panel = find("settingsPanel");
        // False while the manager has no device, even if a panel from before is still marked
        // loaded.
        return !manager->devices().isEmpty() && panel && panel->property("loaded").toBool();
    }

    void closeWindow()
    {
        // The engine goes first, so the QML objects that got the manager through publish() are
        // gone before the manager is, and the manager goes before the bus it shares.
        engine.reset();
        window = nullptr;
        manager.reset();
        bus.reset();
    }

    // Searches the object tree and the item tree: items made by repeaters
    // and views have their view as parent item only.
    static QObject* findIn(QObject* object, const QString& name)
    {
        if (!object)
            return nullptr;
        if (object->objectName() == name)
            return object;
        // Depth first through the QObject children; the first match found is returned.
        for (QObject* child : object->children()) {
            if (QObject* found = findIn(child, name))
                return found;
        }
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems()) {
                // An item whose QObject parent is this item was already reached through children()
                // above, so only items parented elsewhere, such as delegates, are searched here.
                if (child->parent() == item)
                    continue; // searched above
                if (QObject* found = findIn(child, name))
                    return found;
            }
        }
        return nullptr;
    }

    QObject* find(const char* name) const
    {
        // Null whenever no window is open, for example after closeWindow().
        return window ? findIn(window, QLatin1String(name)) : nullptr;
    }

    QString selectedSerial() const
    {
        auto* device = window->property("selectedDevice").value<QObject*>();
        // An empty string when no controller is selected.
        return device ? device->property("serialNumber").toString() : QString();
    }

    QByteArray simValue(int index, const QByteArray& name) const
    {
        // The index is the position in the manager's device list, not in the configs given to
        // open(); its serial finds the simulated controller.
        return bus->controller(manager->devices().at(index)->serialNumber())->value(name);
    }

    // Shown, or still on its way in or out.
    bool popupOpen(const char* name) const
    {
        QObject* popup = find(name);
        // False as well when no object of that name exists.
        return popup && popup->property("visible").toBool();
    }

    void typeText(const QString& text)
    {
        // toLatin1() gives 0 for characters outside Latin-1, so the text must stay within it;
        // every caller types plain ASCII.
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    // Null when the object is missing or is not an item.
    QQuickItem* item(const char* name) const { return qobject_cast<QQuickItem*>(find(name)); }

    void click(QQuickItem* target, QPointF at = QPointF(-1, -1))
    {
        // Any negative x stands for the centre; a 100×40 target is clicked at (50, 20) in its own
        // coordinates.
        if (at.x() < 0)
            at = QPointF(target->width() / 2, target->height() / 2);
        // Clicks go to the window, so the target point is mapped to scene coordinates and rounded
        // to whole pixels.
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(at).toPoint());
    }

    // Waits with the controllers' clock turning (the foil-health test polls on it).
    bool waitTurning(const std::function<bool()>& done, int ms = 15000)
    {
        // Every poll of qWaitFor moves the controllers' clock by 50 ms, so controller time goes
        // forward only as fast as the polls come; ms is real time.
        return QTest::qWaitFor([&] {
            clock.advance(50);
            return done();
        }, ms);
    }

    // Where cell (x, y) of the cells editor lies in the view; a ruler block
    // for x or y of -1 (left, top) or -2 (right, bottom).
    static QPointF cellCentre(QQuickItem* view, QSize frame, int x, int y)
    {
        // A margin of 25 on each side holds the rulers, and the rest is split evenly among the
        // cells.
        const qreal m = 25.0;
        const qreal cw = (view->width() - 2 * m) / frame.width();
        const qreal ch = (view->height() - 2 * m) / frame.height();
        const auto at = [m](int i, qreal step, qreal extent) {
            // For a view 400 wide with 35 columns, cw is (400 - 50) / 35 = 10, so column 3 lies at
            // 25 + 3.5 × 10 = 60, the left ruler (-1) at 12.5 and the right ruler (-2) at 387.5.
            return i == -1 ? m / 2 : i == -2 ? extent - m / 2 : m + (i + 0.5) * step;
        };
        return QPointF(at(x, cw, view->width()), at(y, ch, view->height()));
    }

    int maskWrites() const
    {
        int n = 0;
        // Counts the "fec" commands whose payload starts with "bs00" in the first device's command
        // log; the bool adds 0 or 1.
        for (const VTNSimCommand& c : bus->controller(manager->devices().at(0)->serialNumber())->commandLog())
            n += c.name == "fec" && c.payload.startsWith("bs00");
        return n;
    }

    // One byte per cell, indexed x + y × width; the tests count '\0' bytes as switched-off cells.
    QByteArray simMask() const { return bus->controller(manager->devices().at(0)->serialNumber())->cellMask(); }

    void type(const QString& digits)
    {
        for (const QChar c : digits)
            QTest::keyClick(window, Qt::Key(Qt::Key_0 + (c.unicode() - '0')));
    }

private slots:
    void initTestCase()
    {
        // Settings of this test stay apart from those of tests running beside it.
        QVERIFY(settingsDir.isValid());
        // Settings written by this run land under the temporary directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        // Organisation and application name choose the store that every default-constructed
        // QSettings below opens.
        QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
        QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
        // Closing the main window in the closing tests must not quit the test process.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // The style is set before any engine loads QML.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Registered once, before the first open() loads QML that uses the types.
        VTNQmlTypes::registerAll();
    }

    void init()
    {
        // Only sensorToolsAtStart sets broken lines, and this keeps them from reaching later
        // tests.
        brokenSensor.reset();
        QSettings settings;
        // Drops the "window" group that tests such as frameOptionsPersist and pinLocksAtStart
        // leave behind, so each test starts with default window options and no PIN.
        settings.remove(QStringLiteral("window"));
        // firstUse false keeps the privacy question away; privacyQuestion sets its own value
        // afterwards.
        settings.setValue(QStringLiteral("firstUse"), false);
        settings.remove(QStringLiteral("sendData"));
    }

    // Runs after every test, a failed one as well, so the next open() starts with no window,
    // manager or bus.
    void cleanup() { closeWindow(); }

    // ---- Device list --------------------------------------------------------

    void deviceListVisibility_data()
    {
        QTest::addColumn<QList<int>>("products");
        QTest::addColumn<bool>("listShown");
        // One controller hides the device list; two or more show it.
        QTest::newRow("one controller") << QList<int>{2} << false;
        QTest::newRow("two controllers") << QList<int>{2, 32} << true;
        QTest::newRow("three controllers") << QList<int>{2, 4, 32} << true;
    }

    void deviceListVisibility()
    {
        QFETCH(QList<int>, products);
        QFETCH(bool, listShown);
        QList<VTNSimControllerConfig> configs;
        for (int p : products)
            configs << product(p);
        QVERIFY(open(configs));
        auto* list = qobject_cast<QQuickItem*>(find("deviceList"));
        QVERIFY(list);
        QCOMPARE(list->isVisible(), listShown);

        // Tab walks through the controllers and wraps to the first.
        const QList<VTNDevice*> devices = manager->devices();
        QCOMPARE(selectedSerial(), devices.first()->serialNumber());
        // i runs to the device count so the last Tab wraps: with two devices, i = 1 selects device
        // 1 and i = 2 selects device 2 % 2 = 0.
        for (int i = 1; i <= devices.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            // QTRY because the selection changes after the key is handled, not during keyClick.
            QTRY_COMPARE(selectedSerial(), devices.at(i % devices.size())->serialNumber());
        }
    }

    void pageFollowsSelection()
    {
        QVERIFY(open({product(2), product(32)}));
        QObject* panel = find("settingsPanel");
        // The first controller, product 2, shows Settings0220, the same page everyProductIsShown
        // expects for it.
        QCOMPARE(panel->property("item").value<QObject*>()->property("pageName").toString(), QStringLiteral("Settings0220"));
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_COMPARE(panel->property("item").value<QObject*>()->property("pageName").toString(),
                     QStringLiteral("Settings2000"));
        // The title ends with the product name of the newly selected controller.
        QVERIFY(window->title().endsWith(QLatin1String(" - Palvo 55")));
    }

    void selectionAsksOnlyItsPage()
    {
        // Every exchange is two USB transfers on the GUI thread: selecting
        // a controller asks each property of its page once, and the page
        // on its way out asks the new controller nothing.
        QVERIFY(open({product(2), product(32)}));
        // Index 1 of the device list is the controller that Tab selects next.
        auto palvo = bus->controller(manager->devices().at(1)->serialNumber());
        // The wait lets the exchanges started by opening the window end before the log is cleared,
        // so the log holds only what the selection asks.
        QTest::qWait(50);
        palvo->clearCommandLog();
        QTest::keyClick(window, Qt::Key_Tab);
        QObject* panel = find("settingsPanel");
        QTRY_COMPARE(panel->property("item").value<QObject*>()->property("pageName").toString(),
                     QStringLiteral("Settings2000"));
        QTRY_VERIFY(find("touchModeView") && find("touchModeView")->property("enabled").toBool());
        const QByteArrayList asked = palvo->commandNames();
        QVERIFY(asked.contains("thni"));
        // Commands of the other page's properties must not be asked of this controller.
        for (const QByteArray& kestoOnly : {"th", "thbound", "gain", "tcstrong", "bmode", "tidlee"})
            QVERIFY2(!asked.contains(kestoOnly), kestoOnly);
        // The live frame's requests come on its own 30-ms timer, as often
        // as a slow machine lets the page take.
        for (const QByteArray& name : asked)
            QVERIFY2(name == "frirf" || asked.count(name) == 1, name.constData());
    }

    void everyProductIsShown_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("page");
        QTest::newRow("ORVA KESTO") << 2 << "Settings0220";
        QTest::newRow("ORVA LUMO") << 4 << "Settings0420";
        QTest::newRow("PALVO 42") << 6 << "Settings0600";
        QTest::newRow("PALVO 55") << 8 << "Settings0800";
        // Products 10 and 14 get Settings0000, the page for products without a page of their own.
        QTest::newRow("PALVO 70") << 10 << "Settings0000";
        QTest::newRow("ORVA TWINTAP") << 12 << "Settings0C00";
        QTest::newRow("ORVA KESTO (Tirnavel)") << 14 << "Settings0000";
        QTest::newRow("Palvo 55") << 32 << "Settings2000";
    }

    void everyProductIsShown()
    {
        // Each simulated product gets the page its serial leads to: its own,
        // or the not-compatible page for products without one.
        QFETCH(int, productId);
        QFETCH(QString, page);
        QVERIFY(open({product(productId)}));
        QObject* panel = find("settingsPanel");
        QTRY_COMPARE(panel->property("item").value<QObject*>()->property("pageName").toString(), page);
        // The window title ends with " - " followed by the controller's product string.
        QVERIFY(window->title().endsWith(" - " + manager->devices().first()->productSTR()));
        // Only pages other than Settings0000 have a touch mode view to check.
        if (page != QLatin1String("Settings0000")) {
            // The page's controllers work with it.
            QObject* touchMode = find("touchModeView");
            QVERIFY(touchMode);
            QTRY_VERIFY(touchMode->property("enabled").toBool());
        }
    }

    // ---- Shortcuts ----------------------------------------------------------

    void shortcutsChangeTheController_data()
    {
        // Key and modifiers are stored as ints and cast back in the test.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The gain and threshold sliders are upside down: up lowers the value.
        QTest::newRow("PageUp: gain up") << int(Qt::Key_PageUp) << 0 << QByteArray("gain") << QByteArray("4")
                                         << QByteArray("3");
        QTest::newRow("PageDown: gain down") << int(Qt::Key_PageDown) << 0 << QByteArray("gain") << QByteArray("4")
                                             << QByteArray("5");
        QTest::newRow("+: threshold up") << int(Qt::Key_Plus) << 0 << QByteArray("th") << QByteArray("25")
                                         << QByteArray("24");
        QTest::newRow("-: threshold down") << int(Qt::Key_Minus) << 0 << QByteArray("th") << QByteArray("25")
                                           << QByteArray("26");
        // The controller starts parked at 2, and E gives it touches (1).
        QTest::newRow("E: touch on from stand-by") << int(Qt::Key_E) << 0 << QByteArray("tcenable") << QByteArray("2")
                                                   << QByteArray("1");
        QTest::newRow("M: more touches") << int(Qt::Key_M) << 0 << QByteArray("tmax") << QByteArray("20")
                                         << QByteArray("21");
        QTest::newRow("N: fewer touches") << int(Qt::Key_N) << 0 << QByteArray("tmax") << QByteArray("20")
                                          << QByteArray("19");
        QTest::newRow("P: palm rejection on") << int(Qt::Key_P) << 0 << QByteArray("tblobrej") << QByteArray("0")
                                              << QByteArray("1");
    }

    void shortcutsChangeTheController()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QByteArray, property);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QVERIFY(open({product(2)}));
        // Checks the starting value so that "after" can only come from the shortcut.
        QCOMPARE(simValue(0, property), before);
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // QTRY because the new value reaches the controller after the key is handled.
        QTRY_COMPARE(simValue(0, property), after);
    }

    void gainNoticeThenNextStep()
    {
        QVERIFY(open({product(2)}));
        QTest::keyClick(window, Qt::Key_PageUp);
        // Each PageUp lowers the gain by one: 4 becomes 3 here and 3 becomes 2 below.
        QTRY_COMPARE(simValue(0, "gain"), QByteArray("3"));
        // "DON'T TOUCH" holds the keys until it goes.
        QTRY_VERIFY(!popupOpen("savingPopup"));
        QTest::keyClick(window, Qt::Key_PageUp);
        QTRY_COMPARE(simValue(0, "gain"), QByteArray("2"));
        auto* gain = find("gainView");
        QVERIFY(gain);
        QTRY_COMPARE(gain->property("shown").toDouble(), 5.0);
    }

    void tabsCycle()
    {
        QVERIFY(open({product(2)}));
        QObject* page = find("settingsPanel")->property("item").value<QObject*>();
        QCOMPARE(page->property("currentTab").toInt(), 0);
        // Three tabs, so Alt+Comma from 0 gives 1, 2 and then wraps to 0.
        for (int expected : {1, 2, 0}) {
            QTest::keyClick(window, Qt::Key_Comma, Qt::AltModifier);
            QTRY_COMPARE(page->property("currentTab").toInt(), expected);
        }
    }

    // The sensor tools show the cells editor; "Alt+Shift+S" runs the sensor
    // test (the grid test on a controller without foil health), which lists
    // the lines and gives the controller its gain back.
    void sensorToolsRunTheSensorTest()
    {
        QVERIFY(open({product(2)}));
        // A sensor without foil health, whose cells match the product's frame, is installed on the
        // first controller.
        VTNSimSensorConfig sensor;
        sensor.foilHealth = false;
        sensor.cells = VTNProducts::find(2)->frameSize;
        VTNSimSensorTest::install(*bus->controller(manager->devices().at(0)->serialNumber()), sensor);
        // Read before the test, to check afterwards that the controller got this gain back.
        const QByteArray gain = simValue(0, "gain");
        QTest::keyClick(window, Qt::Key_T);
        QObject* tools = find("sensorToolsView");
        QVERIFY(tools);
        QTRY_VERIFY(tools->property("open").toBool());
        QObject* cells = find("disableCellsView");
        QVERIFY(cells);
        // The editor's frame size comes from the controller and is empty until it has answered.
        QTRY_VERIFY(!cells->property("frameSize").toSize().isEmpty());
        QTRY_VERIFY(find("cellsEditor")->property("active").toBool());
        QTest::keyClick(window, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
        QObject* section = find("sensorTestSection");
        QTRY_VERIFY(section->property("visible").toBool());
        QVERIFY(waitTurning([&] { return tools->property("testFinished").toBool(); }));
        // Process type 1 is the grid test, the one run on a sensor without foil health.
        QCOMPARE(find("sensorTest")->property("processType").toInt(), 1);
        QCOMPARE(find("testColumns")->property("text").toString(), QStringLiteral("Columns: <b>OK</b>"));
        QCOMPARE(find("testRows")->property("text").toString(), QStringLiteral("Rows: <b>OK</b>"));
        QCOMPARE(simValue(0, "gain"), gain);
    }

    // The sensor tools on a controller whose row 3 and column 5 are broken:
    // the foil-health test finds both, the grid test the row (the dead
    // column reads flat) and gives the controller its settings back; DISABLE
    // ELECTRODES and the rulers switch the lines off and on in the
    // controller's mask; a drawn stroke writes the mask once, at its end,
    // and the view paints the cells red.
    void sensorToolsOnABrokenSensor_data()
    {
        QTest::addColumn<int>("productId");
        QTest::newRow("ORVA KESTO") << 2;
        QTest::newRow("Palvo 55") << 32;
    }

    void sensorToolsOnABrokenSensor()
    {
        QFETCH(int, productId);
        QVERIFY(open({product(productId)}));
        VTNSimSensorTest::BrokenLines broken;
        broken.rows = {3};
        broken.columns = {5};
        // An empty answer means the broken lines were installed.
        QCOMPARE(VTNSimSensorTest::installOnBus(*bus, broken), QString());
        auto sim = bus->controller(manager->devices().at(0)->serialNumber());
        auto* hid = qobject_cast<VTNDeviceHID*>(manager->devices().at(0));
        QVERIFY(hid);
        const QByteArray gain = sim->value("gain");
        const QByteArray fmode = sim->value("fmode");
        // capmode is read through the device's private request, not from the simulation, to
        // compare it after the grid test.
        const QString capmode = hid->d_func()->request(QStringLiteral("capmode"));

        QTest::keyClick(window, Qt::Key_T);
        QObject* tools = find("sensorToolsView");
        QObject* editor = find("cellsEditor");
        QObject* sensorTest = find("sensorTest");
        QQuickItem* view = item("disableCellsView");
        QVERIFY(tools && editor && sensorTest && view);
        QTRY_VERIFY(editor->property("active").toBool());
        const QSize frame = editor->property("frameSize").toSize();
        QVERIFY(!frame.isEmpty());
        // cellCentre() below uses this frame size to place clicks, so the view must have it first.
        QTRY_VERIFY(view->property("frameSize").toSize() == frame);

        // Foil health, the test of controllers that have it.
        QTest::keyClick(window, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
        QTRY_VERIFY(find("sensorTestSection")->property("visible").toBool());
        QVERIFY(waitTurning([&] { return tools->property("testFinished").toBool(); }));
        // Process type 0 is the foil-health test.
        QCOMPARE(sensorTest->property("processType").toInt(), 0);
        QCOMPARE(sensorTest->property("cols").value<QList<int>>(), QList<int>{5});
        QCOMPARE(sensorTest->property("rows").value<QList<int>>(), QList<int>{3});
        // The rows label lists the broken row number after "Rows: ".
        QCOMPARE(find("testRows")->property("text").toString(), QStringLiteral("Rows: 3 "));

        // DISABLE ELECTRODES switches the lines the test found off, in the
        // controller's mask; the rulers switch them on again.
        const int w = frame.width();
        const int h = frame.height();
        QVERIFY(simMask().count('\0') == 0);
        click(item("disableElectrodesButton"));
        // A row has w cells and a column h, and their crossing is counted once, so a 10×6 grid
        // would give 10 + 6 - 1 = 15 cells off.
        QTRY_COMPARE(simMask().count('\0'), w + h - 1);
        for (int x = 0; x < w; ++x)
            QCOMPARE(simMask().at(x + 3 * w), '\0');
        for (int y = 0; y < h; ++y)
            QCOMPARE(simMask().at(5 + y * w), '\0');
        QVERIFY(!editor->property("rows").value<QList<VTNColsRowsCells*>>().at(3)->isActive());

        // A click on the left ruler block of row 3 switches it on again
        // (where it crosses column 5 its cell stays off), on the right
        // ruler off again.
        click(view, cellCentre(view, frame, -1, 3));
        // Row 3 is on again except its crossing with column 5, which leaves exactly column 5's h
        // cells off.
        QTRY_COMPARE(simMask().count('\0'), h);
        // The right ruler of the same row toggles it back off, so either end of a line toggles the
        // whole line.
        click(view, cellCentre(view, frame, -2, 3));
        QTRY_COMPARE(simMask().count('\0'), w + h - 1);
        click(view, cellCentre(view, frame, -1, 3));
        QTRY_COMPARE(simMask().count('\0'), h);
        // Columns from the top and bottom rulers.
        click(view, cellCentre(view, frame, 5, -1));
        // Clicking column 5's top ruler switches its h cells on, and nothing is off any more.
        QTRY_COMPARE(simMask().count('\0'), 0);
        click(view, cellCentre(view, frame, 7, -2));
        QTRY_COMPARE(simMask().count('\0'), h);
        // Row 20 of column 7 is off; this needs a frame more than 20 rows high.
        QCOMPARE(simMask().at(7 + 20 * w), '\0');
        click(view, cellCentre(view, frame, 7, -1));
        QTRY_COMPARE(simMask().count('\0'), 0);
        // Above the hidden column 0 of the Kesto family a click does nothing.
        if (!editor->property("firstColumnShown").toBool()) {
            const int writes = maskWrites();
            click(view, cellCentre(view, frame, 0, -1));
            QTest::qWait(50);
            QCOMPARE(maskWrites(), writes);
        }

        // The grid test from its button.
        tools->setProperty("testFinished", false);
        QQuickItem* gridButton = item("gridTestButton");
        QTRY_VERIFY(gridButton->isVisible());
        click(gridButton);
        QVERIFY(waitTurning([&] { return tools->property("testFinished").toBool(); }));
        QCOMPARE(sensorTest->property("processType").toInt(), 1);
        QCOMPARE(sensorTest->property("rows").value<QList<int>>(), QList<int>{3});
        // The grid test finds row 3 but no column, because the dead column reads flat.
        QCOMPARE(sensorTest->property("cols").value<QList<int>>(), QList<int>{});
        // The controller answers its settings as before the test.
        QCOMPARE(sim->value("gain"), gain);
        QCOMPARE(sim->value("fmode"), fmode);
        QCOMPARE(hid->d_func()->request(QStringLiteral("capmode")), capmode);
        // An empty list means every setting the test changed was given back.
        QVERIFY(sensorTest->property("unrestoredSettings").toStringList().isEmpty());

        // A drawn stroke: every cell on the way, one mask write at the end.
        click(item("drawSelectionButton"));
        // Mask writes counted before the stroke, to show that none happens while drawing.
        const int before = maskWrites();
        QTest::mousePress(window, Qt::LeftButton, {}, view->mapToScene(cellCentre(view, frame, 10, 10)).toPoint());
        // Moves at x = 11, 14, 17 and 20 with y = 10 + (x - 10) / 3 in integers, which gives rows
        // 10, 11, 12 and 13.
        for (int x = 11; x <= 20; x += 3)
            QTest::mouseMove(window, view->mapToScene(cellCentre(view, frame, x, 10 + (x - 10) / 3)).toPoint());
        QTest::mouseMove(window, view->mapToScene(cellCentre(view, frame, 20, 13)).toPoint());
        // No mask write while the button is still down.
        QCOMPARE(maskWrites(), before);
        // At least eleven cells are collected in the editor before release.
        QTRY_VERIFY(editor->property("cells").value<QList<VTNColsRowsCells*>>().size() >= 11);
        QTest::mouseRelease(window, Qt::LeftButton, {}, view->mapToScene(cellCentre(view, frame, 20, 13)).toPoint());
        // Releasing the button writes the mask exactly once.
        QTRY_COMPARE(maskWrites(), before + 1);
        const QByteArray mask = simMask();
        // The moves skip columns, but eleven cells are off, one for each column from 10 to 20, so
        // the cells between the points are filled in.
        QCOMPARE(mask.count('\0'), 11);
        QCOMPARE(mask.at(10 + 10 * w), '\0');
        QCOMPARE(mask.at(20 + 13 * w), '\0');
        // (15, 11) was never a move point; it is one of the filled-in cells.
        QCOMPARE(mask.at(15 + 11 * w), '\0');
        // Not the rectangle between the stroke's ends.
        QCOMPARE(mask.at(20 + 10 * w), '\1');

        // The view paints the cells red, with the nodes it made at first.
        const auto red = [&](int x, int y) {
            const QImage shot = window->grabWindow();
            const QColor colour = shot.pixelColor(view->mapToScene(cellCentre(view, frame, x, y)).toPoint());
            return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
        };
        QTRY_VERIFY(red(10, 10));
        QVERIFY(red(20, 13));
        QVERIFY(!red(20, 10));
        click(item("enableAllButton"));
        QTRY_COMPARE(simMask().count('\0'), 0);
        QTRY_VERIFY(!red(10, 10));
        // The view built its nodes once and showed the cells red and then clear without building
        // them again.
        QCOMPARE(view->property("nodeBuilds").toInt(), 1);
    }

    // A double click on the live view hides the panels; on the sensor tools
    // the clicks belong to the editor.
    void doubleClickHidesThePanelsOverTheLiveViewOnly()
    {
        QVERIFY(open({product(2)}));
        QQuickItem* area = item("viewArea");
        QVERIFY(area);
        // A point in the upper part of the view area, inside the live view.
        const QPoint centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 3)).toPoint();
        QTest::mouseDClick(window, Qt::LeftButton, {}, centre);
        QTRY_VERIFY(window->property("panelsHidden").toBool());
        QTest::mouseDClick(window, Qt::LeftButton, {}, centre);
        QTRY_VERIFY(!window->property("panelsHidden").toBool());

        QTest::keyClick(window, Qt::Key_T);
        QTRY_VERIFY(find("cellsEditor")->property("active").toBool());
        QQuickItem* view = item("disableCellsView");
        const QPoint inEditor = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
        // The double click over the cells editor is a click on a cell, not a request to hide the
        // panels.
        QTest::mouseDClick(window, Qt::LeftButton, {}, inEditor);
        QTest::qWait(50);
        QVERIFY(!window->property("panelsHidden").toBool());
        // The clicks reached the editor: the cell under them is switched.
        QTRY_COMPARE(simMask().count('\0'), 1);
    }

    // -sensortools: the window opens with the sensor tools and runs the test.
    void sensorToolsAtStart()
    {
        // Set before open(), which installs the broken lines before the manager starts, so the
        // test run at start already finds row 7.
        brokenSensor = VTNSimSensorTest::BrokenLines();
        brokenSensor->rows = {7};
        QVERIFY(open({product(32)}, {"-ignoreprivacy", "-sensortools"}));
        QObject* tools = find("sensorToolsView");
        QVERIFY(tools->property("open").toBool());
        QVERIFY(find("sensorToolsPanel")->property("visible").toBool());
        QVERIFY(waitTurning([&] { return tools->property("testFinished").toBool(); }));
        QCOMPARE(find("sensorTest")->property("rows").value<QList<int>>(), QList<int>{7});
        // Once: closing and opening the panel runs no test of its own.
        tools->setProperty("testFinished", false);
        QTest::keyClick(window, Qt::Key_T);
        QTRY_VERIFY(!tools->property("open").toBool());
        QTest::keyClick(window, Qt::Key_T);
        QTRY_VERIFY(tools->property("open").toBool());
        // 100 ms gives a test started by the reopening panel the time to set the flag.
        QTest::qWait(100);
        QVERIFY(!tools->property("testFinished").toBool());
    }

    // -inspector: the window opens with the sensor tools showing raw frames;
    // "Alt+Shift+I" goes back to normal frames.
    void inspectorAtStart()
    {
        QVERIFY(open({product(32)}, {"-ignoreprivacy", "-inspector"}));
        QObject* tools = find("sensorToolsView");
        QTRY_VERIFY(tools->property("open").toBool());
        QVERIFY(tools->property("inspector").toBool());
        // The controller is asked for raw frames.
        QTRY_COMPARE(simValue(0, "fmode"), QByteArray("raw"));
        QTest::keyClick(window, Qt::Key_I, Qt::AltModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!tools->property("inspector").toBool());
        QTRY_COMPARE(simValue(0, "fmode"), QByteArray("normal"));
    }

    void frameOptionsPersist()
    {
        QVERIFY(open({product(2)}));
        // Two Alt+B presses give colour scheme 2, and a third wraps to 0, so there are three
        // schemes.
        QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);
        QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);
        QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
        QTest::keyClick(window, Qt::Key_T, Qt::AltModifier);
        QObject* options = find("viewOptionsBar");
        QTRY_COMPARE(options->property("frameColorSchema").toInt(), 2);
        // Alt+F switched the frame play off and Alt+T the touch capture.
        QCOMPARE(options->property("playFrame").toBool(), false);
        QCOMPARE(options->property("captureTouches").toBool(), false);
        QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);
        QTRY_COMPARE(options->property("frameColorSchema").toInt(), 0);
        // Closing destroys the engine, and the options must be stored by then.
        closeWindow();
        QSettings settings;
        // The options are read back from the "window" group, which init() had removed at the start
        // of the test.
        QCOMPARE(settings.value(QStringLiteral("window/playFrame")).toBool(), false);
        QCOMPARE(settings.value(QStringLiteral("window/captureTouches")).toBool(), false);
    }

    // The live frame: the selected controller's sensor under its touches,
    // the Kesto reference column left out, Alt+B for its colours, paused
    // with the rest of capture and off with the Frame switch.
    void liveFrame()
    {
        QVERIFY(open({product(2)}));
        QObject* view = find("frameView");
        QVERIFY(view);
        // 167 of the frame's columns are shown; the noise analyzer test reports a 168-column frame
        // for the same product, the one left out being the reference column.
        QTRY_COMPARE(view->property("shownSize").toSize(), QSize(167, 96));
        QVERIFY(find("frameLiveView")->property("visible").toBool());
        QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);
        QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);
        QTRY_COMPARE(view->property("colorSchema").toInt(), 2);

        const auto frameRequests = [this] {
            // Counts every "frirf" command in the first controller's log, which is the live
            // frame's request.
            return bus->controller(manager->devices().at(0)->serialNumber())->commandNames().count("frirf");
        };
        QTRY_VERIFY(frameRequests() > 2);
        window->setProperty("captureSuspended", true);
        // The first wait lets requests already on their way finish, and then 150 ms with none
        // shows the poll stopped.
        QTest::qWait(100);
        int before = frameRequests();
        QTest::qWait(150);
        QCOMPARE(frameRequests(), before);
        window->setProperty("captureSuspended", false);
        QTRY_VERIFY(frameRequests() > before);

        // Alt+F switches the Frame switch off, which hides the live view and must stop its
        // requests as well.
        QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(!find("frameLiveView")->property("visible").toBool());
        QTest::qWait(100);
        before = frameRequests();
        QTest::qWait(150);
        QCOMPARE(frameRequests(), before);
    }

    // Stand-by off: a controller plugged in afterwards keeps its touches.
    void standbySwitch()
    {
        QVERIFY(open({product(2)}));
        // Parked at 2 while stand-by is on.
        QCOMPARE(simValue(0, "tcenable"), QByteArray("2"));
        QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
        // A missing value counts as true, so the test waits for false to be written.
        QTRY_VERIFY(!QSettings().value(QStringLiteral("window/standby"), true).toBool());
        // The parked controller got its touches back.
        QTRY_COMPARE(simValue(0, "tcenable"), QByteArray("1"));
        bus->plug(product(4));
        QTRY_COMPARE(manager->devices().size(), 2);
        // Plugging the controller in is enough to give it touches; after a 50 ms wait its value is
        // read with no retry.
        QTest::qWait(50);
        QCOMPARE(bus->controller(product(4).serialNumber)->value("tcenable"), QByteArray("1"));
    }

    // "R": a modal notice until the controller is back from its restart.
    void restartNoticeUntilBack()
    {
        QVERIFY(open({product(2)}));
        const QString serial = manager->devices().at(0)->serialNumber();
        QTest::keyClick(window, Qt::Key_R);
        QTRY_VERIFY(popupOpen("busyPopup"));
        QCOMPARE(find("busyPopup")->property("text").toString(), QStringLiteral("Restarting..."));
        // The controller is told to save before it restarts.
        QVERIFY(bus->controller(serial)->commandNames().contains("ssave"));

        clock.advance(1500); // the controller's delay before "dreset"
        // The controller leaves HID mode for its restart, and the manager drops it.
        QTRY_VERIFY(bus->mode(serial) != VTNSimBus::Mode::Hid);
        QTRY_VERIFY(manager->devices().isEmpty());
        // The notice stays while the controller is gone.
        QVERIFY(popupOpen("busyPopup"));
        clock.advance(bus->restartDelay());
        QTRY_COMPARE(manager->devices().size(), 1);
        QTRY_VERIFY(!popupOpen("busyPopup"));
        // After the restart the same controller is selected again.
        QCOMPARE(selectedSerial(), serial);
    }

    // A controller that never passes validation is left alone and named.
    void unusableControllerIsReported()
    {
        QVERIFY(open({product(2)}));
        VTNSimControllerConfig broken = product(8);
        // Product 8 with this firmware release and a short serial never passes validation.
        broken.firmwareRelease = 0x0201;
        broken.validationFault = VTNSimValidationFault::ShortSerial;
        // The warning about the failed validation must be logged, and it does not print.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be validated"));
        QVERIFY(bus->plug(broken));
        // Thirty seconds of controller time, one second per step.
        for (int second = 0; second < 30; ++second)
            clock.advance(1000);
        QTRY_VERIFY(popupOpen("messagePopup"));
        QObject* popup = find("messagePopup");
        QCOMPARE(popup->property("type").toString(), QStringLiteral("WARNING"));
        QVERIFY(popup->property("text").toString().contains(broken.serialNumber));
        // The controller that failed validation never joins the device list.
        QCOMPARE(manager->devices().size(), 1);
    }

    // Ctrl+Alt+F: a warning first; "! RESET !" sends the factory defaults.
    void factoryResetAsksFirst()
    {
        QVERIFY(open({product(2)}));
        const QString serial = manager->devices().at(0)->serialNumber();
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(popupOpen("messagePopup"));
        QObject* popup = find("messagePopup");
        QCOMPARE(popup->property("type").toString(), QStringLiteral("WARNING"));
        QCOMPARE(popup->property("text").toString(), QStringLiteral("YOU ARE ABOUT TO SET THE FACTORY DEFAULT SETTINGS"));
        // Nothing is sent before the warning has been answered.
        QVERIFY(!bus->controller(serial)->commandNames().contains("sdefault"));

        // Button 0 is "! RESET !".
        QVERIFY(QMetaObject::invokeMethod(popup, "press", Q_ARG(QVariant, 0)));
        QTRY_VERIFY(popupOpen("busyPopup"));
        QCOMPARE(find("busyPopup")->property("text").toString(), QStringLiteral("In Progress..."));
        QVERIFY(bus->controller(serial)->commandNames().contains("sdefault"));
    }

    // Only the shown controller is polled: the Touches switch, a pause of
    // the window and the choice of another controller each end the poll.
    void touchCapture()
    {
        QVERIFY(open({product(2), product(32)}));
        QObject* controller = find("touchesController");
        QVERIFY(controller);
        const auto device = [this](const QString& serial) {
            for (VTNDevice* d : manager->devices()) {
                if (d->serialNumber() == serial)
                    return qobject_cast<VTNDeviceHID*>(d);
            }
            // Returning the same pointer type from both paths gives the lambda a single return
            // type.
            return static_cast<VTNDeviceHID*>(nullptr);
        };
        VTNDeviceHID* shown = device(selectedSerial());
        QVERIFY(shown);
        QTRY_VERIFY(controller->property("enable").toBool());
        QVERIFY(shown->isCapturingTouches());

        // A pause of the window stops the poll, and its end starts it again.
        window->setProperty("captureSuspended", true);
        QTRY_VERIFY(!shown->isCapturingTouches());
        window->setProperty("captureSuspended", false);
        QTRY_VERIFY(shown->isCapturingTouches());

        // Alt+T is the Touches switch; it clears the controller's enable property as well.
        QTest::keyClick(window, Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(!shown->isCapturingTouches());
        QVERIFY(!controller->property("enable").toBool());
        QTest::keyClick(window, Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(shown->isCapturingTouches());

        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY(selectedSerial() != shown->serialNumber());
        VTNDeviceHID* next = device(selectedSerial());
        QTRY_VERIFY(next->isCapturingTouches());
        // After Tab only the newly selected controller is polled.
        QVERIFY(!shown->isCapturingTouches());
    }

    // "C": the touch test takes the screen with touch enabled; closing it
    // brings back the window and the touch mode from before.
    // Alt+O opens the TUIO panel; a client added there is stored with the
    // defaults and not started.
    void tuioPanelAddsAClient()
    {
        QVERIFY(open({product(2)}));
        QObject* panel = find("tuioPanel");
        QVERIFY(panel);
        QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(panel->property("open").toBool());
        QObject* add = find("addTuioClient");
        QVERIFY(add);
        // Emits the button's clicked signal directly, without a mouse click.
        QVERIFY(QMetaObject::invokeMethod(add, "clicked"));
        QObject* tab = find("tabTuio");
        QVERIFY(tab);
        const QVariantList clients = tab->property("clients").toList();
        QCOMPARE(clients.size(), 1);
        const QVariantMap c = clients.first().toMap();
        QCOMPARE(c.value("client").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(c.value("port").toString(), QStringLiteral("3333"));
        QCOMPARE(c.value("started").toBool(), false);
        QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(!panel->property("open").toBool());
    }

    // The Palvo 55's Tune switch writes "tune enableall" and shows the answer.
    void palvoTuneSwitch()
    {
        QVERIFY(open({product(32)}));
        auto* tune = qobject_cast<QQuickItem*>(find("tuneSwitch"));
        QVERIFY(tune);
        QTRY_VERIFY(tune->isVisible() && tune->isEnabled() && find("tuneView")->property("enabled").toBool());
        QCOMPARE(tune->property("checked").toBool(), false);
        QTest::mouseClick(window, Qt::LeftButton, {}, tune->mapToScene(QPointF(tune->width() / 2, tune->height() / 2)).toPoint());
        QTRY_VERIFY(tune->property("checked").toBool());
        const auto sim = bus->controller(manager->devices().at(0)->serialNumber());
        bool written = false;
        for (const VTNSimCommand& command : sim->commandLog())
            written |= command.name == "tune" && command.value == "enableall 1";
        QVERIFY(written);
    }

    // The configuration wizard opens full screen on an ORVA KESTO, switches
    // touches off for its run and gives them back when it is cancelled.
    void wizardOpensAndGivesTouchesBack()
    {
        QVERIFY(open({product(2)}));
        QTRY_VERIFY(find("wizardButton") && find("tuneView")->property("enabled").toBool());
        // Read before the wizard, to compare once it has been cancelled.
        const QByteArray touchMode = simValue(0, "tcenable");
        QVariant launched;
        // The selected controller is passed to the window's openWizard function, which answers
        // whether it started.
        QVERIFY(QMetaObject::invokeMethod(window, "openWizard", Q_RETURN_ARG(QVariant, launched),
                                          Q_ARG(QVariant, QVariant::fromValue<QObject*>(manager->devices().at(0)))));
        QVERIFY(launched.toBool());
        QWindow* wizardWindow = nullptr;
        // The wizard opens its own top-level window, found by object name; the lambda runs anew at
        // each QTRY poll.
        QTRY_VERIFY((wizardWindow = [] {
            for (QWindow* w : QGuiApplication::topLevelWindows()) {
                if (w->objectName() == QLatin1String("tuneKestoWindow"))
                    return w;
            }
            return static_cast<QWindow*>(nullptr);
        }()));
        // find() searches the main window only, so the wizard window is searched directly.
        QObject* wizard = findIn(wizardWindow, QStringLiteral("tuneKestoController"));
        QVERIFY(wizard);
        // The steps wait on the controllers' clock.
        QTRY_COMPARE(wizard->property("test").toInt(), 1);
        // 20 ms of controller time move the wizard from step 1 to step 2.
        clock.advance(20);
        QTRY_COMPARE(wizard->property("test").toInt(), 2);
        // Touches are off during the run.
        QCOMPARE(simValue(0, "tcenable"), QByteArray("0"));
        QVERIFY(QMetaObject::invokeMethod(wizard, "stop"));
        // Stopping clears the window's wizardWindow property, and the controller gets its earlier
        // touch mode back.
        QTRY_VERIFY(window->property("wizardWindow").value<QObject*>() == nullptr);
        QCOMPARE(simValue(0, "tcenable"), touchMode);
    }

    // Tools > Noise Analyzer (support mode): full screen, fed with frames,
    // and the noisier patch of the sensor stands out.
    void noiseAnalyzerShowsTheNoisierRegion()
    {
        QVERIFY(open({product(2)}, {"-ignoreprivacy", "-support"}));
        VTNSimFrameConfig frames;
        // A 40×30 patch at (100, 30) gets more noise than the rest of the frame.
        frames.noisyRegion = QRect(100, 30, 40, 30);
        bus->setFrameConfig(frames);
        window->setProperty("noiseAnalyzerOpen", true);
        auto* analyzer = qobject_cast<VTNNoiseAnalyzer*>(find("noiseAnalyzer"));
        QVERIFY(analyzer);
        QTRY_VERIFY(window->visibility() == QWindow::FullScreen);
        // Up to 10 s for at least six frames in the history.
        QTRY_VERIFY_WITH_TIMEOUT(analyzer->depth() >= 6, 10000);
        QCOMPARE(analyzer->frameSize(), QSize(168, 96));
        const VTNNoiseHistory& history = analyzer->history();
        long inside = 0;
        long outside = 0;
        for (int y = 0; y < 96; ++y) {
            // x starts at 1, so column 0 is left out and 167 columns are summed.
            for (int x = 1; x < 168; ++x)
                (frames.noisyRegion.contains(x, y) ? inside : outside) += history.level(x, y);
        }
        const long insideCells = 40 * 30;
        // 167 × 96 = 16032 cells minus the 1200 in the patch gives 14832 outside.
        const long outsideCells = 167 * 96 - insideCells;
        // The mean inside must exceed three times the mean outside plus one; with an outside mean
        // of 0, the inside mean must be above 3.
        QVERIFY2(inside / insideCells > 3 * (outside / outsideCells + 1),
                 qPrintable(QStringLiteral("%1 %2").arg(inside / insideCells).arg(outside / outsideCells)));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->property("noiseAnalyzerOpen").toBool());
        QTRY_VERIFY(window->visibility() != QWindow::FullScreen);
    }

    // The selected controller's touches show markers as its TUIO client
    // asks for them: none, or of the client's generation.
    void tuioClientRecognitionAppliedToTheTouches_data()
    {
        QTest::addColumn<QString>("objects"); // the client's "or"
        QTest::addColumn<int>("spec");
        QTest::addColumn<bool>("oR");
        QTest::newRow("no markers") << "0" << 2 << false;
        QTest::newRow("Tag") << "1" << 1 << true;
        QTest::newRow("Tag +") << "1" << 2 << true;
    }

    void tuioClientRecognitionAppliedToTheTouches()
    {
        QFETCH(QString, objects);
        QFETCH(int, spec);
        QFETCH(bool, oR);
        QVERIFY(open({product(2)}));
        QObject* touches = find("touchesController");
        QObject* tab = find("tabTuio");
        QVERIFY(touches && tab);
        QTRY_VERIFY(touches->property("hasOR").toBool());
        // With no client, markers are on.
        QVERIFY(touches->property("oR").toBool()); // no client: markers on
        // A client for the selected controller, with the row's "or" and "spec" values.
        const QVariantMap client{{"started", false}, {"serial", selectedSerial()}, {"productSTR", ""},
                                 {"client", "127.0.0.1"}, {"port", "3333"}, {"or", objects}, {"spec", spec}};
        QVERIFY(QMetaObject::invokeMethod(tab, "store", Q_ARG(QVariant, QVariantList{client})));
        QTRY_COMPARE(touches->property("oR").toBool(), oR);
        if (oR)
            QCOMPARE(touches->property("oRSpec").toInt(), spec);
        // An empty list removes the client, and markers are on again.
        QVERIFY(QMetaObject::invokeMethod(tab, "store", Q_ARG(QVariant, QVariantList{})));
        QTRY_VERIFY(touches->property("oR").toBool());
    }

    // The console panel answers typed commands; up recalls the last line.
    void consoleAnswersCommands()
    {
        // The console panel is reached here in support mode.
        QVERIFY(open({product(2)}, {"-ignoreprivacy", "-support"}));
        QObject* panel = find("consolePanel");
        QVERIFY(panel);
        QTest::keyClick(window, Qt::Key_C, Qt::AltModifier | Qt::ShiftModifier);
        QTRY_VERIFY(panel->property("open").toBool());
        auto* input = qobject_cast<QQuickItem*>(find("consoleInput"));
        QVERIFY(input);
        // Typed keys reach the console only once its input has focus.
        QTRY_VERIFY(input->hasActiveFocus());
        typeText(QStringLiteral("th 40"));
        QTest::keyClick(window, Qt::Key_Return);
        // "th 40" goes to the controller as a command and sets its threshold.
        QTRY_COMPARE(simValue(0, "th"), QByteArray("40"));
        typeText(QStringLiteral("help"));
        QTest::keyClick(window, Qt::Key_Return);
        QObject* history = find("consoleHistory");
        QTRY_COMPARE(history->property("count").toInt(), 2);
        // The first Up gives "help", the newer line, and the second gives "th 40".
        QTest::keyClick(window, Qt::Key_Up);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(input->property("text").toString(), QStringLiteral("th 40"));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(input->property("text").toString(), QStringLiteral("help"));
        // Only with VTN_CONSOLE_SHOT set is a picture of the window saved to that path.
        const QString shot = qEnvironmentVariable("VTN_CONSOLE_SHOT");
        if (!shot.isEmpty()) {
            QTest::qWait(300); // the panel's slide
            window->grabWindow().save(shot);
        }
        // Down past the newest line empties the input.
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(input->property("text").toString(), QString());
        typeText(QStringLiteral("quit"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!panel->property("open").toBool());
        // "quit" closes the panel and is not added to the history.
        QCOMPARE(history->property("count").toInt(), 2);
    }

    void touchTest()
    {
        QVERIFY(open({product(2)}));
        QCOMPARE(simValue(0, "tcenable"), QByteArray("2"));
        QTest::keyClick(window, Qt::Key_C);
        QTRY_VERIFY(window->property("touchTestOpen").toBool());
        // During the test touches are on (1), and the main window is hidden.
        QCOMPARE(simValue(0, "tcenable"), QByteArray("1"));
        QVERIFY(!window->isVisible());
        auto* test = qobject_cast<QWindow*>(find("touchTest"));
        QVERIFY(test);
        QTRY_VERIFY(test->isVisible());
        // It covers the screen, with or without a window manager.
        QTRY_COMPARE(test->geometry(), test->screen()->geometry());

        // A finger drawn across it stays painted.
        auto* painter = qobject_cast<VTNPaintFBORender*>(findIn(test, QStringLiteral("touchPainter")));
        QVERIFY(painter);
        QTest::qWait(600); // past the clearing once the painter is made
        // Static, so one touch device is made for the whole process.
        static QTouchDevice* screen = QTest::createTouchDevice();
        // One finger pressed at (100, 200) moves right in 20-pixel steps to (300, 200) and is
        // released.
        QTest::touchEvent(test, screen).press(1, QPoint(100, 200), test);
        for (int x = 120; x <= 300; x += 20) {
            QTest::touchEvent(test, screen).move(1, QPoint(x, 200), test);
            QTest::qWait(20);
        }
        QTest::touchEvent(test, screen).release(1, QPoint(300, 200), test);
        // A pixel on the stroke is painted and one 100 pixels above it is not.
        QTRY_VERIFY(qAlpha(painter->surface().pixel(200, 200)) > 0);
        QCOMPARE(qAlpha(painter->surface().pixel(200, 100)), 0);

        QVERIFY(test->close());
        QTRY_VERIFY(window->isVisible());
        QVERIFY(!window->property("touchTestOpen").toBool());
        // Closing the test brings back the parked touch mode from before.
        QCOMPARE(simValue(0, "tcenable"), QByteArray("2"));
    }

    // Typing a label takes the keys; ending the editing gives the
    // single-key shortcuts back.
    void labelEditingEnds_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Return") << "Return" << "Lobby";
        QTest::newRow("a press elsewhere") << "press" << "Lobby";
        QTest::newRow("Escape") << "Escape" << "";
    }

    void labelEditingEnds()
    {
        QFETCH(QString, ending);
        QFETCH(QString, stored);
        // Removes the label stored for this serial by an earlier data row, so each row starts with
        // no label.
        QSettings().remove(QStringLiteral("label-%1").arg(product(2).serialNumber));
        QVERIFY(open({product(2)}));
        auto* field = qobject_cast<QQuickItem*>(find("labelField"));
        QVERIFY(field);
        // A click 20 pixels into the field gives it focus.
        QTest::mouseClick(window, Qt::LeftButton, {}, field->mapToScene(QPointF(20, field->height() / 2)).toPoint());
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : QStringLiteral("Lobby"))
            QTest::keyClick(window, c.toLatin1());
        QCOMPARE(field->property("text").toString(), QStringLiteral("Lobby"));

        if (ending == QLatin1String("Return")) {
            QTest::keyClick(window, Qt::Key_Return);
        } else if (ending == QLatin1String("Escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            auto* view = qobject_cast<QQuickItem*>(find("viewOptionsBar"));
            // The press falls 5 pixels below the top edge of the view options bar, away from the
            // field.
            QTest::mouseClick(window, Qt::LeftButton, {}, view->mapToScene(QPointF(view->width() / 2, 5)).toPoint());
        }
        QTRY_VERIFY(!field->hasActiveFocus());
        const QString serial = manager->devices().at(0)->serialNumber();
        // Return and a press elsewhere store "Lobby"; Escape stores an empty label.
        QCOMPARE(QSettings().value(QStringLiteral("label-%1/label").arg(serial)).toString(), stored);

        // M reaches its shortcut again, so the field no longer takes the keys.
        QTest::keyClick(window, Qt::Key_M);
        QTRY_COMPARE(simValue(0, "tmax"), QByteArray("21"));
        // After Escape the field shows the empty label as well.
        QCOMPARE(field->property("text").toString(), stored);
    }

    // ---- Access PIN ---------------------------------------------------------

    void pinLocksAtStart()
    {
        // A stored PIN makes the window ask for it at start.
        QSettings().setValue(QStringLiteral("window/pin"), QStringLiteral("1234"));
        QVERIFY(open({product(2)}));
        QVERIFY(popupOpen("pinPopup"));

        // Neither Escape nor the shortcuts get past it.
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_PageUp);
        QTest::qWait(50);
        QVERIFY(popupOpen("pinPopup"));
        // The gain stays at its starting 4, so PageUp did not get past the popup.
        QCOMPARE(simValue(0, "gain"), QByteArray("4"));
        // The PIN popup has no close button here.
        QCOMPARE(find("pinClose")->property("visible").toBool(), false);

        type(QStringLiteral("9999"));
        QTest::keyClick(window, Qt::Key_Return);
        // A wrong PIN answers "Pin invalid" and the popup stays.
        QTRY_COMPARE(find("pinMessage")->property("text").toString(), QStringLiteral("Pin invalid"));
        QVERIFY(popupOpen("pinPopup"));

        type(QStringLiteral("1234"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!popupOpen("pinPopup"));
        // A right answer keeps the stored PIN.
        QCOMPARE(QSettings().value(QStringLiteral("window/pin")).toString(), QStringLiteral("1234"));

        QTest::keyClick(window, Qt::Key_PageUp);
        // After unlocking, the shortcut changes the gain from 4 to 3.
        QTRY_COMPARE(simValue(0, "gain"), QByteArray("3"));
    }

    void pinSetFromShortcut()
    {
        QVERIFY(open({product(2)}));
        QVERIFY(!popupOpen("pinPopup"));
        QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(popupOpen("pinPopup"));
        // The first PIN is entered, then a different confirmation.
        type(QStringLiteral("1111"));
        QTest::keyClick(window, Qt::Key_Return);
        type(QStringLiteral("2222"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(find("pinMessage")->property("text").toString(), QStringLiteral("The Pin don't match"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popupOpen("pinPopup"));
        // Escape leaves no PIN stored.
        QVERIFY(!QSettings().contains(QStringLiteral("window/pin")));
    }

    // ---- Privacy ------------------------------------------------------------

    void privacyQuestion_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("firstUse");
        QTest::addColumn<bool>("asked");
        QTest::newRow("first use") << QStringList() << true << true;
        QTest::newRow("answered before") << QStringList() << false << false;
        QTest::newRow("-ignoreprivacy") << QStringList{"-ignoreprivacy"} << true << false;
    }

    void privacyQuestion()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, firstUse);
        QFETCH(bool, asked);
        // Overrides the firstUse value set in init().
        QSettings().setValue(QStringLiteral("firstUse"), firstUse);
        // The row's options replace open()'s default, so only the last row passes -ignoreprivacy.
        QVERIFY(open({product(2)}, options));
        QObject* popup = find("messagePopup");
        QCOMPARE(popupOpen("messagePopup"), asked);
        if (!asked)
            return;
        QCOMPARE(popup->property("type").toString(), QStringLiteral("PRIVACY"));
        QObject* updater = find("updaterController");
        QVERIFY(updater);
        // Nothing is asked before the answer.
        QCOMPARE(updater->property("enable").toBool(), false); // nothing is asked before the answer
        QTest::keyClick(window, Qt::Key_Escape); // needs an answer
        QTest::qWait(50);
        QVERIFY(popupOpen("messagePopup"));
        // Button 0 is "Yes".
        QVERIFY(QMetaObject::invokeMethod(popup, "press", Q_ARG(QVariant, 0))); // "Yes"
        QTRY_VERIFY(!popupOpen("messagePopup"));
        QSettings settings;
        QTRY_COMPARE(settings.value(QStringLiteral("firstUse")).toBool(), false);
        QCOMPARE(settings.value(QStringLiteral("sendData")).toBool(), true);
        // The answer enables the updater.
        QCOMPARE(updater->property("enable").toBool(), true);
    }

    void updateOfferWaitsForTheUser_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("popupType");
        QTest::newRow("software") << int(VTNUpdaterController::SOFTWARE) << "SOFTWARE";
        QTest::newRow("firmware") << int(VTNUpdaterController::FIRMWARE) << "FIRMWARE";
    }

    void updateOfferWaitsForTheUser()
    {
        QFETCH(int, type);
        QVERIFY(open({product(2)}));
        QObject* updater = find("updaterController");
        QVERIFY(updater);
        // Calls the updater's updateAvailable with the row's update type and a version text.
        QVERIFY(QMetaObject::invokeMethod(updater, "updateAvailable",
                                          Q_ARG(VTNUpdaterController::UpdateType, VTNUpdaterController::UpdateType(type)),
                                          Q_ARG(QString, QStringLiteral("<b>Version: 9.9</b>"))));
        QObject* popup = find("messagePopup");
        QTRY_VERIFY(popupOpen("messagePopup"));
        // Compares with the row's "popupType" column.
        QTEST(popup->property("type").toString(), "popupType");
        QVERIFY(popup->property("text").toString().contains(QLatin1String("9.9")));
        // Button 1 is "Later".
        QVERIFY(QMetaObject::invokeMethod(popup, "press", Q_ARG(QVariant, 1))); // "Later"
        QTRY_VERIFY(!popupOpen("messagePopup"));
        // Nothing is fetched after "Later".
        QCOMPARE(updater->property("busy").toBool(), false); // nothing fetched
    }

    // ---- Closing ------------------------------------------------------------

    void closeWithTouchDisabled()
    {
        QVERIFY(open({product(2), product(32)}));
        // The second controller has its touches switched off directly in the simulation.
        bus->controller(manager->devices().at(1)->serialNumber())->setValue("tcenable", "0");
        // The first controller's saves are counted before closing, to show that the dialog stores
        // nothing yet.
        const int savesBefore = bus->controller(manager->devices().at(0)->serialNumber())->commandNames().count("ssave");

        // With a controller's touches off, closing shows the dialog and the window stays open.
        window->close();
        QTRY_VERIFY(popupOpen("touchOffDialog"));
        QVERIFY(window->isVisible());
        // Still running: nothing is stored yet, the controllers stay parked.
        QCOMPARE(bus->controller(manager->devices().at(0)->serialNumber())->commandNames().count("ssave"), savesBefore);
        QCOMPARE(simValue(0, "tcenable"), QByteArray("2"));

        // "Quit" closes the window; the dialog is not shown twice.
        QVERIFY(QMetaObject::invokeMethod(find("quitButton"), "clicked"));
        QTRY_VERIFY(!window->isVisible());
        // The parked controller has its touches back, the disabled one stays off.
        QCOMPARE(simValue(0, "tcenable"), QByteArray("1"));
        QCOMPARE(simValue(1, "tcenable"), QByteArray("0"));
        // Every controller stored its settings, with its touches as the user left them.
        for (VTNDevice* device : manager->devices())
            QVERIFY(bus->controller(device->serialNumber())->commandNames().contains("ssave"));
        // The flash values change only after the write time has passed on the controllers' clock.
        clock.advance(VTNSimController::kFlashWriteMs); // the flash writes end
        QCOMPARE(bus->controller(manager->devices().at(0)->serialNumber())->flashValue("tcenable"), QByteArray("1"));
        QCOMPARE(bus->controller(manager->devices().at(1)->serialNumber())->flashValue("tcenable"), QByteArray("0"));
    }

    // Opening and closing without a change leaves the flash as it was: the
    // stand-by the tool parks controllers in is never stored.
    void closeStoresNoStandby()
    {
        QVERIFY(open({product(2), product(32)}));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(simValue(i, "tcenable"), QByteArray("2"));
        QTest::keyClick(window, Qt::Key_Tab); // another controller shown
        QTRY_COMPARE(selectedSerial(), manager->devices().at(1)->serialNumber());
        // A minute of controller time passes with no change and no save.
        clock.advance(60000);
        for (VTNDevice* device : manager->devices())
            QCOMPARE(bus->controller(device->serialNumber())->commandNames().count("ssave"), 0);

        window->close();
        QTRY_VERIFY(!window->isVisible());
        clock.advance(VTNSimController::kFlashWriteMs);
        for (VTNDevice* device : manager->devices()) {
            QCOMPARE(bus->controller(device->serialNumber())->value("tcenable"), QByteArray("1"));
            // Both the live value and the flash hold 1, never the parked 2.
            QCOMPARE(bus->controller(device->serialNumber())->flashValue("tcenable"), QByteArray("1"));
        }
    }

    // A change while parked is saved ten seconds later, the first one
    // included ...
    void changeWhileParkedIsSaved()
    {
        QVERIFY(open({product(2)}));
        QTest::keyClick(window, Qt::Key_M);
        QTRY_COMPARE(simValue(0, "tmax"), QByteArray("21"));
        // Ten seconds of controller time after the change trigger the save.
        clock.advance(10000);
        const auto sim = bus->controller(manager->devices().at(0)->serialNumber());
        QTRY_COMPARE(sim->commandNames().count("ssave"), 1);
        clock.advance(VTNSimController::kFlashWriteMs); // the flash write ends
        QCOMPARE(sim->flashValue("tmax"), QByteArray("21"));
        // ... without the stand-by the controller is parked in.
        QCOMPARE(sim->flashValue("tcenable"), QByteArray("1"));
        // The live value is still the parked 2.
        QCOMPARE(sim->value("tcenable"), QByteArray("2"));
    }

    void closeWithoutQuestion_data()
    {
        QTest::addColumn<bool>("touchOff");
        QTest::addColumn<bool>("dontWarn");
        QTest::newRow("every controller on") << false << false;
        QTest::newRow("warning switched off") << true << true;
    }

    void closeWithoutQuestion()
    {
        QFETCH(bool, touchOff);
        QFETCH(bool, dontWarn);
        // The window/deviceTouchOff setting is the row's dontWarn value.
        QSettings().setValue(QStringLiteral("window/deviceTouchOff"), dontWarn);
        QVERIFY(open({product(2)}));
        // The second row switches the controller's touches off, but the warning is switched off,
        // so no dialog appears.
        if (touchOff)
            bus->controller(manager->devices().at(0)->serialNumber())->setValue("tcenable", "0");
        window->close();
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(!popupOpen("touchOffDialog"));
    }

    // ---- Firmware update ----------------------------------------------------

    // While the chosen file is downloaded the window is disabled and shows
    // the flashing message and its progress bar; afterwards it is usable
    // again and a failure is shown with its reason.
    void firmwareUpdateInTheWindow_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("good file") << false;
        QTest::newRow("damaged file") << true;
    }

    void firmwareUpdateInTheWindow()
    {
        QFETCH(bool, damaged);
        using namespace VTNFirmwareWriter;
        QVERIFY(open({product(2)}));
        const QString serial = manager->devices().at(0)->serialNumber();
        // The bus's USB backend is the simulated one, whose loader answers for this serial.
        auto loader = static_cast<VTNSimUsbBackend&>(bus->usb()).loader(serial);
        VTNSimDfuLoaderConfig c = loader->config();
        // With zero poll timeouts, the loader's write, erase and manifest steps do not wait.
        c.writePollTimeout = c.erasePollTimeout = c.manifestPollTimeout = 0;
        loader->setConfig(c);
        QByteArray image = withSuffix(dfuseImage({{0, {{0x08000000, firmware(0x0142, 9000)}}}}), 0x0142, 2,
                                      VTNProducts::vendorId(), 0x011A);
        // One bit flipped in the image breaks its checksum; the failure text below must name CRC.
        if (damaged)
            image[700] = char(image[700] ^ 1);
        QTemporaryDir dir;
        QObject* firmware = find("firmwareController");
        QVERIFY(firmware);
        QString ext;
        // The file gets the extension the controller asks for.
        QVERIFY(QMetaObject::invokeMethod(firmware, "extension", Q_RETURN_ARG(QString, ext)));
        QFile file(dir.filePath(QStringLiteral("fw.") + ext));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
        file.close();

        QObject* viewArea = find("viewArea");
        QVERIFY(QMetaObject::invokeMethod(firmware, "loadFile",
                                          Q_ARG(QString, QUrl::fromLocalFile(file.fileName()).toString())));
        // A damaged file is refused before flashing: an error popup appears, the controller stays
        // in HID mode and the view stays enabled.
        if (damaged) {
            QTRY_VERIFY(popupOpen("messagePopup"));
            QObject* popup = find("messagePopup");
            QCOMPARE(popup->property("type").toString(), QStringLiteral("ERROR"));
            QCOMPARE(popup->property("title").toString(), QStringLiteral("Load Firmware Failed !!!"));
            QVERIFY2(popup->property("text").toString().contains(QLatin1String("CRC")),
                     qPrintable(popup->property("text").toString()));
            QVERIFY(bus->isInHidMode(serial));
            QVERIFY(viewArea->property("enabled").toBool());
            return;
        }
        // firmwareUpgrading is already true once loadFile returns.
        QVERIFY(window->property("firmwareUpgrading").toBool());
        QCOMPARE(viewArea->property("message").toString(), QStringLiteral("Flashing Firmware..."));
        QVERIFY(find("flashWarning")->property("visible").toBool());
        QVERIFY(!viewArea->property("enabled").toBool());
        // The bar follows the download (a picture of it on request).
        bool sawProgress = false;
        auto* controller = qobject_cast<VTNFirmwareController*>(firmware);
        QVERIFY(controller);
        // Only the first progress value between 0.3 and 0.7 is checked against the window's
        // progress, and the picture is taken then.
        const QMetaObject::Connection watch =
            connect(controller, &VTNFirmwareController::progressChanged, this, [&](float progress) {
                if (sawProgress || progress < 0.3f || progress > 0.7f)
                    return;
                sawProgress = true;
                QCOMPARE(window->property("firmwareProgress").toFloat(), progress);
                const QString shot = qEnvironmentVariable("VTN_FIRMWARE_SHOT");
                if (!shot.isEmpty())
                    window->grabWindow().save(shot);
            });
        // At most 5000 turns. While the DFU device is uploading, real time passes in 1 ms steps;
        // otherwise events run and the controllers' clock moves 50 ms.
        for (int turn = 0; turn < 5000 && window->property("firmwareUpgrading").toBool(); ++turn) {
            auto* dfu = qobject_cast<VTNDeviceDFU*>(manager->findDeviceBySerial(serial));
            if (dfu && dfu->isUploading()) {
                QTest::qWait(1);
                continue;
            }
            QCoreApplication::processEvents();
            clock.advance(50);
        }
        // The lambda holds sawProgress by reference, so it is disconnected before that local goes
        // away.
        disconnect(watch);
        QVERIFY(!window->property("firmwareUpgrading").toBool());
        QVERIFY(sawProgress);
        QTRY_VERIFY(viewArea->property("enabled").toBool());
        QVERIFY(!popupOpen("messagePopup"));
        // After flashing, the controller returns as the only device with the new version.
        QTRY_COMPARE(manager->devices().size(), 1);
        QCOMPARE(manager->devices().at(0)->version(), QStringLiteral("1.066"));
    }
};

// The windows need a GUI application object, where the line editor test uses the GUI-less one.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
