// The window's firmware controller on simulated controllers with a manual
// clock: a good plain DFU or DfuSe file brings the controller back with the
// file's release, a bad one never restarts it, the file suffix must be the
// product's, and every failure (unplug, loader that never comes) ends with
// an error and the window free again.
#include "vtnfirmwarecontroller.h"
#include "vtnfirmwarerun.h"
#include "vtnfirmwarewriter.h"
#include "vtngaincontroller.h"
#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtnmanualclock.h"
#include "vtnproducts.h"
#include "vtnsettingscontroller.h"
#include "vtnsimbus.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace VTNFirmwareWriter;

namespace {

// Load address of the single element placed in every DfuSe image this test builds.
constexpr quint32 kBase = 0x08000000;
constexpr quint16 kRelease = 0x0142; // shown as "1.066"

// Builds a DfuSe image with target 0 holding one element at kBase with a firmware body for
// kRelease, then adds a suffix carrying the release, the product, the vendor id and 0x011A. The
// product defaults to 2, which is the Rig's default, so passing another product yields a file that
// belongs to a different product.
QByteArray dfuseFile(int product = 2)
{
    return withSuffix(dfuseImage({{0, {{kBase, firmware(kRelease, 7000)}}}}), kRelease, quint16(product),
                      VTNProducts::vendorId(), 0x011A);
}

// Builds the same kind of firmware without DfuSe framing, wrapped only in the suffix. It uses the
// three-field form of withSuffix, without the DfuSe version argument.
QByteArray plainFile(int product = 2)
{
    return withSuffix(firmware(kRelease, 5000), kRelease, quint16(product), VTNProducts::vendorId());
}

// Extends the firmware bench and records every progressChanged, upgradingChanged and error signal,
// in the order they arrive. Tests can then check the whole sequence after runUpdate has finished.
struct Rig : VTNFirmwareBench
{
    explicit Rig(int product = 2)
        : VTNFirmwareBench(product)
    {
        QObject::connect(&firmware, &VTNFirmwareController::progressChanged,
                         [this](float p) { progress.append(p); });
        QObject::connect(&firmware, &VTNFirmwareController::upgradingChanged,
                         [this](bool u) { upgrading.append(u); });
        QObject::connect(&firmware, &VTNFirmwareController::error, [this](const QString& e) { errors.append(e); });
    }

    // Writes the data under the bench's directory and returns the full path. It returns an empty
    // string if the file cannot be opened or the write is short; an empty data array still counts
    // as written.
    QString write(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return QString();
        return path;
    }

    QList<float> progress;
    QList<bool> upgrading;
    QStringList errors;
};

} // namespace

class TestFirmwareController : public QObject
{
    Q_OBJECT

private slots:
    void goodFileUpdatesAndComesBack_data()
    {
        QTest::addColumn<bool>("dfuse");
        QTest::addColumn<bool>("url");
        QTest::newRow("plain DFU") << false << false;
        QTest::newRow("DfuSe") << true << false;
        QTest::newRow("DfuSe from a file URL") << true << true;
    }

    void goodFileUpdatesAndComesBack()
    {
        QFETCH(bool, dfuse);
        QFETCH(bool, url);
        Rig rig;
        if (!dfuse) {
            // For the plain DFU row, the simulated loader is switched to dfuVersion 0x0110 with
            // 1024-byte transfers instead of its default configuration.
            VTNSimDfuLoaderConfig c = rig.loader()->config();
            c.dfuVersion = 0x0110;
            c.transferSize = 1024;
            rig.loader()->setConfig(c);
        }
        // The file is named with the controller's own suffix so that only its contents decide
        // whether it loads.
        QCOMPARE(rig.firmware.extension(), VTNFirmwareController::extensionFor(2, rig.serial));
        QString path = rig.write(QStringLiteral("fw.") + rig.firmware.extension(), dfuse ? dfuseFile() : plainFile());
        if (url)
            path = QUrl::fromLocalFile(path).toString();
        QVERIFY(rig.firmware.loadFile(path));
        QVERIFY(rig.firmware.upgrading());
        rig.runUpdate();
        QVERIFY2(rig.errors.isEmpty(), qPrintable(rig.errors.join('\n')));
        // The upgrading signal must fire exactly twice, first true and then false, with no
        // repeats.
        QCOMPARE(rig.upgrading, (QList<bool>{true, false}));
        QVERIFY(rig.progress.contains(1.0f));
        // Progress must never go down up to the first 1.0; values reported after it are not
        // checked.
        for (int i = 1; i < rig.progress.indexOf(1.0f); ++i)
            QVERIFY(rig.progress.at(i) >= rig.progress.at(i - 1));
        QVERIFY(rig.hid());
        QCOMPARE(rig.hid()->version(), QStringLiteral("1.066"));
    }

