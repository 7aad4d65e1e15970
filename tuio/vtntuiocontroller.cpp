/*
 * Runs and supervises the separate vortane-lintra-tuio bridge process from the list of TUIO
 * clients stored in QSettings. arguments() turns each started client into a group of ten
 * arguments, sorted by serial. serve() drops the groups of paused serials, then launches the
 * bridge, or stops it and relaunches it with the new list. finished() restarts a bridge that died
 * on its own after a growing delay, and halt() escalates from terminate to kill on timers. A
 * process-wide Registry shared by every controller counts Pause objects per serial, and an
 * identity file plus an autostart entry on disk let a later run or a login session find and end or
 * restart the bridge.
 */
#include "vtntuiocontroller.h"

#include "vtnclock.h"
#include "vtntuiooptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>

Q_LOGGING_CATEGORY(lcTuioControl, "vtn.tuio.control")

namespace {

// Holds a list of maps with the keys serial, client, port, started, or and spec.
const char* const kClientsKey = "tuio/listClients";

// A value for an Exec line of a desktop entry: quoted, with the reserved
// characters escaped and field codes disarmed.
QString desktopQuoted(const QString& arg)
{
    // Puts two backslashes before each of the characters quote, backtick, dollar and backslash,
    // and doubles each percent sign. For example, a$b becomes "a\\$b" and 50% becomes "50%%".
    QString out;
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Quarter turns of a desktop screen from its native orientation, as the
// screen calibration counts them (VTNScreens): the controller's calibration
// and the bridge must agree. Where the platform knows no native orientation
// (X11) this is 0 and the calibration itself takes the turn in.
int desktopOrientation(int index)
{
    // Without a GUI application there are no screens to ask, so 0 is returned.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size())
        return 0;
    const QScreen* screen = screens.at(index);
    // The angle can be negative, and the double modulo maps it into 0..3. For example, -90 gives
    // -1, and ((-1 % 4) + 4) % 4 gives 3.
    return ((screen->angleBetween(screen->nativeOrientation(), screen->orientation()) / 90) % 4 + 4) % 4;
}

// The arguments a bridge of ours runs with, from its process; empty when
// they cannot be read.
QStringList commandLineOf(qint64 pid)
{
    // Reads Linux procfs, where cmdline is NUL-separated with a trailing NUL. For example,
    // "prog\0-d\0X\0" splits to ["prog","-d","X",""], then drops the empty last entry, then drops
    // prog, giving ["-d","X"].
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray& a : file.readAll().split('\0'))
        args.append(QString::fromLocal8Bit(a));
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args.mid(1);
}

// Each client's group of arguments: "-d SERIAL" and four options with their values.
constexpr int kGroupSize = 10;

} // namespace

// The controllers of this program and the controllers paused now.
class VTNTuioController::Registry
{
public:
    // A function-local static, so all controllers and Pause objects in the process share one
    // instance.
    static Registry& get()
    {
        static Registry registry;
        return registry;
    }

    QList<VTNTuioController*> controllers;
    // A count rather than a flag, so that nested pauses of one serial need all of their releases
    // before the serial is served again.
    QHash<QString, int> paused; // serial (upper case) -> pauses held
    // A bridge of no controller of ours (started at login or left by an
    // earlier run) ended for a pause: its arguments, to start it again.
    QStringList leftoverArgs;

    bool anyWanted() const
    {
        return std::any_of(controllers.cbegin(), controllers.cend(), [](const VTNTuioController* c) { return c->m_wanted; });
    }

    // Re-serves each wanted controller so that groups of paused serials are dropped or restored.
    // If no controller wants a bridge, any bridge still running for a paused serial is ended, and
    // its arguments are kept so that ~Pause can start it again.
    void changed()
    {
        for (VTNTuioController* c : qAsConst(controllers)) {
            if (c->m_wanted)
                c->serve();
        }
        if (paused.isEmpty() || anyWanted())
            return;
        // Nobody here runs a bridge; one may run all the same.
        const QStringList args = liveLeftoverArgs();
        // Steps over whole groups and looks at the serial at offset 1 of each. The i + 1 guard
        // keeps a short or odd argument list in bounds.
        for (int i = 0; i + 1 < args.size(); i += kGroupSize) {
            if (paused.contains(args.at(i + 1).toUpper())) {
                qCInfo(lcTuioControl) << "pausing the TUIO bridge left running for controller" << args.at(i + 1);
                endLeftover();
                leftoverArgs = args;
                return;
            }
        }
    }

