// Plugs a simulated controller into this machine's kernel, so that the tool
// finds it with hidapi, udev and libusb exactly as a real one. Used inside the
// test machine of tools/vm-test.sh (it needs root and the uhid or vhci-hcd
// module).
//
//   vortane-lintra-plug [--via uhid|usbip] [--product PID] [--ordinal N] [--restart-ms MS]
//
// --via uhid (the default) makes a HID device through /dev/uhid: the
// controller in normal operation only; the kernel knows no USB device under
// it, so its firmware release (bcdDevice) reads 0. --via usbip makes a whole
// USB device through USB/IP (vhci-hcd): a HID interface in normal operation
// and, after "dreset dfu", the DFU loader, which takes a firmware download
// and starts it.
//
// Prints "plugged SERIAL" when the controller is on the bus in normal
// operation, "loader SERIAL" when its loader is, "unplugged" when it was
// pulled out. SIGUSR1 pulls it out, SIGUSR2 plugs it in again (powered up
// afresh, settings from its flash); SIGTERM or SIGINT end the program. A
// restart ("dreset") takes it off the bus for --restart-ms (500).

#include "vtnproducts.h"
#include "vtnsimcontroller.h"
#include "vtnsimdfuloader.h"
#include "vtnsimframes.h"
#include "vtnsimsceneplayer.h"
#include "vtnsimtouchscene.h"
#include "vtnsimuhiddevice.h"
#include "vtnsimusbfunctions.h"
#include "vtnsimusbipdevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <csignal>
#include <functional>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// How long a restarting controller stays on the bus after its answer.
constexpr int kLeaveMs = 100;

int usage(const char* message)
{
    std::fprintf(stderr, "vortane-lintra-plug: %s\n"
                         "usage: vortane-lintra-plug [--via uhid|usbip] [--product PID] [--ordinal N] "
                         "[--restart-ms MS]\n",
                 message);
    return 2;
}

void say(const char* what, const QString& serial = QString())
{
    std::printf("%s%s%s\n", what, serial.isEmpty() ? "" : " ", qPrintable(serial));
    std::fflush(stdout);
}

// Where the controller is plugged in: uhid or USB/IP.
class Port
{
public:
    Port(bool usbip, std::shared_ptr<VTNSimController> controller, std::shared_ptr<VTNSimDfuLoader> loader)
        : m_usbip(usbip)
        , m_controller(controller)
        , m_loader(std::move(loader))
        , m_uhid(controller)
    {
    }

    bool open()
    {
        if (m_usbip || m_uhid.open())
            return true;
        m_error = m_uhid.error();
        return false;
    }

    bool plugHid()
    {
        const bool ok = m_usbip ? m_usbipDevice.attach(std::make_unique<VTNSimHidUsbFunction>(m_controller))
                                : m_uhid.create();
        if (ok)
            say("plugged", m_controller->serialNumber());
        else
            m_error = m_usbip ? m_usbipDevice.error() : m_uhid.error();
        return ok;
    }

    bool plugLoader()
    {
        if (!m_usbip) {
            m_error = QStringLiteral("the firmware loader is a USB device: it needs --via usbip");
            return false;
        }
        m_loader->start();
        if (!m_usbipDevice.attach(std::make_unique<VTNSimDfuUsbFunction>(m_controller, m_loader))) {
            m_error = m_usbipDevice.error();
            return false;
        }
        say("loader", m_controller->serialNumber());
        return true;
    }

    void unplug()
    {
        if (m_usbip)
            m_usbipDevice.detach();
        else
            m_uhid.destroy();
    }

    int fd() const { return m_usbip ? m_usbipDevice.fd() : m_uhid.fd(); }

    bool processEvent()
    {
        if (m_usbip ? m_usbipDevice.processEvent() : m_uhid.processEvent())
            return true;
        m_error = m_usbip ? m_usbipDevice.error() : m_uhid.error();
        return false;
    }

