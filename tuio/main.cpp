// vortane-lintra-tuio: forwards the touches and markers of controllers to
// TUIO clients. Started by the window's TUIO panel or by hand; runs until
// terminated (SIGTERM/SIGINT) or for --seconds.

#include "vtndevicemanager.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimtouchscene.h"
#include "vtnsimulationlist.h"
#include "vtntuiooptions.h"
#include "vtntuioservice.h"
#include "vtnversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Holds the two ends of a socket pair: the signal handler writes to end 1 and the event loop reads
// end 0. Both stay -1 unless socketpair succeeds, and the handler is installed only in that case.
int g_signalPipe[2] = {-1, -1};

// Does nothing but write one byte, because write is async-signal-safe. The byte wakes the notifier
// on end 0, and the notifier quits the event loop outside the signal context.
void onSignal(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

const char* const kUsage =
    "Usage: vortane-lintra-tuio [--simulate LIST] [--seconds N]\n"
    "         -d SERIAL -tctlrc 0|1 -tuiodo \"SCREEN ORIENTATION\" -tuioor 0|1|2 -tuio HOST:PORT\n"
    "         [-d SERIAL ... (one group per client)]\n"
    "       vortane-lintra-tuio --help | --version\n"
    "Sends the touches of each controller to its client as TUIO 1.1 over UDP:\n"
    "fingers as /tuio/2Dcur, markers (-tuioor 1 or 2: marker generation) as /tuio/2Dobj.\n"
    "-tctlrc 1: positions calibrated to the screen by the controller; -tuiodo: the screen\n"
    "and its quarter turns clockwise. A controller that is not attached is waited for.\n";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
    QTextStream err(stderr);

    // Drops the program name. An example is "prog --seconds 5", which becomes ["--seconds", "5"].
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "vortane-lintra-tuio " << VTN_VERSION << "\n";
        return 0;
    }
    // Exit codes: 2 means the command line was bad, 1 means the service could not start, and 0
    // means a normal end.
    const VTNTuioOptions::Result parsed = VTNTuioOptions::parse(args);
    if (!parsed.isValid()) {
        err << "vortane-lintra-tuio: " << parsed.error << ".\n" << kUsage;
        return 2;
    }
    const VTNTuioOptions& options = parsed.options;

    std::shared_ptr<VTNDevicePlatform> platform;
    if (!options.simulate.isEmpty()) {
        const VTNSimulationList::Result list = VTNSimulationList::parse(options.simulate);
        if (!list.isValid()) {
            err << "vortane-lintra-tuio: --simulate: " << list.error << "\n";
            return 2;
        }
        // With --simulate, a simulated bus showing the demo touch scene is used as the device
        // platform. Without it, platform stays empty when passed to the manager.
        auto bus = std::make_shared<VTNSimBus>(list.configs);
        bus->setTouchScene(std::make_shared<const VTNSimTouchScene>(VTNSimTouchScene::demo()));
        platform = bus;
    }

    VTNDeviceManager manager(true, platform);
    manager.start();
    VTNTuioService service(manager);
    // Both lambdas capture err and manager by reference. These live until main returns, which is
    // after the event loop that delivers the signals has ended.
    QObject::connect(&service, &VTNTuioService::waiting, &app, [&](const QString& serial) {
        QStringList attached;
        for (VTNDevice* d : manager.devices())
            attached.append(d->serialNumber());
        err << "vortane-lintra-tuio: waiting for controller " << serial << " (attached: "
            << (attached.isEmpty() ? QStringLiteral("none") : attached.join(QStringLiteral(", "))) << ")\n";
        err.flush();
    });
    QObject::connect(&service, &VTNTuioService::attached, &app, [&](const QString& serial) {
        err << "vortane-lintra-tuio: serving controller " << serial << "\n";
        err.flush();
    });
    const QString error = service.start(options.targets);
    if (!error.isEmpty()) {
        err << "vortane-lintra-tuio: " << error << "\n";
        return 1;
    }
    // Our identity, so that the window (or -resettuio) can end a bridge
    // started at login before it starts its own.
    const QString identity =
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1String("/vortane-lintra-tuio.pid");
    // The pid line is kept so that, on exit, the file is removed only if its first line still
    // names this process.
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    {
        // QSaveFile replaces the file only on commit. If it cannot be opened, the bridge runs
        // without an identity file.
        QSaveFile file(identity);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(self + QCoreApplication::applicationFilePath().toUtf8() + '\n');
            file.commit();
        }
    }
    // Termination ends the event loop so that recognition settings are put back.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    // A negative value means no time limit. For example, --seconds 5 quits the loop after 5000 ms.
    if (options.seconds >= 0)
        QTimer::singleShot(options.seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    service.stop();
    QFile file(identity);
    // readLine keeps the newline, which is why self ends in '\n'. If another bridge has since
    // written its own pid there, the file is left alone.
    if (file.open(QIODevice::ReadOnly) && file.readLine() == self) {
        file.close();
        file.remove();
    }
    return 0;
}
