// Hot-plug chaos on the simulator: several controllers are plugged,
// unplugged, restarted into their loader and back at random while settings
// are written and saved, touches and frames are captured and firmware
// updates run (some with a loader fault, all with events on the other
// controllers in the middle of the download). Nothing may crash, wait without
// end, keep a device object alive after its manager, or lose a setting
// whose save the controller finished.
//
// The run is fixed by its seed, printed at the start:
//   VTN_CHAOS_SEED=N   replays run N (default 20261212)
//   VTN_CHAOS_STEPS=N  events of the run (default 2000; 20000 or more for a long run)
// Everything runs on the manual clock: no real waiting.

#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtntouchentity.h"
#include "vtndevicemanager.h"
#include "vtndevicereader.h"
#include "vtndevicereadframe.h"
#include "vtnfirmwarewriter.h"
#include "vtnmanualclock.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"
#include "dfu/vtnfirmwareupdatejob.h"

#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <iterator>
#include <map>
#include <memory>

namespace {

constexpr quint32 kDefaultSeed = 20261212;
constexpr int kDefaultSteps = 2000;
// The longest a firmware update may take on the clock (its own limits plus
// the restarts), in turns of 50 ms.
constexpr int kDrainTurns = 4000;

int environmentNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

} // namespace

class TestHotplugChaos : public QObject
{
    Q_OBJECT

private:
    // What the test knows of one controller's saved threshold.
    struct Saves
    {
        QByteArray saved;      // in flash for sure
        QByteArray pending;    // an answered "ssave" whose flash write may still run
        qint64 pendingAt = -1; // clock time of that "ssave"
    };

    struct Counts
    {
        QMap<QString, int> events;
        int savesKept = 0;
        int savesCutByUnplug = 0;
        int touchReports = 0;
        int frames = 0;
        int updatesSucceeded = 0;
        int updatesFailed = 0;
    };

    VTNManualClock m_clock;
    QTemporaryDir m_state;
    std::shared_ptr<VTNSimBus> m_bus;
    std::unique_ptr<VTNDeviceManager> m_manager;
    std::unique_ptr<VTNFirmwareUpdateJob> m_job;
    QRandomGenerator m_random;
    std::map<QString, Saves> m_saves;
    QList<QPointer<VTNDevice>> m_devicesSeen;
    QStringList m_trail; // the last events, for a failure message
    QHash<QString, QStringList> m_trails; // the same for each controller
    Counts m_counts;
    int m_step = 0;
    bool m_jobFinished = false;
    bool m_duringDownload = false; // an event inside one of the download's requests

    QStringList serials() const
    {
        QStringList list;
        for (const auto& controller : m_bus->controllers())
            list << controller->serialNumber();
        return list;
    }

    QString pick(const QStringList& from) { return from.at(int(m_random.bounded(quint32(from.size())))); }

    void note(const QString& kind, const QString& what)
    {
        ++m_counts.events[kind];
        const QString line = QStringLiteral("%1 @%2: %3 %4").arg(m_step).arg(m_clock.msecsSinceEpoch()).arg(kind, what);
        m_trail << (m_duringDownload ? line + QStringLiteral(" (during the download)") : line);
        if (m_trail.size() > 25)
            m_trail.removeFirst();
        QStringList& own = m_trails[what.section(QLatin1Char(' '), 0, 0)];
        own << line;
        if (own.size() > 15)
            own.removeFirst();
    }

    // The step and the last events, those of `serial` too.
    QByteArray where(const QString& serial = QString()) const
    {
        const QString separator = QStringLiteral("\n  ");
        QString text = QStringLiteral("step %1; last events:\n  %2").arg(m_step).arg(m_trail.join(separator));
        if (!serial.isEmpty())
            text += QStringLiteral("\nlast events of %1:\n  %2").arg(serial, m_trails.value(serial).join(separator));
        return text.toLocal8Bit();
    }

    VTNDeviceHID* hid(const QString& serial) const
    {
        return qobject_cast<VTNDeviceHID*>(m_manager->findDeviceBySerial(serial));
    }

