#include "vtnfirmwareupdater.h"

#include "dfu/vtnfirmwarefile.h"
#include "vtnclock.h"
#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtnproducts.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTextStream>

namespace {
// Firmware images are small; a larger file is not one.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
constexpr int kBarWidth = 25;
} // namespace

VTNFirmwareUpdater::VTNFirmwareUpdater(VTNDeviceManager& manager, VTNClock* clock, QTextStream& out,
                                       QTextStream& err)
    : m_manager(manager)
    , m_clock(clock ? clock : VTNClock::system())
    , m_out(out)
    , m_err(err)
{
    m_idle = [this](int msec) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, msec);
        m_clock->sleep(msec);
    };
}

int VTNFirmwareUpdater::fail(const QString& message, int code)
{
    m_err << message << "\n";
    m_err.flush();
    return code;
}

bool VTNFirmwareUpdater::waitFor(const std::function<bool()>& done, int limitMs)
{
    const qint64 deadline = m_clock->msecsSinceEpoch() + limitMs;
    while (!done()) {
        if (m_clock->msecsSinceEpoch() >= deadline)
            return false;
        m_idle(m_limits.stepMs);
    }
    return true;
}

void VTNFirmwareUpdater::drawProgress(float progress, qint64 total)
{
    const int percent = qBound(0, int(progress * 100.0f + 0.5f), 100);
    if (m_terminal) {
        const int done = percent * kBarWidth / 100;
        m_out << QStringLiteral("\rDownload\t[%1%2] %3% %4 bytes")
                     .arg(QString(done, QLatin1Char('=')), QString(kBarWidth - done, QLatin1Char(' ')))
                     .arg(percent, 3)
                     .arg(qint64(progress * double(total)), 12);
    } else if (m_lastShown < 0 || percent / 10 != m_lastShown / 10 || percent == 100) {
        if (percent == m_lastShown)
            return;
        m_out << QStringLiteral("Download %1%\n").arg(percent);
    }
    m_lastShown = percent;
    m_out.flush();
}

int VTNFirmwareUpdater::run(const QString& serialNumber, const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()));
    if (file.size() > kMaxFileSize)
        return fail(QStringLiteral("%1 is too large for a firmware file").arg(filePath));
    return run(serialNumber, file.readAll());
}

int VTNFirmwareUpdater::run(const QString& serialNumber, const QByteArray& image)
{
    VTNDevice* device = m_manager.findDeviceBySerial(serialNumber);
    if (!device)
        return fail(QStringLiteral("No controller with serial %1.").arg(serialNumber));
    const QString serial = device->serialNumber();
    // The file is checked before the controller is restarted.
    const int hidProduct = device->mode() == VTNDevice::Dfu ? device->productID() - 1 : device->productID();
    const VTNFirmwareResult check = VTNFirmwareFile::check(image, hidProduct);
    if (!check.ok())
        return fail(QStringLiteral("The firmware file cannot be used: %1").arg(check.message));

    if (auto* hid = qobject_cast<VTNDeviceHID*>(device)) {
        m_out << "Restarting " << serial << " into its firmware loader...\n";
        m_out.flush();
        QString why;
        if (!hid->reboot(true, &why))
            return fail(QStringLiteral("Controller %1 did not restart into its loader: %2").arg(serial, why));
    }
    QPointer<VTNDeviceDFU> loader;
    const bool appeared = waitFor(
        [&] {
            loader = qobject_cast<VTNDeviceDFU*>(m_manager.findDeviceBySerial(serial));
            return !loader.isNull();
        },
        m_limits.loaderMs);
    if (!appeared)
        return fail(QStringLiteral("Controller %1 did not appear in its firmware loader within %2 s.")
                        .arg(serial)
                        .arg(m_limits.loaderMs / 1000));

    const qint64 total = VTNFirmwareFile::parse(image).bytesFor(0);
    m_lastShown = -1;
    drawProgress(0.0f, total);
    const QMetaObject::Connection progress = QObject::connect(
        loader.data(), &VTNDeviceDFU::uploadProgress, [this, total](float p) { drawProgress(p, total); });
    const VTNDeviceDFU::UploadStatus status = loader->uploadFirmware(image, false);
    QObject::disconnect(progress);
    if (m_terminal)
        m_out << "\n";
    if (status != VTNDeviceDFU::Success)
        return fail(QStringLiteral("Firmware update of %1 failed: %2")
                        .arg(serial, loader ? loader->uploadError() : QStringLiteral("the controller is gone")));
    m_out << "Download done. Waiting for the controller to start its new firmware...\n";
    m_out.flush();

    QPointer<VTNDevice> back;
    const bool returned = waitFor(
        [&] {
            back = qobject_cast<VTNDeviceHID*>(m_manager.findDeviceBySerial(serial));
            return !back.isNull() && back->isValid();
        },
        m_limits.returnMs);
    if (!returned)
        return fail(QStringLiteral("Controller %1 did not come back with its new firmware within %2 s.")
                        .arg(serial)
                        .arg(m_limits.returnMs / 1000));
    m_out << "Controller " << serial << " now runs firmware " << back->version() << ".\n";
    m_out.flush();
    return Ok;
}
