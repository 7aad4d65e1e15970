/*
 * Runs one VTNDfuDownloader on the thread against the USB backend, guarded by a process-wide slot:
 * reserve() claims it with an atomic compare-and-set, run() claims it if the caller did not,
 * releases it when the download ends and then emits the result, first with its message and then as
 * a bare status.
 */
#include "vtnfirmwareupdatethread.h"

#include "vtndfudownloader.h"
#include "vtnproducts.h"

namespace {
QAtomicInt g_downloadRunning{0};
} // namespace

VTNFirmwareUpdateThread::VTNFirmwareUpdateThread(const QString& serialNumber, const VTNFirmwareFile& file,
                                                 VTNUsbBackend* usb, VTNClock* clock, QObject* parent)
    : QThread(parent)
    , m_serialNumber(serialNumber)
    , m_file(file)
    , m_usb(usb)
    , m_clock(clock)
{
    // Registered so finishedWith() can carry the result through a queued connection.
    qRegisterMetaType<VTNFirmwareResult>();
}

VTNFirmwareUpdateThread::~VTNFirmwareUpdateThread()
{
    // Never destroyed while running: stop the download and wait for it.
    cancel();
    wait();
    release();
}

bool VTNFirmwareUpdateThread::reserve()
{
    if (!m_reserved)
        m_reserved = g_downloadRunning.testAndSetOrdered(0, 1);
    return m_reserved;
}

void VTNFirmwareUpdateThread::release()
{
    if (m_reserved)
        g_downloadRunning.storeRelease(0);
    m_reserved = false;
}

void VTNFirmwareUpdateThread::run()
{
    // A run that cannot claim the slot reports a failure and never touches the USB.
    if (!m_reserved && !reserve()) {
        m_result = VTNFirmwareResult::failure(VTNDeviceDFU::DownloadFailed,
                                              QStringLiteral("Another firmware download is running"));
    } else {
        VTNDfuDownloader downloader(*m_usb, m_clock, VTNProducts::vendorId());
        downloader.setCancelFlag(&m_cancel);
        downloader.setProgressHandler([this](float p) {
            // At most one signal per block, none for repeats.
            const int permille = int(p * 1000.0f);
            if (permille == m_lastPermille)
                return;
            m_lastPermille = permille;
            emit progressChanged(p);
        });
        m_result = downloader.run(m_file, m_serialNumber);
        // Released before the signals, so a slot may start the next download.
        release();
    }
    emit finishedWith(m_result);
    emit finishedResult(int(m_result.status));
}