    // Lets queued work and deleted devices go, and time pass.
    void turn(int msec)
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        commitFinishedSaves();
        m_clock.advance(msec);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A save whose flash write had its time is in flash: only pulling the
    // cable during the write loses one, restarts wait for it.
    void commitFinishedSaves()
    {
        for (auto& entry : m_saves) {
            Saves& s = entry.second;
            if (s.pendingAt >= 0 && m_clock.msecsSinceEpoch() >= s.pendingAt + VTNSimController::kFlashWriteMs) {
                s.saved = s.pending;
                s.pendingAt = -1;
                ++m_counts.savesKept;
            }
        }
    }

    // Only a save changes the flash: between saves it holds the last one
    // that finished.
    void checkFlash()
    {
        for (const auto& entry : m_saves) {
            if (entry.second.pendingAt >= 0)
                continue;
            const QByteArray flash = m_bus->controller(entry.first)->flashValue("th");
            if (flash != entry.second.saved) {
                qWarning("%s", where(entry.first).constData());
                QFAIL(qPrintable(QStringLiteral("%1 holds th %2 in flash, the last finished save was %3")
                                     .arg(entry.first, QString::fromLatin1(flash),
                                          QString::fromLatin1(entry.second.saved))));
            }
        }
    }

    // --- the events ---------------------------------------------------------------

    void unplug(const QString& serial)
    {
        commitFinishedSaves();
        Saves& s = m_saves[serial];
        if (m_bus->unplug(serial)) {
            note(QStringLiteral("unplug"), serial);
            if (s.pendingAt >= 0) {
                s.pendingAt = -1; // pulled during the flash write: the controller keeps its old flash
                ++m_counts.savesCutByUnplug;
            }
        }
    }

    void plug(const QString& serial)
    {
        if (m_bus->plug(m_bus->controller(serial)))
            note(QStringLiteral("plug"), serial);
    }

    void restartIntoLoader(const QString& serial)
    {
        if (VTNDeviceHID* device = hid(serial)) {
            note(QStringLiteral("restart-into-loader"), serial);
            device->reboot(true);
        }
    }

    void leaveLoader(const QString& serial)
    {
        if (m_bus->leaveDfu(serial))
            note(QStringLiteral("return"), serial);
    }

    void writeSetting(const QString& serial)
    {
        VTNDeviceHID* device = hid(serial);
        if (!device)
            return;
        const int value = 10 + int(m_random.bounded(41u)); // within every product's range
        const bool save = m_random.bounded(4u) != 0;
        note(save ? QStringLiteral("write-and-save") : QStringLiteral("write"),
             QStringLiteral("%1 th %2").arg(serial).arg(value));
        const QString answer = device->d_func()->request(QStringLiteral("th"), QString::number(value));
        if (!save || answer.isEmpty() || answer.contains(QLatin1String("rror")))
            return;
        const QString saved = device->d_func()->request(QStringLiteral("ssave"));
        if (saved.isEmpty() || saved.contains(QLatin1String("rror")))
            return;
        commitFinishedSaves();
        Saves& s = m_saves[serial];
        s.pending = answer.toLatin1();
        s.pendingAt = m_clock.msecsSinceEpoch();
    }

    void toggleTouches(const QString& serial)
    {
        VTNDeviceHID* device = hid(serial);
        if (!device)
            return;
        if (device->isCapturingTouches()) {
            note(QStringLiteral("touches-off"), serial);
            device->stopCaptureTouches();
            return;
        }
        note(QStringLiteral("touches-on"), serial);
        if (!device->property("chaosCounted").toBool()) {
            device->setProperty("chaosCounted", true);
            connect(device, &VTNDeviceHID::touchesReceived, this, [this] { ++m_counts.touchReports; });
        }
        device->startCaptureTouches();
    }

    void readFrame(const QString& serial)
    {
        VTNDeviceHID* device = hid(serial);
        if (!device)
            return;
        note(QStringLiteral("frame"), serial);
        VTNDeviceReadFrame reader(device);
        if (reader.isUsable() && reader.readFrame())
            ++m_counts.frames;
    }

