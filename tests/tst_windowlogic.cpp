// The main window's rules outside the documents: which settings page a
// controller gets, the proposed settings-file name, the access PIN, user
// labels, switch positions and the help links.

#include "vtndevicelabels.h"
#include "vtnpinpad.h"
#include "vtnsettingspages.h"
#include "vtnwindowrules.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>


// Calls the window's rule classes directly: settings-page choice, file names, the PIN pad, labels,
// switch and level rules, and help links.
class TestWindowLogic : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir settingsDir;
    // Expected values are built with the same pageUrl, so the tests compare page names rather than
    // the URL format.
    static QString page(const QString& name) { return VTNSettingsPages::pageUrl(name); }

    // Each character is pressed as a string of its own, like a tapped key.
    static void type(VTNPinPad& pad, const QString& digits)
    {
        for (const QChar c : digits)
            pad.press(QString(c));
    }

private slots:
    void initTestCase()
    {
        // Settings of this test stay apart from those of tests running beside it.
        QVERIFY(settingsDir.isValid());
        // User-scope native settings are redirected into the temporary folder; settingsDir keeps
        // it until the test object is destroyed.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
        QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
    }

    // Runs before each test function and removes the PIN and the one label key the tests write, so
    // no test sees another's state.
    void init()
    {
        QSettings settings;
        settings.remove(QStringLiteral("window/pin"));
        settings.remove(QStringLiteral("label-0220E71EAA48"));
    }

    // ---- Settings pages -----------------------------------------------------

    void pageChoice_data()
    {
        // The rows trace the fallback. The exact serial page wins (0C10, 0220, 2020). Next comes a
        // page with a trailing x (0C17 → 0C1x). A serial of 0000 falls back to the product id in
        // upper-case hex (12 → 0Cxx). Otherwise Settings0000 is used. The mode matters: product
        // 0x21 gets 20xx as DFU but 0000 as HID, and Bulk or None get no page at all.
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("productId");
        QTest::addColumn<VTNDevice::Mode>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0C10 by serial") << "0C10ABCDEF01" << 12 << VTNDevice::Hid << page("Settings0C10");
        QTest::newRow("0C35 falls to not compatible") << "0C35ABCDEF01" << 12 << VTNDevice::Hid << page("Settings0000");
        QTest::newRow("0C3 with x exists") << "0C17ABCDEF01" << 12 << VTNDevice::Hid << page("Settings0C1x");
        QTest::newRow("0000, product 2, HID") << "000012345678" << 2 << VTNDevice::Hid << page("Settings02xx");
        QTest::newRow("0000, product 3, DFU") << "000012345678" << 3 << VTNDevice::Dfu << page("Settings02xx");
        QTest::newRow("0000, product 0x21, DFU") << "000012345678" << 0x21 << VTNDevice::Dfu << page("Settings20xx");
        QTest::newRow("0000, product 0x21, HID") << "000012345678" << 0x21 << VTNDevice::Hid << page("Settings0000");
        QTest::newRow("0000, product 12: upper-case hex") << "000012345678" << 12 << VTNDevice::Hid << page("Settings0Cxx");
        QTest::newRow("full page by serial") << "0220E71EAA48" << 2 << VTNDevice::Hid << page("Settings0220");
        QTest::newRow("DFU by serial") << "2020134B271F" << 33 << VTNDevice::Dfu << page("Settings2020");
        QTest::newRow("unknown product") << "0A20CD2CACA1" << 10 << VTNDevice::Hid << page("Settings0000");
        QTest::newRow("bulk mode: no page") << "0220E71EAA48" << 2 << VTNDevice::Bulk << QString();
        QTest::newRow("no mode: no page") << "0220E71EAA48" << 2 << VTNDevice::None << QString();
    }

    void pageChoice()
    {
        QFETCH(QString, serial);
        QFETCH(int, productId);
        QFETCH(VTNDevice::Mode, mode);
        QFETCH(QString, expected);
        QCOMPARE(VTNSettingsPages::page(serial, productId, mode), expected);
    }

    void candidatesInOrder()
    {
        // For serial 0C35 the order is the exact page, then the x page, then Settings0000.
        QCOMPARE(VTNSettingsPages::candidates(QStringLiteral("0C35ABCDEF01"), 12, VTNDevice::Hid),
                 (QStringList{page("Settings0C35"), page("Settings0C3x"), page("Settings0000")}));
        // For serial 0000, product 3 in DFU mode, the order is the product page, then 000x, then
        // Settings0000.
        QCOMPARE(VTNSettingsPages::candidates(QStringLiteral("000012345678"), 3, VTNDevice::Dfu),
                 (QStringList{page("Settings02xx"), page("Settings000x"), page("Settings0000")}));
        // Each step is tried only when the one before fails to load.
        QStringList tried;
        // With a loader callback, page tries the candidates in order and stops at the first that
        // loads. Settings0000 must never be tried here.
        const QString chosen = VTNSettingsPages::page(QStringLiteral("0C35ABCDEF01"), 12, VTNDevice::Hid,
                                                      [&tried](const QString& url) {
                                                          tried << url;
                                                          // Only the x page loads, which also shows that page
                                                          // URLs end in ".qml".
                                                          return url.endsWith(QLatin1String("0C3x.qml"));
                                                      });
        QCOMPARE(chosen, page("Settings0C3x"));
        QCOMPARE(tried, (QStringList{page("Settings0C35"), page("Settings0C3x")}));
    }

    void fullPages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("full");
        // Each page maps to its full page. A full page maps to itself, and a page missing from the
        // table, or Settings0000, gives an empty string.
        QTest::newRow("0C10") << "Settings0C10" << "Settings0C00";
        QTest::newRow("02xx") << "Settings02xx" << "Settings0220";
        QTest::newRow("021x") << "Settings021x" << "Settings0200";
        QTest::newRow("04xx") << "Settings04xx" << "Settings0420";
        QTest::newRow("0430") << "Settings0430" << "Settings0420";
        QTest::newRow("06xx") << "Settings06xx" << "Settings0600";
        QTest::newRow("0811") << "Settings0811" << "Settings0800";
        QTest::newRow("20xx") << "Settings20xx" << "Settings2000";
        QTest::newRow("full page itself") << "Settings2000" << "Settings2000";
        QTest::newRow("not a page") << "Settings0C35" << "";
        QTest::newRow("not compatible is no full page") << "Settings0000" << "";
    }

    void fullPages()
    {
        QFETCH(QString, name);
        QFETCH(QString, full);
        QCOMPARE(VTNSettingsPages::fullPage(name), full);
    }

    // The table and the page files in the resources agree, both ways.
    void everyPageFileIsInTheTable()
    {
        // pageNames lists 45 pages, 8 of them full pages. Every listed name must exist as a .qml
        // resource. The folder holds exactly one more file, and it may only be Settings0000, which
        // the table leaves out.
        const QStringList names = VTNSettingsPages::pageNames();
        QCOMPARE(names.size(), 45);
        QCOMPARE(VTNSettingsPages::fullPageNames().size(), 8);
        for (const QString& name : names)
            QVERIFY2(QFile::exists(QStringLiteral(":/settings/") + name + QStringLiteral(".qml")), qPrintable(name));
        const QStringList files = QDir(QStringLiteral(":/settings")).entryList({QStringLiteral("*.qml")});
        QCOMPARE(files.size(), names.size() + 1);
        for (const QString& file : files) {
            // chopped(4) removes ".qml", leaving the page name.
            const QString name = file.chopped(4);
            QVERIFY2(name == QLatin1String("Settings0000") || names.contains(name), qPrintable(name));
        }
    }

    // ---- Settings file name -------------------------------------------------

    void settingsFileName_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kesto") << "Orva Kesto" << "0220E71EAA48" << "1.030"
                               << "vtn_Orva_Kesto_0220E71EAA48_1-030_2026-01-02_03-04-05_settings";
        QTest::newRow("only the first blank") << "Orva Kesto (Tirnavel)" << "0E20F05CEA4A" << "1.030"
                                              << "vtn_Orva_Kesto (Tirnavel)_0E20F05CEA4A_1-030_2026-01-02_03-04-05_settings";
        QTest::newRow("only the first two dots") << "Palvo 55" << "2020134B271F" << "1.2.3.4"
                                                 << "vtn_Palvo_55_2020134B271F_1-2-3.4_2026-01-02_03-04-05_settings";
        QTest::newRow("no blank, no dot") << "X" << "S" << "7" << "vtn_X_S_7_2026-01-02_03-04-05_settings";
    }

    void settingsFileName()
    {
        QFETCH(QString, product);
        QFETCH(QString, serial);
        QFETCH(QString, firmware);
        QFETCH(QString, expected);
        QCOMPARE(VTNSettingsPages::settingsFileName(product, serial, firmware, QStringLiteral("2026-01-02_03-04-05")),
                 expected);
    }

    // ---- Access PIN ---------------------------------------------------------

    void pinLockedAtStart()
    {
        // The pad is created before the PIN is stored, so lockAtStart reads the setting when it is
        // called. Without a PIN it opens nothing.
        VTNPinPad pad;
        QVERIFY(!pad.lockAtStart()); // no PIN: nothing to unlock
        QVERIFY(!pad.isOpen());

        QSettings().setValue(QStringLiteral("window/pin"), QStringLiteral("1234"));
        QVERIFY(pad.lockAtStart());
        QVERIFY(pad.isOpen());
        QCOMPARE(pad.state(), VTNPinPad::Locked);
        // When locked at start the pad cannot be closed: cancel returns false, and Escape is
        // consumed while the pad stays open.
        QVERIFY(!pad.isClosable());

        // Escape and the close request do nothing.
        QVERIFY(!pad.cancel());
        QVERIFY(pad.key(Qt::Key_Escape, QString()));
        QVERIFY(pad.isOpen());

        QSignalSpy accepted(&pad, &VTNPinPad::accepted);
        type(pad, QStringLiteral("4321"));
        pad.confirm();
        // A wrong PIN shows the message, keeps the pad open and clears the entry, so the next
        // attempt starts empty.
        QCOMPARE(pad.message(), QStringLiteral("Pin invalid"));
        QVERIFY(pad.isOpen());
        QCOMPARE(pad.length(), 0);

        type(pad, QStringLiteral("1234"));
        // Return confirms like confirm(). Success closes the pad and emits accepted exactly once.
        QVERIFY(pad.key(Qt::Key_Return, QString()));
        QVERIFY(!pad.isOpen());
        QCOMPARE(accepted.count(), 1);
        // Unlocking at start keeps the PIN.
        QCOMPARE(pad.storedPin(), QStringLiteral("1234"));
    }

    void pinInvalidEntries_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("short") << "123";
        QTest::newRow("empty") << "";
        QTest::newRow("wrong") << "9999";
    }

    // With a PIN stored, begin() opens in Unlock state. Too short, empty and wrong entries are all
    // rejected with the same message, and the stored PIN stays.
    void pinInvalidEntries()
    {
        QFETCH(QString, typed);
        QSettings().setValue(QStringLiteral("window/pin"), QStringLiteral("1234"));
        VTNPinPad pad;
        pad.begin();
        QCOMPARE(pad.state(), VTNPinPad::Unlock);
        type(pad, typed);
        pad.confirm();
        QCOMPARE(pad.message(), QStringLiteral("Pin invalid"));
        QVERIFY(pad.isOpen());
        QCOMPARE(pad.storedPin(), QStringLiteral("1234"));
        // The next digit clears the message.
        pad.press(QStringLiteral("1"));
        QCOMPARE(pad.message(), QString());
    }

    void pinSetTwice()
    {
        // Without a PIN, begin() opens in Lock state, which sets a new PIN and can be closed.
        VTNPinPad pad;
        QSignalSpy hasPin(&pad, &VTNPinPad::hasPinChanged);
        pad.begin();
        QCOMPARE(pad.state(), VTNPinPad::Lock);
        QCOMPARE(pad.title(), QStringLiteral("Set Security Pin"));
        QVERIFY(pad.isClosable());

        type(pad, QStringLiteral("1357"));
        pad.confirm();
        // The first confirm only switches to asking again; nothing is stored yet.
        QVERIFY(pad.isConfirming());
        QVERIFY(pad.isOpen());
        type(pad, QStringLiteral("1358"));
        pad.confirm();
        QCOMPARE(pad.message(), QStringLiteral("The Pin don't match"));
        // A mismatch drops the first entry as well, so both entries must be typed again.
        QVERIFY(!pad.isConfirming()); // starts over
        QVERIFY(!pad.hasPin());

        type(pad, QStringLiteral("2468"));
        pad.confirm();
        type(pad, QStringLiteral("2468"));
        pad.confirm();
        QVERIFY(!pad.isOpen());
        QCOMPARE(pad.storedPin(), QStringLiteral("2468"));
        // hasPinChanged fires once, when the matching second entry is stored.
        QCOMPARE(hasPin.count(), 1);
    }

    void pinUnlockRemoves()
    {
        // In Unlock state the correct PIN removes it, from the pad and from the settings alike.
        QSettings().setValue(QStringLiteral("window/pin"), QStringLiteral("0007"));
        VTNPinPad pad;
        pad.begin();
        QCOMPARE(pad.state(), VTNPinPad::Unlock);
        for (const int key : {Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_7})
            QVERIFY(pad.key(key, QString()));
        QCOMPARE(pad.entry(), QStringLiteral("0007"));
        // Entries hold at most 4 digits; press ignores the fifth.
        pad.press(QStringLiteral("8")); // a fifth digit is ignored
        QCOMPARE(pad.length(), 4);
        // Key_Enter confirms like Key_Return.
        QVERIFY(pad.key(Qt::Key_Enter, QString()));
        QVERIFY(!pad.isOpen());
        QVERIFY(!pad.hasPin());
        QVERIFY(!QSettings().contains(QStringLiteral("window/pin")));
    }

    void pinEscapeCloses()
    {
        // Without a PIN, Escape closes the pad and drops the typed digit.
        VTNPinPad pad;
        pad.begin();
        pad.press(QStringLiteral("1"));
        QVERIFY(pad.key(Qt::Key_Escape, QString()));
        QVERIFY(!pad.isOpen());
        QCOMPARE(pad.length(), 0);
        QVERIFY(!pad.hasPin());
        // A letter key returns false: it is not handled.
        QVERIFY(!pad.key(Qt::Key_A, QStringLiteral("a")));
    }

    // ---- Labels -------------------------------------------------------------

    void labels()
    {
        // setLabel trims the text and stores it under label-<serial>/label. Setting the same value
        // again emits nothing; an empty value clears the label and emits. That gives 2 changes for
        // 3 calls.
        VTNDeviceLabels labels;
        QSignalSpy changed(&labels, &VTNDeviceLabels::labelsChanged);
        const QString serial = QStringLiteral("0220E71EAA48");
        QCOMPARE(labels.label(serial), QString());
        labels.setLabel(serial, QStringLiteral("  Lobby  "));
        QCOMPARE(labels.label(serial), QStringLiteral("Lobby"));
        QCOMPARE(QSettings().value(QStringLiteral("label-0220E71EAA48/label")).toString(), QStringLiteral("Lobby"));
        labels.setLabel(serial, QStringLiteral("Lobby"));
        QCOMPARE(changed.count(), 1);
        labels.setLabel(serial, QString());
        QCOMPARE(labels.label(serial), QString());
        QCOMPARE(changed.count(), 2);

        // isShown is false for an empty label and for "Unassigned".
        QVERIFY(VTNDeviceLabels::isShown(QStringLiteral("Lobby")));
        QVERIFY(!VTNDeviceLabels::isShown(QString()));
        QVERIFY(!VTNDeviceLabels::isShown(QStringLiteral("Unassigned")));
    }

    // ---- Switches, sliders, cycles ------------------------------------------

    void touchSwitch_data()
    {
        // Modes 0 to 4 give the switch position and text. Toggling maps 1 to 0 and every other
        // mode to 1.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("toggled");
        QTest::newRow("disabled") << 0 << int(VTNWindowRules::Off) << "OFF" << 1;
        QTest::newRow("enabled") << 1 << int(VTNWindowRules::On) << "ON" << 0;
        QTest::newRow("soft disabled") << 2 << int(VTNWindowRules::Middle) << "Stand-by" << 1;
        QTest::newRow("soft enabled") << 3 << int(VTNWindowRules::Middle) << "Stand-by" << 1;
        QTest::newRow("none") << 4 << int(VTNWindowRules::Middle) << "" << 1;
    }

    void touchSwitch()
    {
        QFETCH(int, mode);
        QFETCH(int, position);
        QFETCH(QString, text);
        QFETCH(int, toggled);
        QCOMPARE(VTNWindowRules::touchSwitchPosition(mode), position);
        QCOMPARE(VTNWindowRules::touchModeText(mode), text);
        QCOMPARE(VTNWindowRules::toggledTouchMode(mode), toggled);
    }

    void levels_data()
    {
        // level -1 is custom: the switch stays in the middle and toggling or stepping leaves it at
        // -1. Level 0 toggles to 1 but does not step. From 1 to 6, stepping is clamped to min 1
        // and max 6, so 1 down stays 1 and 6 up stays 6.
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("toggled");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        QTest::newRow("custom") << -1 << int(VTNWindowRules::Middle) << -1 << -1 << -1;
        QTest::newRow("off") << 0 << int(VTNWindowRules::Off) << 1 << 0 << 0;
        QTest::newRow("lowest") << 1 << int(VTNWindowRules::On) << 0 << 2 << 1;
        QTest::newRow("middle") << 3 << int(VTNWindowRules::On) << 0 << 4 << 2;
        QTest::newRow("highest") << 6 << int(VTNWindowRules::On) << 0 << 6 << 5;
    }

    void levels()
    {
        QFETCH(int, level);
        QFETCH(int, position);
        QFETCH(int, toggled);
        QFETCH(int, up);
        QFETCH(int, down);
        QCOMPARE(VTNWindowRules::levelSwitchPosition(level), position);
        QCOMPARE(VTNWindowRules::toggledLevel(level), toggled);
        QCOMPARE(VTNWindowRules::steppedLevel(level, 1, 1, 6), up);
        QCOMPARE(VTNWindowRules::steppedLevel(level, -1, 1, 6), down);
    }

    void cyclesAndLayout()
    {
        // next wraps around: (2, 3) gives 0, a negative index starts at 0, and a count of 0 gives
        // -1.
        QCOMPARE(VTNWindowRules::next(0, 3), 1);
        QCOMPARE(VTNWindowRules::next(2, 3), 0);
        QCOMPARE(VTNWindowRules::next(-1, 2), 0);
        QCOMPARE(VTNWindowRules::next(0, 0), -1);
        QCOMPARE(VTNWindowRules::frameColorSchemes(),
                 (QStringList{QStringLiteral("WHITE"), QStringLiteral("BLACK"), QStringLiteral("#78dc46")}));
        // inverted mirrors a value within its range: 0 + 7 - 3 = 4, and 0 + 1 - 0.25 = 0.75.
        QCOMPARE(VTNWindowRules::inverted(3, 0, 7), 4.0);
        QCOMPARE(VTNWindowRules::inverted(0.25, 0, 1), 0.75);
        // A taller-than-wide size stacks; a wider or square one does not.
        QVERIFY(VTNWindowRules::isStacked(800, 1200));
        QVERIFY(!VTNWindowRules::isStacked(1280, 1024));
        QVERIFY(!VTNWindowRules::isStacked(1000, 1000));
    }

    // ---- Help ---------------------------------------------------------------

    void helpEntries()
    {
        QList<int> ids;
        // Both lists together must hold 30 entries, each with a name and a description and each
        // with a distinct id. Every id listed below must be among them.
        for (const QVariantList& list : {VTNWindowRules::deviceFeatures(), VTNWindowRules::applicationFeatures()}) {
            for (const QVariant& entry : list) {
                const QVariantMap map = entry.toMap();
                QVERIFY(!map.value(QStringLiteral("name")).toString().isEmpty());
                QVERIFY(!map.value(QStringLiteral("description")).toString().isEmpty());
                ids << map.value(QStringLiteral("id")).toInt();
            }
        }
        QCOMPARE(ids.size(), 30);
        QCOMPARE(QSet<int>(ids.begin(), ids.end()).size(), ids.size());
        for (int id : {106, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 124, 123, 134, 128, 126, 138, 127,
                       129, 103, 110, 125, 132, 104, 142, 143, 144, 141, 140})
            QVERIFY2(ids.contains(id), qPrintable(QString::number(id)));
        // Only a lower bound is checked for the shortcuts, not their content.
        QVERIFY(VTNWindowRules::shortcuts().size() > 20);
    }

    void supportUrl_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("tail");
        QTest::newRow("with controller") << 111 << "2" << "fw.php?id=111&prod=2&version=2.3.0";
        QTest::newRow("without controller") << 103 << "" << "fw.php?id=103&prod=&version=2.3.0";
    }

    void supportUrl()
    {
        QFETCH(int, id);
        QFETCH(QString, product);
        QFETCH(QString, tail);
        const QString url = VTNWindowRules::supportUrl(id, product, QStringLiteral("2.3.0"));
        QVERIFY2(url.startsWith(QLatin1String("https://")) && url.endsWith(tail), qPrintable(url));
        // supportUrlFor with no device must give the same empty prod as an empty product string.
        QCOMPARE(VTNWindowRules::supportUrlFor(id, nullptr, QStringLiteral("2.3.0")).endsWith(
                     QStringLiteral("fw.php?id=%1&prod=&version=2.3.0").arg(id)),
                 true);
    }
};

// The rules run without a screen, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestWindowLogic)
#include "tst_windowlogic.moc"
