/*
 * Drives one VTNFirmwareUpdateJob from the command line and turns its signals into text. Phase
 * changes become status lines, progress becomes a bar redrawn in place on a terminal or a line per
 * ten percent otherwise, and failures go to the error stream with an exit code. run(serial, path)
 * reads the file and passes the bytes to run(serial, image), which connects to the job, starts it
 * and turns m_idle until the finished signal sets a flag. m_lastShown is shared: the phase handler
 * resets it when the download begins and drawProgress updates it.
 */
#include "vtnfirmwareupdater.h"

#include "dfu/vtnfirmwarefile.h"
#include "vtnclock.h"
#include "vtndevicemanager.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
constexpr int kBarWidth = 25;
} // namespace

VTNFirmwareUpdater::VTNFirmwareUpdater(VTNDeviceManager& manager, VTNClock* clock, QTextStream& out,
                                       QTextStream& err)
    : m_manager(manager)
    , m_clock(clock ? clock : VTNClock::system())
    , m_out(out)
    , m_err(err)
{
    // The default idle first lets queued events run for up to msec, which delivers the job's
    // signals, and then lets msec pass on the job's clock.
    m_idle = [this](int msec) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, msec);
        m_clock->sleep(msec);
    };
}

// Flushes so the message is out before the caller exits; returns `code` so callers can write
// `return fail(...)`.
int VTNFirmwareUpdater::fail(const QString& message, int code)
{
    m_err << message << "\n";
    m_err.flush();
    return code;
}

void VTNFirmwareUpdater::drawProgress(float progress, qint64 total)
{
    // Rounds to the nearest percent and clamps, e.g. 0.456 gives 46 and anything above 1.0 gives
    // 100.
    const int percent = qBound(0, int(progress * 100.0f + 0.5f), 100);
    if (m_terminal) {
        // E.g. 46% fills 46 * 25 / 100 = 11 of the 25 columns; the leading \r redraws the same
        // line, and no line end is written until the bar closes.
        const int done = percent * kBarWidth / 100;
        m_out << QStringLiteral("\rDownload\t[%1%2] %3% %4 bytes")
                     .arg(QString(done, QLatin1Char('=')), QString(kBarWidth - done, QLatin1Char(' ')))
                     .arg(percent, 3)
                     .arg(qint64(progress * double(total)), 12);
    } else if (m_lastShown < 0 || percent / 10 != m_lastShown / 10 || percent == 100) {
        // Keeps a repeated 100 from printing a second line.
        if (percent == m_lastShown)
            return;
        m_out << QStringLiteral("Download %1%\n").arg(percent);
    }
    m_lastShown = percent;
    m_out.flush();
}

int VTNFirmwareUpdater::run(const QString& serialNumber, const QString& filePath)
{
    QString error;
    const QByteArray image = VTNFirmwareUpdateJob::readFile(filePath, &error);
    if (!error.isEmpty())
        return fail(error);
    return run(serialNumber, image);
}

int VTNFirmwareUpdater::run(const QString& serialNumber, const QByteArray& image)
{
    VTNFirmwareUpdateJob job(m_manager, m_clock);
    job.setLimits(m_limits);
    // Progress lines come in order with the download.
    job.setBlockingDownload(true);
    // These locals are captured by reference in the handlers below, which run only while this
    // function waits in its loop.
    qint64 total = 0;
    bool done = false;
    bool barOpen = false; // a terminal bar waits for its line end
    QObject::connect(&job, &VTNFirmwareUpdateJob::phaseChanged, [&](VTNFirmwareUpdateJob::Phase phase) {
        switch (phase) {
        case VTNFirmwareUpdateJob::Restarting:
            m_out << "Restarting " << job.serialNumber() << " into its firmware loader...\n";
            break;
        case VTNFirmwareUpdateJob::Downloading:
            // The byte count the bar shows is taken from the parsed image when the download
            // begins.
            total = VTNFirmwareFile::parse(image).bytesFor(0);
            m_lastShown = -1;
            barOpen = m_terminal;
            break;
        case VTNFirmwareUpdateJob::WaitingForReturn:
            if (barOpen)
                m_out << "\n";
            barOpen = false;
            m_out << "Download done. Waiting for the controller to start its new firmware...\n";
            break;
        default:
            break;
        }
        m_out.flush();
    });
    QObject::connect(&job, &VTNFirmwareUpdateJob::progressChanged, [&](float p) { drawProgress(p, total); });
    QObject::connect(&job, &VTNFirmwareUpdateJob::finished, [&] { done = true; });
    // A refused start gives exit code Software (70).
    if (!job.start(serialNumber, image))
        return fail(QStringLiteral("Another firmware update is running."), Software);
    // Each turn lasts m_limits.stepMs through m_idle; the loop ends only when the job emits
    // finished.
    while (!done)
        m_idle(m_limits.stepMs);
    if (!job.succeeded()) {
        // Ends an open bar line before the error is reported.
        if (barOpen)
            m_out << "\n";
        return fail(job.message());
    }
    m_out << job.message() << "\n";
    m_out.flush();
    return Ok;
}