    // The arguments of the live bridge named by the identity file, if it is ours.
    static QStringList liveLeftoverArgs()
    {
        const qint64 pid = leftoverPid();
        return pid > 0 ? commandLineOf(pid) : QStringList();
    }
};

// Only a serial's first pause calls changed(). The serial is upper-cased here and in the lookups,
// so pauses match regardless of case.
VTNTuioController::Pause::Pause(const QString& serial)
    : m_serial(serial.toUpper())
{
    Registry& r = Registry::get();
    if (r.paused[m_serial]++ == 0)
        r.changed();
}

VTNTuioController::Pause::~Pause()
{
    Registry& r = Registry::get();
    // An inner pause of the same serial only lowers the count.
    if (--r.paused[m_serial] > 0)
        return;
    r.paused.remove(m_serial);
    // A screen recorded on the pause, meaning m_screen is at least 0, is given to every controller
    // before they re-serve.
    if (m_screen >= 0) {
        for (VTNTuioController* c : qAsConst(r.controllers))
            c->setScreen(m_screen);
    }
    r.changed();
    // The left-running bridge is restarted only once no pause remains and no controller runs its
    // own. It is started detached so that it outlives this process.
    if (r.paused.isEmpty() && !r.leftoverArgs.isEmpty() && !r.anyWanted()) {
        // Started again as it ran: on its own, as a start at login does.
        qint64 pid = 0;
        if (!QProcess::startDetached(serverProgram(), r.leftoverArgs, QString(), &pid))
            qCWarning(lcTuioControl) << "the TUIO bridge could not be started again";
        r.leftoverArgs.clear();
    }
}

QStringList VTNTuioController::pausedSerials()
{
    return Registry::get().paused.keys();
}

// Timers come from the clock, so tests can drive them with a manual clock. In a GUI application,
// the controller also re-serves whenever a screen turns, is added or is removed.
VTNTuioController::VTNTuioController(QObject* parent, VTNClock* clock)
    : QObject(parent)
    , m_clock(clock ? clock : VTNClock::system())
    , m_restart(m_clock->createTimer())
    , m_escalate(m_clock->createTimer())
    , m_orientation(desktopOrientation)
{
    m_restart->setCallback([this] { launch(); });
    Registry::get().controllers.append(this);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto follow = [this](QScreen* screen) {
            // QScreen reports orientationChanged only for orientations in this mask.
            screen->setOrientationUpdateMask(Qt::PortraitOrientation | Qt::LandscapeOrientation
                                             | Qt::InvertedPortraitOrientation | Qt::InvertedLandscapeOrientation);
            connect(screen, &QScreen::orientationChanged, this, &VTNTuioController::screensChanged);
        };
        for (QScreen* screen : QGuiApplication::screens())
            follow(screen);
        connect(app, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
            follow(screen);
            screensChanged();
        });
        connect(app, &QGuiApplication::screenRemoved, this, &VTNTuioController::screensChanged);
    }
}

void VTNTuioController::screensChanged()
{
    if (m_wanted)
        serve();
}

void VTNTuioController::setOrientationSource(OrientationSource source)
{
    // An empty source restores the desktop orientation.
    m_orientation = source ? std::move(source) : OrientationSource(desktopOrientation);
}

VTNTuioController::~VTNTuioController()
{
    Registry::get().controllers.removeAll(this);
    m_restart->stop();
    m_escalate->stop();
    if (m_process) {
        // The window is closing: the bridge goes with it, bounded.
        m_process->disconnect(this);
        m_process->terminate();
        if (!m_process->waitForFinished(500))
            m_process->kill(); // QProcess waits for the killed child as it goes
        QFile::remove(identityPath());
    }
}

QVariantList VTNTuioController::clients() const
{
    return QSettings().value(QLatin1String(kClientsKey)).toList();
}

void VTNTuioController::setClients(const QVariantList& clients)
{
    QSettings().setValue(QLatin1String(kClientsKey), clients);
    emit clientsChanged();
}

