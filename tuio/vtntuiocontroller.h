#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class VTNClock;
class VTNTimer;

// Runs the TUIO bridge (vortane-lintra-tuio, from this program's own
// directory) as a supervised child for the clients stored under
// "tuio/listClients": started with an argument list (no shell), restarted
// with a growing pause when it dies, its identity kept in the runtime
// directory so that a later run can end a bridge left behind, and started at
// login through an XDG autostart entry that stop() removes again.
//
// Nothing here waits for the child: start() and stop() return at once and
// the outcome comes with statusChanged() and stopFinished().
//
// Each client's touches are turned as the screen `screen` is turned from
// its native orientation (QScreen), so that TUIO positions match what the
// screen shows ("-tuiodo \"SCREEN QUARTER-TURNS\""); a running bridge is
// started again when that screen turns.
//
// A procedure that needs a controller's touches to itself (the screen
// calibration, the configuration wizard) holds a VTNTuioController::Pause
// for its serial number while it runs:
//
//     auto pause = std::make_unique<VTNTuioController::Pause>(device->serialNumber());
//     ... the procedure ...
//     pause->setScreen(calibratedScreen); // optional: the bridge's screen from now on
//     pause.reset();                      // or let it go out of scope, on every way out
//
// While any Pause for a serial lives, the bridges of this program serve the
// other controllers only (restarted without that one, or stopped when it
// was the only one); a bridge left running by an earlier run or started at
// login that serves the controller is ended. When the last Pause for the
// serial goes, a bridge that was started is started again with every client
// (on the Pause's screen, when one was given), and one that was ended is
// started again as it ran, detached. Pauses nest; a bridge that was not
// running stays so. GUI thread only.
class VTNTuioController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList clients READ clients WRITE setClients NOTIFY clientsChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)
    Q_PROPERTY(int screen READ screen WRITE setScreen NOTIFY screenChanged)

public:
    enum Status { Stopped, Starting, Running, Restarting, Stopping, Failed };
    Q_ENUM(Status)

    static constexpr int kTerminateMs = 3000; // then the child is killed
    static constexpr int kKillMs = 2000;      // then stopping has failed
    static constexpr int kFirstBackoffMs = 1000;
    static constexpr int kMaxBackoffMs = 30000;
    static constexpr int kSteadyMs = 10000; // a run this long resets the pause

    class Pause
    {
    public:
        explicit Pause(const QString& serial);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
        // The screen the bridges serve when this pause ends (-1: unchanged).
        void setScreen(int screen) { m_screen = screen; }

    private:
        QString m_serial;
        int m_screen = -1;
    };
    // Serial numbers paused now.
    static QStringList pausedSerials();

    // Quarter turns (0..3) of a screen from its native orientation. The
    // desktop's (QScreen) unless set; tests give their own.
    using OrientationSource = std::function<int(int screen)>;
    void setOrientationSource(OrientationSource source);
    // The desktop's screens changed (turned, added, removed): a started
    // bridge is started again when its arguments change with them.
    void screensChanged();

    explicit VTNTuioController(QObject* parent = nullptr, VTNClock* clock = nullptr);
    ~VTNTuioController() override;

    QVariantList clients() const;
    void setClients(const QVariantList& clients);
    int screen() const { return m_screen; }
    Q_INVOKABLE void setScreen(int screen = 0);
    Status status() const { return m_status; }
    QString message() const { return m_message; }
    qint64 pid() const;

    // The argument list of the started clients in serial order; empty with
    // the reason in `error` when a client cannot be served. Paused
    // controllers included: this is what a start at login runs.
    QStringList arguments(QString* error = nullptr) const;
    // The arguments the bridge runs with now: those of paused controllers left out.
    QStringList servedArguments() const { return m_args; }
    static QString serverProgram();
    static QString identityPath();
    static QString autostartPath();

    // The marker recognition that the stored client of controller `serial`
    // asks for, which the touches view applies when the controller is
    // selected: {"oR": bool, "spec": 1 or 2}. A started client counts before
    // one that is not; empty when no client names the controller.
    Q_INVOKABLE QVariantMap recognition(const QString& serial) const;

    // False (with the reason in message()) when there is nothing to start or
    // a client is invalid; true when the child is on its way.
    Q_INVOKABLE bool start();
    // True only when the bridge is already stopped; otherwise stopFinished()
    // tells how stopping ended.
    Q_INVOKABLE bool stop();
    // Stops this controller's bridge and one left behind by an earlier run
    // (by its identity), and removes the start at login.
    Q_INVOKABLE bool reset();

signals:
    void clientsChanged();
    void statusChanged();
    void screenChanged();
    void stopFinished(bool stopped, const QString& message);

private:
    class Registry;
    void serve();
    bool halt();
    QString pausedMessage() const;
    void launch();
    static qint64 leftoverPid();
    static void endLeftover();
    void finished();
    void setStatus(Status status, const QString& message = QString());
    bool writeAutostart(const QStringList& args);
    void writeIdentity();

    VTNClock* m_clock;
    QPointer<QProcess> m_process;
    std::unique_ptr<VTNTimer> m_restart;
    std::unique_ptr<VTNTimer> m_escalate;
    Status m_status = Stopped;
    QString m_message;
    int m_screen = 0;
    int m_backoff = kFirstBackoffMs;
    qint64 m_startedAt = 0;
    bool m_killed = false;
    bool m_wanted = false; // started, and not stopped since
    QStringList m_allArgs; // every started client
    QStringList m_args;    // those served now
    OrientationSource m_orientation;
};