    QString error() const { return m_error; }

private:
    const bool m_usbip;
    const std::shared_ptr<VTNSimController> m_controller;
    const std::shared_ptr<VTNSimDfuLoader> m_loader;
    VTNSimUhidDevice m_uhid;
    VTNSimUsbipDevice m_usbipDevice;
    QString m_error;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int productId = 2;
    int ordinal = 0;
    int restartMs = 500;
    bool usbip = false;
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
        else if (option == QLatin1String("--via") && (value == QLatin1String("uhid") || value == QLatin1String("usbip")))
            usbip = value == QLatin1String("usbip");
        else
            return usage("unknown option");
        if (!ok || ordinal < 0 || restartMs < 0)
            return usage("not a number");
    }
    if (!VTNProducts::isHidProduct(productId))
        return usage("not a product ID of the controllers");

    auto controller = std::make_shared<VTNSimController>(VTNSimControllerConfig::forProduct(productId, ordinal));
    auto scene = std::make_shared<VTNSimTouchScene>(VTNSimTouchScene::demo());
    VTNSimScenePlayer::install(*controller, scene);
    VTNSimFrames::install(*controller, scene, nullptr);
    auto loader = std::make_shared<VTNSimDfuLoader>(controller);

    // Restarts are asked for inside a transfer: the device changes only
    // after that transfer has been answered.
    enum class Pending { None, Restart, Loader, NewFirmware };
    Pending pending = Pending::None;
    quint16 newRelease = 0;
    controller->setRestartHandler([&pending](bool toLoader) {
        pending = toLoader ? Pending::Loader : Pending::Restart;
    });
    loader->setFirmwareStartHandler([&pending, &newRelease](quint16 release) {
        newRelease = release;
        pending = Pending::NewFirmware;
    });

    Port port(usbip, controller, loader);
    if (!port.open()) {
        std::fprintf(stderr, "vortane-lintra-plug: %s\n", qPrintable(port.error()));
        return 1;
    }
    sigset_t handled;
    sigemptyset(&handled);
    for (const int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigaddset(&handled, s);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC);

    if (!port.plugHid()) {
        std::fprintf(stderr, "vortane-lintra-plug: cannot plug the controller in: %s\n", qPrintable(port.error()));
        return 1;
    }

    // The next change of the device, at a time of `clock`: a controller
    // leaves the bus a moment after it answered the request that restarts
    // it (the host has read that answer by then), and comes back after its
    // restart.
    QElapsedTimer clock;
    clock.start();
    qint64 actionAt = -1;
    std::function<void()> action;
    const auto schedule = [&](qint64 delayMs, std::function<void()> next) {
        actionAt = clock.elapsed() + delayMs;
        action = std::move(next);
    };
    const auto comeBack = [&] {
        controller->replug();
        controller->powerUp();
        port.plugHid();
    };
    for (;;) {
        const int timeout = actionAt < 0 ? -1 : int(std::max<qint64>(0, actionAt - clock.elapsed()));
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {port.fd(), POLLIN, 0}};
        if (poll(fds, port.fd() >= 0 ? 2 : 1, timeout) < 0)
            continue;
        if (port.fd() >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            if (!port.processEvent()) {
                std::fprintf(stderr, "vortane-lintra-plug: %s\n", qPrintable(port.error()));
                return 1;
            }
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) != sizeof info)
                continue;
            if (info.ssi_signo == SIGUSR1) {
                controller->unplug();
                port.unplug();
                actionAt = -1;
                say("unplugged");
            } else if (info.ssi_signo == SIGUSR2) {
                port.unplug();
                actionAt = -1;
                comeBack();
            } else {
                break;
            }
        }
        switch (pending) {
        case Pending::None:
            break;
        case Pending::Restart:
            schedule(kLeaveMs, [&] {
                port.unplug();
                schedule(restartMs, comeBack);
            });
            break;
        case Pending::Loader:
            schedule(kLeaveMs, [&] {
                port.unplug();
                actionAt = -1;
                if (!port.plugLoader())
                    std::fprintf(stderr, "vortane-lintra-plug: %s\n", qPrintable(port.error()));
            });
            break;
        case Pending::NewFirmware:
            controller->setFirmwareRelease(newRelease);
            schedule(kLeaveMs, [&] {
                port.unplug();
                schedule(restartMs, comeBack);
            });
            break;
        }
        pending = Pending::None;
        if (actionAt >= 0 && clock.elapsed() >= actionAt) {
            actionAt = -1;
            const std::function<void()> next = std::move(action);
            next(); // may schedule the next step
        }
    }
    port.unplug();
    return 0;
}