// Returns the first started entry for the serial, otherwise the first entry at all. For example,
// with an unstarted entry followed by a started one, the started one wins. An empty serial gives
// an empty map, and spec is clamped to 1 or 2.
QVariantMap VTNTuioController::recognition(const QString& serial) const
{
    QVariantMap found;
    bool foundStarted = false;
    for (const QVariant& v : clients()) {
        const QVariantMap c = v.toMap();
        if (serial.isEmpty() || c.value(QStringLiteral("serial")).toString().compare(serial, Qt::CaseInsensitive) != 0)
            continue;
        const bool started = c.value(QStringLiteral("started")).toBool();
        if (!found.isEmpty() && (foundStarted || !started))
            continue;
        found = {{QStringLiteral("oR"), c.value(QStringLiteral("or")).toString() == QLatin1String("1")},
                 {QStringLiteral("spec"), qBound(1, c.value(QStringLiteral("spec"), 1).toInt(), 2)}};
        foundStarted = started;
    }
    return found;
}

void VTNTuioController::setScreen(int screen)
{
    // Negative indices are ignored. m_screen is the screen index passed in -tuiodo.
    if (screen == m_screen || screen < 0)
        return;
    m_screen = screen;
    emit screenChanged();
}

qint64 VTNTuioController::pid() const
{
    // Returns 0 while no bridge process object exists.
    return m_process ? m_process->processId() : 0;
}

QString VTNTuioController::serverProgram()
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/vortane-lintra-tuio");
}

QString VTNTuioController::identityPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1String("/vortane-lintra-tuio.pid");
}

QString VTNTuioController::autostartPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/autostart/vortane-lintra-tuio.desktop");
}

QStringList VTNTuioController::arguments(QString* error) const
{
    struct Group
    {
        QString serial;
        QStringList args;
        int spec;
    };
    QList<Group> groups;
    // The orientation is taken from the source for the current screen and clamped to 0..3 quarter
    // turns.
    const int orientation = qBound(0, m_orientation(m_screen), 3);
    const QVariantList list = clients();
    for (int i = 0; i < list.size(); ++i) {
        const QVariantMap c = list.at(i).toMap();
        if (!c.value(QStringLiteral("started")).toBool())
            continue;
        const QString serial = c.value(QStringLiteral("serial")).toString();
        const QString host = c.value(QStringLiteral("client"), QStringLiteral("127.0.0.1")).toString();
        const QString port = c.value(QStringLiteral("port"), QStringLiteral("3333")).toString();
        QString why;
        // Any invalid started client makes the whole list empty. Error numbers are 1-based, so the
        // first entry is "Client 1".
        if (!VTNTuioOptions::isValidSerial(serial))
            why = QStringLiteral("no valid controller serial");
        else if (!VTNTuioOptions::isValidHost(host))
            why = QStringLiteral("\"%1\" is no host name or address").arg(host);
        else if (!VTNTuioOptions::parsePort(port))
            why = QStringLiteral("the port must be a number from 1 to 65535, not \"%1\"").arg(port);
        if (!why.isEmpty()) {
            if (error)
                *error = QStringLiteral("Client %1: %2.").arg(i + 1).arg(why);
            return {};
        }
        // 0 means markers are off. Otherwise the marker generation is clamped to 1 or 2, which
        // matches what the bridge's -tuioor accepts.
        const int spec = c.value(QStringLiteral("or")).toString() == QLatin1String("1")
                             ? qBound(1, c.value(QStringLiteral("spec"), 1).toInt(), 2)
                             : 0;
        for (const Group& g : groups) {
            // Two clients of one serial with spec 1 and spec 2 conflict. A client with spec 0
            // conflicts with neither of them.
            if (g.serial == serial && g.spec && spec && g.spec != spec) {
                if (error)
                    *error = QStringLiteral("Two clients of controller %1 ask for different marker generations; "
                                            "a controller recognises one at a time.")
                                 .arg(serial);
                return {};
            }
        }
        // A host containing a colon is taken as IPv6 and bracketed. For example, ::1 with port
        // 3333 gives [::1]:3333.
        const QString endpoint = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host, port)
                                                                  : QStringLiteral("%1:%2").arg(host, port);
        groups.append({serial,
                       {QStringLiteral("-d"), serial, QStringLiteral("-tctlrc"), QStringLiteral("1"),
                        QStringLiteral("-tuiodo"), QStringLiteral("%1 %2").arg(m_screen).arg(orientation),
                        QStringLiteral("-tuioor"),
                        QString::number(spec), QStringLiteral("-tuio"), endpoint},
                       spec});
    }
    if (groups.isEmpty()) {
        if (error)
            *error = QStringLiteral("No started TUIO client.");
        return {};
    }
    // Stable sorting keeps the list order of clients within one serial. Sorting lets serve()
    // compare argument lists directly.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.serial < b.serial; });
    QStringList args;
    for (const Group& g : groups)
        args += g.args;
    return args;
}

