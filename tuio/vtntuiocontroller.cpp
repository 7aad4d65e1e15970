#include "vtntuiocontroller.h"

#include "vtnclock.h"
#include "vtntuiooptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>

Q_LOGGING_CATEGORY(lcTuioControl, "vtn.tuio.control")

namespace {

const char* const kClientsKey = "tuio/listClients";

// A value for an Exec line of a desktop entry: quoted, with the reserved
// characters escaped and field codes disarmed.
QString desktopQuoted(const QString& arg)
{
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

} // namespace

VTNTuioController::VTNTuioController(QObject* parent, VTNClock* clock)
    : QObject(parent)
    , m_clock(clock ? clock : VTNClock::system())
    , m_restart(m_clock->createTimer())
    , m_escalate(m_clock->createTimer())
{
    m_restart->setCallback([this] { launch(); });
}

VTNTuioController::~VTNTuioController()
{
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

void VTNTuioController::setScreen(int screen)
{
    if (screen == m_screen || screen < 0)
        return;
    m_screen = screen;
    emit screenChanged();
}

qint64 VTNTuioController::pid() const
{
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
    const QVariantList list = clients();
    for (int i = 0; i < list.size(); ++i) {
        const QVariantMap c = list.at(i).toMap();
        if (!c.value(QStringLiteral("started")).toBool())
            continue;
        const QString serial = c.value(QStringLiteral("serial")).toString();
        const QString host = c.value(QStringLiteral("client"), QStringLiteral("127.0.0.1")).toString();
        const QString port = c.value(QStringLiteral("port"), QStringLiteral("3333")).toString();
        QString why;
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
        const int spec = c.value(QStringLiteral("or")).toString() == QLatin1String("1")
                             ? qBound(1, c.value(QStringLiteral("spec"), 1).toInt(), 2)
                             : 0;
        for (const Group& g : groups) {
            if (g.serial == serial && g.spec && spec && g.spec != spec) {
                if (error)
                    *error = QStringLiteral("Two clients of controller %1 ask for different marker generations; "
                                            "a controller recognises one at a time.")
                                 .arg(serial);
                return {};
            }
        }
        const QString endpoint = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host, port)
                                                                  : QStringLiteral("%1:%2").arg(host, port);
        groups.append({serial,
                       {QStringLiteral("-d"), serial, QStringLiteral("-tctlrc"), QStringLiteral("1"),
                        QStringLiteral("-tuiodo"), QStringLiteral("%1 0").arg(m_screen), QStringLiteral("-tuioor"),
                        QString::number(spec), QStringLiteral("-tuio"), endpoint},
                       spec});
    }
    if (groups.isEmpty()) {
        if (error)
            *error = QStringLiteral("No started TUIO client.");
        return {};
    }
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
        setStatus(m_status == Stopping ? Stopping : Failed, error);
        return false;
    }
    if (!QFileInfo(serverProgram()).isExecutable()) {
        setStatus(Failed, QStringLiteral("The TUIO bridge %1 is missing.").arg(serverProgram()));
        return false;
    }
    m_args = args;
    m_backoff = kFirstBackoffMs;
    writeAutostart(args);
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Running with other clients: the new list takes over once it stopped.
        stop();
        connect(this, &VTNTuioController::stopFinished, this, [this](bool stopped) {
            disconnect(this, &VTNTuioController::stopFinished, this, nullptr);
            if (stopped)
                launch();
        });
        return true;
    }
    launch();
    return true;
}

void VTNTuioController::launch()
{
    m_restart->stop();
    if (m_process)
        m_process->deleteLater();
    else
        endLeftover(); // one bridge per session: not a second one beside it
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_killed = false;
    connect(m_process, &QProcess::started, this, [this] {
        m_startedAt = m_clock->monotonicMsecs();
        writeIdentity();
        setStatus(Running);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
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
    if (m_status == Stopping) {
        m_escalate->stop();
        setStatus(Stopped);
        emit stopFinished(true, QString());
        return;
    }
    // Died by itself: start again after a pause that grows while it keeps dying.
    if (m_clock->monotonicMsecs() - m_startedAt >= kSteadyMs && m_startedAt)
        m_backoff = kFirstBackoffMs;
    const QString why = m_process ? m_process->errorString() : QString();
    qCWarning(lcTuioControl) << "the TUIO bridge ended:" << why << "- again in" << m_backoff << "ms";
    setStatus(Restarting, QStringLiteral("The TUIO bridge ended; starting it again in %1 s.").arg(m_backoff / 1000));
    m_startedAt = 0;
    m_restart->start(m_backoff);
    m_backoff = qMin(m_backoff * 2, kMaxBackoffMs);
}

bool VTNTuioController::stop()
{
    m_restart->stop();
    QFile::remove(autostartPath());
    if (!m_process || m_process->state() == QProcess::NotRunning) {
        if (m_status != Stopping) {
            setStatus(Stopped);
            if (m_process) // ours; one left by an earlier run is for reset()
                QFile::remove(identityPath());
        }
        return m_status == Stopped;
    }
    if (m_status == Stopping)
        return false;
    setStatus(Stopping);
    m_process->terminate();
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
    if (!m_process)
        endLeftover();
    return stopped;
}

void VTNTuioController::endLeftover()
{
    // A bridge left behind by an earlier run (or started at login): ended
    // only when its identity file names a live process of our own program.
    QFile file(identityPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (ok && pid > 1 && !exe.isEmpty() && exe == QFileInfo(serverProgram()).canonicalFilePath()) {
        qCInfo(lcTuioControl) << "ending the TUIO bridge left running, process" << pid;
        ::kill(pid_t(pid), SIGTERM);
    }
    QFile::remove(identityPath());
}

void VTNTuioController::writeIdentity()
{
    QSaveFile file(identityPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(m_process->processId()) + '\n' + serverProgram().toUtf8() + '\n');
    file.commit();
}

bool VTNTuioController::writeAutostart(const QStringList& args)
{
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
