/*
 * Drives a firmware download to a controller running its loader. uploadFirmware parses the image
 * and checks it against this product. It then reserves a VTNFirmwareUpdateThread and either runs
 * it inline on the calling thread or starts it as a worker. The private download pointer is set
 * while a download runs: it makes isUploading true and refuses a second download. Each finished
 * download sets uploadError and then emits uploadFinish once; refusals set uploadError without
 * emitting.
 */
#include "vtndevicedfu.h"
#include "vtndevicedfu_p.h"

#include "dfu/vtndfuprotocol.h"
#include "dfu/vtnfirmwarefile.h"
#include "dfu/vtnfirmwareupdatethread.h"
#include "usb/vtnlibusbbackend.h"
#include "vtnclock.h"
#include "vtnproducts.h"

VTNDeviceDFU::VTNDeviceDFU(VTNDeviceDFUPrivate& dd, QObject* parent)
    : VTNDevice(dd, parent)
{
    // Registered once so that UploadStatus values can travel through queued connections and
    // Q_INVOKABLE calls.
    static const int statusType = qRegisterMetaType<VTNDeviceDFU::UploadStatus>("VTNDeviceDFU::UploadStatus");
    Q_UNUSED(statusType)
}

VTNDeviceDFU::~VTNDeviceDFU()
{
    // A controller unplugged or reset mid-download: the download fails on
    // its own; it is stopped and waited for, never destroyed while running.
    // Its result is still reported, once: listeners learn that it failed.
    if (VTNFirmwareUpdateThread* thread = d_func()->download) {
        // Disconnecting first keeps the worker's queued progress and its finished handler from
        // reaching this object while it is destroyed, so the result is emitted only here.
        thread->disconnect(this);
        thread->cancel();
        thread->wait();
        const VTNFirmwareResult result = thread->result();
        delete thread;
        d_func()->download = nullptr;
        d_func()->uploadError = result.message;
        emit uploadFinish(int(result.status));
    }
}

VTNDeviceDFUPrivate* VTNDeviceDFU::d_func()
{
    return static_cast<VTNDeviceDFUPrivate*>(d_ptr.get());
}

const VTNDeviceDFUPrivate* VTNDeviceDFU::d_func() const
{
    return static_cast<const VTNDeviceDFUPrivate*>(d_ptr.get());
}

void VTNDeviceDFU::setUsbAccess(VTNUsbBackend* usb, VTNClock* clock)
{
    VTNDeviceDFUPrivate* d = d_func();
    d->usb = usb;
    d->clock = clock;
}

void VTNDeviceDFU::sendRequest(unsigned char* data, unsigned int length)
{
    Q_UNUSED(data)
    Q_UNUSED(length)
}

QString VTNDeviceDFU::uploadError() const
{
    return d_func()->uploadError;
}

bool VTNDeviceDFU::isUploading() const
{
    return d_func()->download != nullptr;
}

VTNDeviceDFU::UploadStatus VTNDeviceDFU::uploadFirmware(const QByteArray& image, bool async)
{
    VTNDeviceDFUPrivate* d = d_func();
    // A refusal records the reason and returns its status; no download ran, so uploadFinish is not
    // emitted.
    auto refuse = [d](const VTNFirmwareResult& r) {
        d->uploadError = r.message;
        qCInfo(lcDfu).noquote() << "firmware download refused:" << r.message;
        return r.status;
    };
    if (d->download)
        return refuse(VTNFirmwareResult::failure(DownloadFailed, QStringLiteral("A download is already running")));
    // The whole file is checked before anything is sent.
    const VTNFirmwareFile file = VTNFirmwareFile::parse(image);
    const VTNFirmwareResult check = file.checkFor(VTNProducts::vendorId(), productID());
    if (!check.ok())
        return refuse(check);

    if (!d->usb) {
        // Function-local static: one backend is shared by every device that never got
        // setUsbAccess, and it lasts until program exit.
        static VTNLibUsbBackend systemUsb;
        d->usb = &systemUsb;
    }
    qCInfo(lcDfu) << "starting firmware download to" << serialNumber() << "size" << image.size();
    auto* thread = new VTNFirmwareUpdateThread(serialNumber(), file, d->usb, d->clock, this);
    // A failed reservation is reported as another running download; the thread never started, so
    // it is deleted at once.
    if (!thread->reserve()) {
        delete thread;
        return refuse(VTNFirmwareResult::failure(DownloadFailed, QStringLiteral("Another firmware download is running")));
    }
    d->uploadError.clear();
    if (!async) {
        // Direct connection: run() executes on this thread, so progress reaches listeners while
        // the call blocks; download is set meanwhile, so isUploading is true and a nested call is
        // refused.
        connect(thread, &VTNFirmwareUpdateThread::progressChanged, this, &VTNDeviceDFU::uploadProgress,
                Qt::DirectConnection);
        d->download = thread;
        thread->run(); // on this thread
        d->download = nullptr;
        const VTNFirmwareResult result = thread->result();
        delete thread;
        d->uploadError = result.message;
        emit uploadFinish(int(result.status));
        return result.status;
    }
    d->download = thread;
    connect(thread, &VTNFirmwareUpdateThread::progressChanged, this, &VTNDeviceDFU::uploadProgress,
            Qt::QueuedConnection);
    // A finished signal from a worker that is no longer recorded as the download is ignored;
    // deleteLater is used because the thread object is still emitting this signal.
    connect(thread, &QThread::finished, this, [this, thread] {
        VTNDeviceDFUPrivate* d = d_func();
        if (d->download != thread)
            return;
        d->download = nullptr;
        const VTNFirmwareResult result = thread->result();
        thread->deleteLater();
        d->uploadError = result.message;
        emit uploadFinish(int(result.status));
    });
    thread->start();
    return Started;
}