void VTNTuioController::setStatus(Status status, const QString& message)
{
    m_status = status;
    m_message = message;
    emit statusChanged();
}

bool VTNTuioController::start()
{
    QString error;
    const QStringList args = arguments(&error);
    if (args.isEmpty()) {
        stop();
        // If halt() is still waiting for the bridge to exit, the status stays Stopping, so the
        // pending stop still completes.
        setStatus(m_status == Stopping ? Stopping : Failed, error);
        return false;
    }
    if (!QFileInfo(serverProgram()).isExecutable()) {
        setStatus(Failed, QStringLiteral("The TUIO bridge %1 is missing.").arg(serverProgram()));
        return false;
    }
    m_wanted = true;
    // Clearing this keeps a later Pause release from also restarting the bridge that was left
    // running.
    Registry::get().leftoverArgs.clear(); // ours from now on
    m_allArgs = args;
    m_backoff = kFirstBackoffMs;
    writeAutostart(args);
    serve();
    return true;
}

void VTNTuioController::serve()
{
    // Arguments are rebuilt so that changed clients or screens are applied. If they are now
    // invalid, the last good list is kept.
    const QStringList all = arguments();
    if (!all.isEmpty())
        m_allArgs = all;
    const QStringList paused = pausedSerials();
    QStringList served;
    for (int i = 0; i + kGroupSize <= m_allArgs.size(); i += kGroupSize) {
        if (!paused.contains(m_allArgs.at(i + 1).toUpper()))
            served += m_allArgs.mid(i, kGroupSize);
    }
    const bool running = m_process && m_process->state() != QProcess::NotRunning;
    // Nothing is done when the served list is unchanged and the bridge is either running without
    // being stopped or waiting for a timed restart.
    if (served == m_args && ((running && m_status != Stopping) || m_status == Restarting))
        return; // already so
    m_args = served;
    if (served.isEmpty()) {
        // Every controller is paused: no bridge until one is served again.
        m_restart->stop();
        // halt() returns true only when nothing was running. Otherwise finished() later sets
        // Stopped with the paused message, because m_args is empty.
        if (!halt() || m_status != Stopped)
            return;
        setStatus(Stopped, pausedMessage());
        return;
    }
    if (running) {
        // Running with other clients: the new list takes over once it stopped.
        halt();
        connect(this, &VTNTuioController::stopFinished, this, [this](bool stopped) {
            disconnect(this, &VTNTuioController::stopFinished, this, nullptr);
            if (stopped && m_wanted && !m_args.isEmpty())
                launch();
        });
        return;
    }
    launch();
}

QString VTNTuioController::pausedMessage() const
{
    return QStringLiteral("The TUIO bridge waits while controller %1 is in use.")
        .arg(pausedSerials().join(QStringLiteral(", ")));
}

void VTNTuioController::launch()
{
    m_restart->stop();
    // The old QProcess may still be emitting, so it is deleted later. Before the first launch, a
    // bridge left by an earlier run or started at login is ended.
    if (m_process)
        m_process->deleteLater();
    else
        endLeftover(); // one bridge per session: not a second one beside it
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_killed = false;
    connect(m_process, &QProcess::started, this, [this] {
        // Records when the bridge started, so finished() can tell a steady run from a quick crash.
        m_startedAt = m_clock->monotonicMsecs();
        writeIdentity();
        setStatus(Running);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // A process that fails to start never emits finished, so the restart path is entered here
        // instead.
        if (e == QProcess::FailedToStart)
            finished();
    });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { finished(); });
    setStatus(Starting);
    m_process->start(serverProgram(), m_args);
}

