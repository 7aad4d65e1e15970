// A simulated controller plugged into this machine's kernel through uhid:
// the tool finds it with hidapi and udev exactly as a real one. Used inside
// the test machine of tools/vm-test.sh (it needs /dev/uhid, root, and a
// kernel with the uhid module).
//
//   vortane-lintra-uhid [--product PID] [--ordinal N] [--state DIR] [--restart-ms MS]
//
// Prints "plugged SERIAL" once the controller is on the bus. SIGUSR1 pulls
// it out, SIGUSR2 plugs it in again (powered up afresh, settings from its
// flash), SIGTERM or SIGINT end the program. A restart it is asked for
// ("dreset") takes it off the bus for --restart-ms; a restart into its
// firmware loader leaves it off the bus.

#include "vtnproducts.h"
#include "vtnsimcontroller.h"
#include "vtnsimframes.h"
#include "vtnsimsceneplayer.h"
#include "vtnsimtouchscene.h"
#include "vtnsimuhiddevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int usage(const char* message)
{
    std::fprintf(stderr, "vortane-lintra-uhid: %s\n"
                         "usage: vortane-lintra-uhid [--product PID] [--ordinal N] [--state DIR] [--restart-ms MS]\n",
                 message);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int productId = 2;
    int ordinal = 0;
    int restartMs = 500;
    QString stateDirectory;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (args.isEmpty())
            return usage("an option without its value");
        const QString value = args.takeFirst();
        bool ok = true;
        if (option == QLatin1String("--product"))
            productId = value.toInt(&ok);
        else if (option == QLatin1String("--ordinal"))
            ordinal = value.toInt(&ok);
        else if (option == QLatin1String("--restart-ms"))
            restartMs = value.toInt(&ok);
        else if (option == QLatin1String("--state"))
            stateDirectory = value;
        else
            return usage("unknown option");
        if (!ok || ordinal < 0 || restartMs < 0)
            return usage("not a number");
    }
    if (!VTNProducts::isHidProduct(productId))
        return usage("not a product ID of the controllers");

    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(productId, ordinal);
    config.stateDirectory = stateDirectory;
    auto controller = std::make_shared<VTNSimController>(config);
    auto scene = std::make_shared<VTNSimTouchScene>(VTNSimTouchScene::demo());
    VTNSimScenePlayer::install(*controller, scene);
    VTNSimFrames::install(*controller, scene, nullptr);

    // A restart is asked for inside a SET_REPORT: the device goes only after
    // that report has been answered.
    enum class Pending { None, Restart, Loader };
    Pending pending = Pending::None;
    controller->setRestartHandler([&pending](bool toLoader) {
        pending = toLoader ? Pending::Loader : Pending::Restart;
    });

    VTNSimUhidDevice device(controller);
    if (!device.open()) {
        std::fprintf(stderr, "vortane-lintra-uhid: %s\n", qPrintable(device.error()));
        return 1;
    }

    sigset_t handled;
    sigemptyset(&handled);
    for (const int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigaddset(&handled, s);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC);

    if (!device.create()) {
        std::fprintf(stderr, "vortane-lintra-uhid: cannot create the device: %s\n", qPrintable(device.error()));
        return 1;
    }
    std::printf("plugged %s\n", qPrintable(controller->serialNumber()));
    std::fflush(stdout);

    QElapsedTimer returning; // runs while a restarting controller is off the bus
    for (;;) {
        int timeout = -1;
        if (returning.isValid())
            timeout = int(std::max<qint64>(0, restartMs - returning.elapsed()));
        pollfd fds[2] = {{device.fd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            if (!device.processEvent()) {
                std::fprintf(stderr, "vortane-lintra-uhid: %s\n", qPrintable(device.error()));
                return 1;
            }
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGUSR1) {
                    controller->unplug();
                    device.destroy();
                    returning.invalidate();
                    std::printf("unplugged\n");
                } else if (info.ssi_signo == SIGUSR2) {
                    controller->replug();
                    controller->powerUp();
                    device.create();
                    std::printf("plugged %s\n", qPrintable(controller->serialNumber()));
                } else {
                    break;
                }
                std::fflush(stdout);
            }
        }
        if (pending != Pending::None) {
            device.destroy();
            if (pending == Pending::Restart)
                returning.start();
            pending = Pending::None;
        }
        if (returning.isValid() && returning.elapsed() >= restartMs) {
            returning.invalidate();
            controller->replug();
            controller->powerUp();
            device.create();
        }
    }
    device.destroy();
    return 0;
}
