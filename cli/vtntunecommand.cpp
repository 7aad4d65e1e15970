/*
 * Runs a controller's self-tuning from the command line. It finds the HID controller by serial,
 * starts a VTNAutoTuneProcess on it and runs a local event loop. While the loop runs, it prints
 * noise progress and touch prompts. The loop ends when the process reports done, failed or
 * stopped. Only a Done result prints the six values the process chose. With save, it then sends
 * "ssave" and checks the controller's text answer. Each path returns either VTNCli::Ok or
 * VTNCli::Failure.
 */
#include "vtntunecommand.h"

#include "vtnautotuneprocess.h"
#include "vtncli.h"
#include "vtnclicontroller.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicemanager.h"

#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

namespace {

// Turns the state number sent with processGainTouch into a prompt. Any number outside 1 to 6,
// including 0, reads as waiting.
QString touchStateText(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("touch the target");
    case 2:
        return QStringLiteral("follow the target");
    case 3:
        return QStringLiteral("stop touching");
    case 4:
        return QStringLiteral("computing");
    case 5:
        return QStringLiteral("next step");
    case 6:
        return QStringLiteral("step failed");
    }
    return QStringLiteral("waiting");
}

} // namespace

int VTNTuneCommand::run(VTNDeviceManager& manager, const QString& serial, bool save, QTextStream& out,
                        QTextStream& err)
{
    VTNDeviceHID* device = VTNCliController::findHid(manager, serial, err);
    if (!device)
        return VTNCli::Failure;
    VTNAutoTuneProcess process(device);
    if (!process.isValid()) {
        err << "Controller " << device->serialNumber() << " cannot tune itself.\n";
        return VTNCli::Failure;
    }

    QEventLoop loop;
    // result records which end signal quit the loop. The loop is the context object of every
    // connection, and it is declared after the process, so it is destroyed first and the
    // connections end before the process does.
    enum { Running, Done, Failed, Stopped } result = Running;
    QObject::connect(&process, &VTNAutoTuneProcess::processGainNoise, &loop, [&](int progress) {
        out << "noise " << progress << " %\n";
        out.flush();
    });
    QObject::connect(&process, &VTNAutoTuneProcess::processGainTouch, &loop, [&](int state) {
        out << "touch: " << touchStateText(state) << "\n";
        out.flush();
    });
    QObject::connect(&process, &VTNAutoTuneProcess::processDone, &loop, [&] {
        result = Done;
        loop.quit();
    });
    QObject::connect(&process, &VTNAutoTuneProcess::processFailed, &loop, [&] {
        result = Failed;
        loop.quit();
    });
    QObject::connect(&process, &VTNAutoTuneProcess::processStopped, &loop, [&] {
        result = Stopped;
        loop.quit();
    });
    // The check after start() covers a process that already finished inside start(). In that case
    // quit() ran before exec(), and exec() would otherwise wait for a signal that has already
    // come.
    process.start();
    // The process bounds the run itself (VTNAutoTuneProcess::kMaxRunMs).
    if (result == Running && process.isRunning())
        loop.exec();
    // stop() is called on every outcome, Done included, before any result is read or the command
    // returns.
    process.stop();

    if (result != Done) {
        err << "Tuning of " << device->serialNumber()
            << (result == Stopped ? QStringLiteral(" was stopped by the controller.\n") : QStringLiteral(" failed.\n"));
        return VTNCli::Failure;
    }
    out << "gain " << process.gain() << "\n"
        << "bmode " << process.bmode() << "\n"
        << "threshold " << process.threshold() << "\n"
        << "tdelayn " << process.tdelayn() << "\n"
        << "tidlee " << process.tidlee() << "\n"
        << "tstrong " << process.tstrong() << "\n";
    if (save) {
        // An empty answer, or one containing "error" in any letter case, counts as a failed save.
        // The answer text is shown in the message.
        const QString answer = device->d_func()->request(QStringLiteral("ssave"));
        if (answer.isEmpty() || answer.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
            err << "Controller " << device->serialNumber() << " did not save its settings in its flash"
                << (answer.isEmpty() ? QStringLiteral(" (no answer).\n") : QStringLiteral(": %1\n").arg(answer));
            return VTNCli::Failure;
        }
        out << "saved\n";
    }
    return VTNCli::Ok;
}