void VTNTuioController::finished()
{
    QFile::remove(identityPath());
    // Stopping means the exit was requested by halt(), so it is reported rather than restarted.
    if (m_status == Stopping) {
        m_escalate->stop();
        setStatus(Stopped, m_wanted && m_args.isEmpty() ? pausedMessage() : QString());
        emit stopFinished(true, QString());
        return;
    }
    // Died by itself: start again after a pause that grows while it keeps dying.
    if (m_clock->monotonicMsecs() - m_startedAt >= kSteadyMs && m_startedAt)
        m_backoff = kFirstBackoffMs;
    const QString why = m_process ? m_process->errorString() : QString();
    qCWarning(lcTuioControl) << "the TUIO bridge ended:" << why << "- again in" << m_backoff << "ms";
    // The delay is shown in whole seconds through integer division.
    setStatus(Restarting, QStringLiteral("The TUIO bridge ended; starting it again in %1 s.").arg(m_backoff / 1000));
    m_startedAt = 0;
    m_restart->start(m_backoff);
    m_backoff = qMin(m_backoff * 2, kMaxBackoffMs);
}

bool VTNTuioController::stop()
{
    // Clearing m_wanted keeps serve(), screen changes and the registry from starting the bridge
    // again.
    m_wanted = false;
    m_args.clear();
    QFile::remove(autostartPath());
    return halt();
}

bool VTNTuioController::halt()
{
    m_restart->stop();
    // Returns true only if it is already stopped. Otherwise the result arrives later through
    // finished() or the escalation timer.
    if (!m_process || m_process->state() == QProcess::NotRunning) {
        if (m_status != Stopping) {
            setStatus(Stopped);
            // The identity file is removed only for a process of ours. One left by an earlier run
            // belongs to reset().
            if (m_process) // ours; one left by an earlier run is for reset()
                QFile::remove(identityPath());
        }
        return m_status == Stopped;
    }
    if (m_status == Stopping)
        return false;
    setStatus(Stopping);
    m_process->terminate();
    // After kTerminateMs the bridge is killed once. If it is still alive kKillMs later, the stop
    // is reported as Failed.
    m_escalate->setCallback([this] {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        if (!m_killed) {
            m_killed = true;
            m_process->kill();
            m_escalate->start(kKillMs);
            return;
        }
        setStatus(Failed, QStringLiteral("The TUIO bridge (process %1) did not stop.").arg(m_process->processId()));
        emit stopFinished(false, m_message);
    });
    m_escalate->start(kTerminateMs);
    return false;
}

bool VTNTuioController::reset()
{
    const bool stopped = stop();
    QFile::remove(autostartPath());
    // When no process of ours exists, a bridge left running from an earlier run or login is ended
    // as well.
    if (!m_process)
        endLeftover();
    return stopped;
}

qint64 VTNTuioController::leftoverPid()
{
    // Only a live process of our own program named by the identity file.
    QFile file(identityPath());
    // The file format is the pid line followed by the program path line.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // pid > 1 rules out 0 and init. The process's executable link must resolve to the canonical
    // path of this bridge program, so a reused pid of another program is never signalled.
    return ok && pid > 1 && !exe.isEmpty() && exe == QFileInfo(serverProgram()).canonicalFilePath() ? pid : 0;
}

void VTNTuioController::endLeftover()
{
    // A bridge left behind by an earlier run (or started at login).
    const qint64 pid = leftoverPid();
    if (pid > 0) {
        qCInfo(lcTuioControl) << "ending the TUIO bridge left running, process" << pid;
        ::kill(pid_t(pid), SIGTERM);
    }
    // The identity file is removed even when no live bridge matched, so a stale pid is not checked
    // again.
    QFile::remove(identityPath());
}

void VTNTuioController::writeIdentity()
{
    QSaveFile file(identityPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Uses the same two-line format that the bridge writes itself, so the bridge's exit check on
    // the first line still matches.
    file.write(QByteArray::number(m_process->processId()) + '\n' + serverProgram().toUtf8() + '\n');
    file.commit();
}

bool VTNTuioController::writeAutostart(const QStringList& args)
{
    // Creates the autostart directory if it does not exist yet.
    QDir().mkpath(QFileInfo(autostartPath()).absolutePath());
    QSaveFile file(autostartPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QStringList exec{desktopQuoted(serverProgram())};
    for (const QString& a : args)
        exec.append(desktopQuoted(a));
    file.write("[Desktop Entry]\nType=Application\nName=Vortane Lintra TUIO bridge\nExec=");
    file.write(exec.join(QLatin1Char(' ')).toUtf8());
    file.write("\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    return file.commit();
}