    void startUpdate(const QString& serial)
    {
        if (!hid(serial) || (m_job && !m_jobFinished))
            return;
        const auto controller = m_bus->controller(serial);
        // The simulated controller keeps its generation's answers (settings
        // version, no build string): firmware of its own generation.
        const bool oldGeneration = controller->config().firmwareRelease < 0x0200;
        const quint16 release = quint16((oldGeneration ? 0x0110 : 0x0230) + m_random.bounded(0x20u));
        const bool dfuse = m_random.bounded(2u) == 0;
        // Half of the downloads meet a loader fault at some block.
        static const VTNSimDfuFault faults[] = {VTNSimDfuFault::Stall, VTNSimDfuFault::StuckBusy,
                                                VTNSimDfuFault::ShortStatus, VTNSimDfuFault::Unplug,
                                                VTNSimDfuFault::ResetInManifestation, VTNSimDfuFault::Corrupt};
        const auto loader = static_cast<VTNSimUsbBackend&>(m_bus->usb()).loader(serial);
        const bool faulty = m_random.bounded(2u) == 0;
        const VTNSimDfuFault fault =
            faulty ? faults[m_random.bounded(quint32(std::size(faults)))] : VTNSimDfuFault::None;
        loader->setFault(fault, int(m_random.bounded(8u)));
        // The other controllers go on meanwhile: now and then, at the start
        // of one of the download's requests, something happens to one of them.
        loader->setTransferHandler([this, serial] {
            if (m_duringDownload || m_random.bounded(25u) != 0)
                return;
            m_duringDownload = true;
            randomEvent(serial);
            m_duringDownload = false;
        });
        note(QStringLiteral("firmware-update"), QStringLiteral("%1 release %2 %3 fault %4")
                                                   .arg(serial)
                                                   .arg(release, 0, 16)
                                                   .arg(dfuse ? "DfuSe" : "DFU")
                                                   .arg(int(fault)));
        m_job = std::make_unique<VTNFirmwareUpdateJob>(*m_manager, &m_clock);
        m_job->setBlockingDownload(true);
        m_jobFinished = false;
        int finishes = 0;
        connect(m_job.get(), &VTNFirmwareUpdateJob::finished, this, [this, serial, finishes](bool ok) mutable {
            QVERIFY2(++finishes == 1, "an update finished twice");
            m_jobFinished = true;
            static_cast<VTNSimUsbBackend&>(m_bus->usb()).loader(serial)->setTransferHandler({});
            ok ? ++m_counts.updatesSucceeded : ++m_counts.updatesFailed;
            if (ok) {
                VTNDeviceHID* back = hid(serial);
                QVERIFY2(back && back->version() == m_job->version(), where().constData());
            }
        });
        const quint16 product = quint16(controller->productId());
        m_job->start(serial, VTNFirmwareWriter::simulatedFirmwareFile(release, product, dfuse));
    }

    // One event on a controller other than `spared` (the one being updated).
    void randomEvent(const QString& spared = QString())
    {
        QStringList candidates = serials();
        candidates.removeAll(spared);
        const QString serial = pick(candidates);
        switch (m_random.bounded(10u)) {
        case 0:
            unplug(serial);
            break;
        case 1:
            plug(serial);
            break;
        case 2:
            restartIntoLoader(serial);
            break;
        case 3:
            leaveLoader(serial);
            break;
        case 4:
        case 5:
            writeSetting(serial);
            break;
        case 6:
            toggleTouches(serial);
            break;
        case 7:
            readFrame(serial);
            break;
        case 8:
            if (m_random.bounded(4u) == 0 && spared.isEmpty())
                startUpdate(serial);
            break;
        default:
            break; // time only
        }
    }

    // Every controller back on the bus in HID mode, every update over.
    void settle()
    {
        for (int i = 0; i < kDrainTurns && m_job && !m_jobFinished; ++i)
            turn(50);
        QVERIFY2(!m_job || m_jobFinished, "a firmware update never finished: " + where());
        for (const QString& serial : serials()) {
            if (m_bus->mode(serial) != VTNSimBus::Mode::Hid || !m_bus->controller(serial)->isPlugged()) {
                unplug(serial);
                plug(serial);
            }
        }
        for (int i = 0; i < 100; ++i)
            turn(100); // restarts, validation retries, flash writes
        for (const QString& serial : serials())
            QVERIFY2(hid(serial), qPrintable(QStringLiteral("%1 is not back in HID mode; ").arg(serial) + where()));
    }

private slots:
    void initTestCase()
    {
        // The touch and frame reads run on this thread, stepped by the clock.
        VTNDeviceReader::setThreadedByDefault(false);
        QVERIFY(m_state.isValid());
    }