    void alreadyInTheLoaderDownloadsAtOnce()
    {
        Rig rig;
        // Reboots the controller into its loader first. The clock is then advanced by the bus
        // restart delay so the manager sees the device as a DFU device before the controller is
        // given it.
        QVERIFY(rig.hid()->reboot(true));
        rig.clock.advance(rig.bus->restartDelay());
        QCoreApplication::processEvents();
        auto* dfu = qobject_cast<VTNDeviceDFU*>(rig.manager.findDeviceBySerial(rig.serial));
        QVERIFY(dfu);
        rig.firmware.setDevice(dfu);
        QCOMPARE(rig.firmware.extension(), VTNFirmwareController::extensionFor(2, rig.serial));
        QVERIFY(rig.firmware.loadUpdate(dfuseFile()));
        rig.runUpdate();
        QVERIFY2(rig.errors.isEmpty(), qPrintable(rig.errors.join('\n')));
        QCOMPARE(rig.hid()->version(), QStringLiteral("1.066"));
    }

    void badFileLeavesTheControllerInHidMode_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QByteArray crc = dfuseFile();
        // Flips bit 4 of byte 500 (XOR with 0x10), which leaves the file intact in size but fails
        // the suffix CRC check.
        crc[500] = char(crc[500] ^ 0x10);
        QTest::newRow("damaged") << crc << "DFU suffix CRC does not match";
        // A plain file whose suffix names product 32, offered to a product 2 controller.
        QTest::newRow("other product") << plainFile(32) << "for product 32";
        QTest::newRow("truncated") << dfuseFile().left(3000) << "cannot be used";
        QTest::newRow("empty") << QByteArray() << "empty";
    }

    void badFileLeavesTheControllerInHidMode()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        Rig rig;
        // The load must be refused. runUpdate still runs to prove that nothing started: no reset
        // was sent and the controller stays in HID mode.
        QVERIFY(!rig.firmware.loadFile(rig.write(QStringLiteral("fw.") + rig.firmware.extension(), file)));
        rig.runUpdate();
        QCOMPARE(rig.errors.size(), 1);
        QVERIFY2(rig.errors.first().contains(message), qPrintable(rig.errors.first()));
        QVERIFY(!rig.firmware.upgrading());
        QCOMPARE(rig.sim->resetCount(), 0);
        QVERIFY(rig.bus->isInHidMode(rig.serial));
    }

    void inputErrorsAreShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable") << "/nonexistent/fw.vofk2" << "Cannot read /nonexistent/fw.vofk2";
        QTest::newRow("wrong suffix") << "fw.vofp55" << VTNFirmwareController::kWrongExtension;
    }

    void inputErrorsAreShown()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        Rig rig; // a Kesto of the 20th generation on
        QCOMPARE(rig.firmware.extension(), QStringLiteral("vofk2"));
        // Names starting with '/' are used as given, so the unreadable row points at a path that
        // does not exist. Other names get a valid DfuSe file, so only the suffix can cause the
        // refusal.
        const QString path = name.startsWith('/') ? name : rig.write(name, dfuseFile());
        QVERIFY(!rig.firmware.loadFile(path));
        QCOMPARE(rig.errors.size(), 1);
        QVERIFY2(rig.errors.first().startsWith(message), qPrintable(rig.errors.first()));
        // A refused input must not emit upgradingChanged at all.
        QCOMPARE(rig.upgrading, QList<bool>());
        // Loading empty data directly must report kInvalidData as the latest error and still send
        // no reset.
        QVERIFY(!rig.firmware.loadUpdate(QByteArray()));
        QCOMPARE(rig.errors.last(), VTNFirmwareController::kInvalidData);
        QCOMPARE(rig.sim->resetCount(), 0);
    }

    void extensionRule_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Kesto old") << 2 << "021900000001" << "vofk" << "a.vofk" << true;
        QTest::newRow("Kesto old, newer suffix") << 2 << "021900000001" << "vofk" << "a.vofk2" << false;
        // The two rows around this one show that the serial number alone can move product 2 from
        // vofk to vofk2. Once it does, the old suffix is refused in either direction.
        QTest::newRow("Kesto new") << 3 << "022000000001" << "vofk2" << "a.vofk2" << true;
        QTest::newRow("Kesto new, old suffix") << 2 << "022000000001" << "vofk2" << "a.vofk" << false;
        // Suffix matching ignores case but requires the suffix after a final dot. A name that
        // merely starts with it, or has no dot, is refused.
        QTest::newRow("upper case") << 2 << "021000000001" << "vofk" << "A.VOFK" << true;
        QTest::newRow("suffix in the name only") << 2 << "021000000001" << "vofk" << "vofk.bin" << false;
        QTest::newRow("no suffix") << 2 << "021000000001" << "vofk" << "vofk" << false;
        QTest::newRow("Lumo") << 4 << "041000000001" << "vofkl" << "a.vofkl" << true;
        QTest::newRow("Lumo 2") << 5 << "042500000001" << "vofkl2" << "a.vofkl2" << true;
        QTest::newRow("Lumo 3") << 4 << "043000000001" << "vofk3" << "a.vofkl2" << false;
        QTest::newRow("Palvo 42") << 6 << "060000000001" << "vofp42" << "x.y.vofp42" << true;
        // With an empty serial, product 9 expects vofp55, and a vofp55d file is refused, so
        // matching is not a prefix test.
        QTest::newRow("Palvo 55") << 9 << "" << "vofp55" << "a.vofp55d" << false;
        QTest::newRow("Palvo 70") << 10 << "10xx" << "vofp70" << "a.vofp70" << true;
        QTest::newRow("Twintap") << 12 << "12ab" << "voftt" << "a.voftt" << true;
        QTest::newRow("Twintap 2") << 13 << "122100000001" << "voftt2" << "a.voftt2" << true;
        QTest::newRow("Palvo family") << 32 << "320000000001" << "vofp55d" << "a.vofp55d" << true;
        // An empty expected suffix accepts any file name.
        QTest::newRow("unknown product takes any") << 99 << "990000000001" << "" << "a.bin" << true;
    }

    void extensionRule()
    {
        QFETCH(int, product);
        QFETCH(QString, serial);
        QFETCH(QString, expected);
        QFETCH(QString, file);
        QFETCH(bool, accepted);
        QCOMPARE(VTNFirmwareController::extensionFor(product, serial), expected);
        // The directory name "dir.d" contains a dot, which checks that only the file name's own
        // suffix is compared.
        QCOMPARE(VTNFirmwareController::extensionMatches(QStringLiteral("/some/dir.d/") + file, expected), accepted);
    }

    void unplugMidDownloadEndsWithAnError()
    {
        Rig rig;
        // Arms the simulated loader to drop off the bus partway through the download.
        rig.loader()->setFault(VTNSimDfuFault::Unplug, 3);
        QVERIFY(rig.firmware.loadUpdate(dfuseFile()));
        rig.runUpdate();
        QCOMPARE(rig.errors.size(), 1);
        QVERIFY2(rig.errors.first().contains(QStringLiteral("Firmware update of %1 failed").arg(rig.serial)),
                 qPrintable(rig.errors.first()));
        QVERIFY(!rig.firmware.upgrading());
        QCOMPARE(rig.upgrading.last(), false);
        // After the failure, progress is reset to 0 and the global running flag is cleared, so a
        // later update is not blocked.
        QCOMPARE(rig.firmware.progress(), 0.0f);
        // The next update may start.
        QVERIFY(!VTNFirmwareUpdateJob::isAnyRunning());
    }

    void loaderNeverAppearingIsBounded()
    {
        Rig rig;
        // A ten-minute restart delay is far longer than the job's loader limit. The simulated time
        // used must then stay within Limits().loaderMs plus a 1000 ms margin.
        rig.bus->setRestartDelay(10 * 60 * 1000);
        const qint64 start = rig.clock.msecsSinceEpoch();
        QVERIFY(rig.firmware.loadUpdate(dfuseFile()));
        rig.runUpdate();
        QVERIFY(!rig.firmware.upgrading());
        QCOMPARE(rig.errors.size(), 1);
        QVERIFY2(rig.errors.first().contains(QLatin1String("did not appear in its firmware loader")),
                 qPrintable(rig.errors.first()));
        QVERIFY(rig.clock.msecsSinceEpoch() - start <= VTNFirmwareUpdateJob::Limits().loaderMs + 1000);
    }

    void controllerNotComingBackIsBounded()
    {
        Rig rig;
        QVERIFY(rig.firmware.loadUpdate(dfuseFile()));
        // Once in its loader, the controller takes ten minutes to restart.
        for (int turn = 0; turn < 1000 && !qobject_cast<VTNDeviceDFU*>(rig.manager.findDeviceBySerial(rig.serial));
             ++turn) {
            QCoreApplication::processEvents();
            rig.clock.advance(50);
        }
        rig.bus->setRestartDelay(10 * 60 * 1000);
        rig.runUpdate();
        QVERIFY(!rig.firmware.upgrading());
        QCOMPARE(rig.errors.size(), 1);
        QVERIFY2(rig.errors.first().contains(QLatin1String("did not come back with its new firmware within 30 s")),
                 qPrintable(rig.errors.first()));
        QVERIFY(!VTNFirmwareUpdateJob::isAnyRunning());
    }

    void oneUpdateAtATime()
    {
        Rig rig;
        QVERIFY(rig.firmware.loadUpdate(dfuseFile()));
        // A second load on the same controller is refused with exactly one error message, and the
        // running update is left untouched.
        QVERIFY(!rig.firmware.loadUpdate(dfuseFile()));
        QCOMPARE(rig.errors, QStringList{QStringLiteral("A firmware update is already running.")});
        // Another controller of the window's, or the console, waits its turn.
        VTNFirmwareController other;
        other.setDeviceManager(&rig.manager);
        other.setDevice(rig.manager.findDeviceBySerial(rig.serial));
        QSignalSpy otherError(&other, &VTNFirmwareController::error);
        QVERIFY(!other.loadUpdate(dfuseFile()));
        QCOMPARE(otherError.size(), 1);
        rig.runUpdate();
        // The running update then finishes without adding a second error and brings the new
        // release.
        QCOMPARE(rig.errors.size(), 1);
        QCOMPARE(rig.hid()->version(), QStringLiteral("1.066"));
    }

    void pendingSettingsSaveIsSentBeforeTheRestart()
    {
        Rig rig;
        VTNSettingsController settings;
        settings.setClock(&rig.clock);
        VTNGainController gain;
        settings.setDevice(rig.hid());
        gain.setDevice(rig.hid());
        rig.firmware.setSettingsController(&settings);
        // Changing the gain leaves a settings save pending. The command log is cleared just before
        // loadUpdate, so it holds only what the update sends.
        gain.setValue(6);
        QVERIFY(settings.isSavePending());
        rig.sim->clearCommandLog();
        QVERIFY(rig.firmware.loadUpdate(dfuseFile()));
        QStringList names;
        for (const QByteArray& n : rig.sim->commandNames())
            names << QString::fromLatin1(n);
        QVERIFY2(names.contains("ssave"), qPrintable(names.join(' ')));
        // The save must be sent before the last reset command. The flash check after the update
        // proves the gain value survived the restart.
        QVERIFY(names.indexOf("ssave") < names.lastIndexOf("dreset"));
        rig.runUpdate();
        QVERIFY2(rig.errors.isEmpty(), qPrintable(rig.errors.join('\n')));
        QCOMPARE(rig.sim->flashValue("gain"), QByteArray("6"));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareController)
#include "tst_firmwarecontroller.moc"