    void chaos()
    {
        const quint32 seed = quint32(environmentNumber("VTN_CHAOS_SEED", int(kDefaultSeed)));
        const int steps = environmentNumber("VTN_CHAOS_STEPS", kDefaultSteps);
        qInfo("hot-plug chaos: seed %u, %d events (replay with VTN_CHAOS_SEED=%u VTN_CHAOS_STEPS=%d)", seed, steps,
              seed, steps);
        m_random.seed(seed);

        // An older generation beside current ones: its restart goes through report 7.
        VTNSimControllerConfig old = VTNSimControllerConfig::forProduct(6);
        old.firmwareRelease = 0x0114;
        old.settingsVersion = QStringLiteral("1.005");
        QList<VTNSimControllerConfig> configs{VTNSimControllerConfig::forProduct(2),
                                              VTNSimControllerConfig::forProduct(4),
                                              VTNSimControllerConfig::forProduct(32), old};
        for (VTNSimControllerConfig& config : configs)
            config.stateDirectory = m_state.path();
        m_bus = std::make_shared<VTNSimBus>(configs, &m_clock);
        m_bus->setRestartDelay(300);
        m_manager = std::make_unique<VTNDeviceManager>(true, m_bus);
        connect(m_manager.get(), &VTNDeviceManager::deviceInserted, this,
                [this](VTNDevice* device) { m_devicesSeen << device; });
        m_manager->start();
        for (const QString& serial : serials())
            m_saves[serial].saved = m_bus->controller(serial)->flashValue("th");

        for (m_step = 0; m_step < steps; ++m_step) {
            randomEvent();
            if (QTest::currentTestFailed())
                return;
            turn(int(m_random.bounded(400u)));
            checkFlash();
            if (QTest::currentTestFailed())
                return;
        }
        settle();
        if (QTest::currentTestFailed())
            return;

        // What was saved is what the controllers hold, seen through the
        // program and kept in their flash copies.
        for (const QString& serial : serials()) {
            const QByteArray expected = m_saves[serial].saved;
            QVERIFY2(m_saves[serial].pendingAt < 0, where().constData());
            QCOMPARE(m_bus->controller(serial)->flashValue("th"), expected);
            m_bus->unplug(serial);
            plug(serial);
            turn(100);
            VTNDeviceHID* device = hid(serial);
            QVERIFY2(device, where().constData());
            QCOMPARE(device->d_func()->request(QStringLiteral("th")).toLatin1(), expected);
            VTNSimControllerConfig fresh = m_bus->controller(serial)->config();
            fresh.stateDirectory = m_state.path();
            QCOMPARE(VTNSimController(fresh).value("th"), expected);
        }

        // No device object outlives its manager.
        m_job.reset();
        m_manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int alive = 0;
        for (const QPointer<VTNDevice>& device : m_devicesSeen)
            alive += device ? 1 : 0;
        QCOMPARE(alive, 0);

        QStringList kinds;
        for (auto it = m_counts.events.cbegin(); it != m_counts.events.cend(); ++it)
            kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        qInfo("events: %s", qPrintable(kinds.join(QStringLiteral(", "))));
        qInfo("saves kept %d, cut by an unplug during the flash write %d; touch reports %d, frames %d; updates "
              "succeeded %d, failed %d; device objects %d; %lld ms on the clock",
              m_counts.savesKept, m_counts.savesCutByUnplug, m_counts.touchReports, m_counts.frames,
              m_counts.updatesSucceeded, m_counts.updatesFailed, int(m_devicesSeen.size()),
              m_clock.msecsSinceEpoch() - 1'700'000'000'000);
    }
};

QTEST_GUILESS_MAIN(TestHotplugChaos)
#include "tst_hotplugchaos.moc"
