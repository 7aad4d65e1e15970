#include "vtndevicereadframe.h"

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnframe.h"
#include "vtnlogging.h"

#include <QMutexLocker>
#include <QTimer>

#include <array>

namespace {

const QString kFrameInfo = QStringLiteral("finfo");
const QString kFrameMode = QStringLiteral("fmode");
const QString kFrameRequest = QStringLiteral("frirf");
// The longest wait of the reader thread for a controller's client to end.
constexpr int kClientWaitMs = 1000;

QString modeWord(VTNDeviceReadFrame::FrameType type)
{
    return type == VTNDeviceReadFrame::Normal ? QStringLiteral("normal") : QStringLiteral("raw");
}

// What one transfer on the reader thread found.
struct FrameRead
{
    bool ok = false;
    int reports = 0;
    int reportsRead = 0;
    QString failure;
};

} // namespace

class VTNDeviceReadFramePrivate
{
public:
    VTNDeviceHID* device = nullptr;
    VTNDeviceHIDRWProtocol* owner = nullptr;
    QTimer timer;
    QSize frameSize;
    int normalBytesPerCell = -1;
    int rawBytesPerCell = -1;
    QString error;
    int index = 0;
    // Shared with a transfer in progress, which keeps its buffer alive even
    // when a format change replaces the pair.
    std::array<std::shared_ptr<VTNFrame>, 2> buffers;
    VTNDeviceReadFrame::FrameType frameType = VTNDeviceReadFrame::Raw;
    std::unique_ptr<VTNDeviceReader::Channel> channel;
    int dropped = 0;
    VTNFrame* readAtOnce = nullptr;

    VTNDeviceHIDPrivate* hid() const { return device ? device->d_func() : nullptr; }
    int bytesPerCell() const { return frameType == VTNDeviceReadFrame::Normal ? normalBytesPerCell : rawBytesPerCell; }

    void adopt(const VTNFrameInfo& info)
    {
        if (!info.isValid()) {
            error = info.error;
            qCWarning(lcDevice) << "frames of controller" << device->serialNumber() << "cannot be read:" << error;
            return;
        }
        frameSize = info.size;
        normalBytesPerCell = info.normalBytesPerCell;
        rawBytesPerCell = info.rawBytesPerCell;
    }

    void resizeBuffers()
    {
        // New objects: a transfer in progress finishes into its own buffer,
        // whose result is then dropped.
        if (channel)
            channel->cancel();
        for (auto& buffer : buffers)
            buffer = std::make_shared<VTNFrame>(frameSize, unsigned(qMax(1, bytesPerCell())));
    }

    // The controller's own word for its format, or empty.
    QString askMode()
    {
        const QString answer = hid()->request(kFrameMode, QString(), true, owner).trimmed().toLower();
        return answer == QLatin1String("normal") || answer == QLatin1String("raw") ? answer : QString();
    }
};

VTNDeviceReadFrame::VTNDeviceReadFrame(VTNDeviceHID* device, VTNDeviceHIDRWProtocol* owner)
    : QObject(device)
    , d_ptr(std::make_unique<VTNDeviceReadFramePrivate>())
{
    VTNDeviceReadFramePrivate* d = d_func();
    d->device = device;
    d->owner = owner;
    connect(&d->timer, &QTimer::timeout, this, &VTNDeviceReadFrame::readFrame);
    if (!device || device->mode() != VTNDevice::Hid) {
        d->error = QStringLiteral("not a controller in HID mode");
        return;
    }
    d->channel = std::make_unique<VTNDeviceReader::Channel>(d->hid()->reader);
    QString answer;
    if (!d->hid()->exchange(kFrameInfo, QString(), true, owner, &answer)) {
        d->error = QStringLiteral("the controller did not answer \"finfo\"");
        qCWarning(lcDevice) << "frames of controller" << device->serialNumber() << "cannot be read:" << d->error;
        return;
    }
    d->adopt(VTNFrameInfo::parse(answer, device->frameSize(), VTNFrameInfo::Lenient));
    // Read in the format the controller sends, not in one it was never asked for.
    if (isUsable() && d->askMode() == QLatin1String("normal"))
        d->frameType = Normal;
    if (isUsable())
        d->resizeBuffers();
}

VTNDeviceReadFrame::VTNDeviceReadFrame(VTNDeviceHID* device, const VTNFrameInfo& info, FrameType type,
                                       VTNDeviceHIDRWProtocol* owner)
    : QObject(device)
    , d_ptr(std::make_unique<VTNDeviceReadFramePrivate>())
{
    VTNDeviceReadFramePrivate* d = d_func();
    d->device = device;
    d->owner = owner;
    d->frameType = type == Normal ? Normal : Raw;
    connect(&d->timer, &QTimer::timeout, this, &VTNDeviceReadFrame::readFrame);
    if (!device || device->mode() != VTNDevice::Hid) {
        d->error = QStringLiteral("not a controller in HID mode");
        return;
    }
    d->channel = std::make_unique<VTNDeviceReader::Channel>(d->hid()->reader);
    d->adopt(info);
    if (isUsable())
        d->resizeBuffers();
}

VTNDeviceReadFrame::~VTNDeviceReadFrame() = default;

bool VTNDeviceReadFrame::isUsable() const
{
    const VTNDeviceReadFramePrivate* d = d_func();
    return d->error.isEmpty() && d->normalBytesPerCell > 0;
}

QString VTNDeviceReadFrame::error() const
{
    return d_func()->error;
}

QSize VTNDeviceReadFrame::frameSize() const
{
    return d_func()->frameSize;
}

int VTNDeviceReadFrame::normalBytesPerCell() const
{
    return d_func()->normalBytesPerCell;
}

int VTNDeviceReadFrame::rawBytesPerCell() const
{
    return d_func()->rawBytesPerCell;
}

int VTNDeviceReadFrame::bytesPerCell() const
{
    return d_func()->bytesPerCell();
}

VTNFrame* VTNDeviceReadFrame::currentFrame()
{
    VTNDeviceReadFramePrivate* d = d_func();
    return d->buffers[d->index].get();
}

VTNDeviceReadFrame::FrameType VTNDeviceReadFrame::frameType() const
{
    return d_func()->frameType;
}

bool VTNDeviceReadFrame::setFrameType(FrameType type)
{
    VTNDeviceReadFramePrivate* d = d_func();
    type = type == Normal ? Normal : Raw;
    if (type == d->frameType)
        return true;
    if (!isUsable()) {
        d->frameType = type;
        return true;
    }
    QString answer;
    const bool transferred = d->hid()->exchange(kFrameMode, modeWord(type), true, d->owner, &answer);
    if (transferred && answer.trimmed().toLower() == modeWord(type)) {
        d->frameType = type;
        d->resizeBuffers();
        return true;
    }
    // Refused, blocked or lost: whatever the controller has now is the
    // format to read in.
    qCDebug(lcDevice) << "controller" << d->device->serialNumber() << "did not take \"fmode\"" << modeWord(type)
                      << "; answered" << answer;
    const QString current = d->askMode();
    const FrameType held = current == QLatin1String("normal") ? Normal : Raw;
    if (!current.isEmpty() && held != d->frameType) {
        d->frameType = held;
        d->resizeBuffers();
    }
    return false;
}

void VTNDeviceReadFrame::start(unsigned int intervalMs)
{
    d_func()->timer.start(int(qMin(intervalMs, 24u * 3600u * 1000u)));
}

void VTNDeviceReadFrame::stop()
{
    d_func()->timer.stop();
}

bool VTNDeviceReadFrame::isActive() const
{
    return d_func()->timer.isActive();
}

bool VTNDeviceReadFrame::isReading() const
{
    const VTNDeviceReadFramePrivate* d = d_func();
    return d->channel && d->channel->isBusy();
}

int VTNDeviceReadFrame::droppedFrames() const
{
    return d_func()->dropped;
}

int VTNDeviceReadFrame::reportCount(qint64 payloadBytes)
{
    return int((payloadBytes + VTNFrame::kReportPayload - 1) / VTNFrame::kReportPayload);
}

bool VTNDeviceReadFrame::readReports(VTNHidConnection& connection, unsigned char* buffer, qint64 payloadBytes,
                                     int* reportsRead)
{
    int read = 0;
    bool ok = true;
    for (qint64 offset = 0; offset < payloadBytes; offset += VTNFrame::kReportPayload) {
        unsigned char* report = buffer + offset;
        const unsigned char kept = report[0];
        report[0] = kReportId;
        ok = connection.getFeature(report, std::size_t(kReportSize));
        report[0] = kept;
        if (!ok)
            break;
        ++read;
    }
    if (reportsRead)
        *reportsRead = read;
    return ok;
}

VTNFrame* VTNDeviceReadFrame::readFrame()
{
    VTNDeviceReadFramePrivate* d = d_func();
    if (!isUsable() || !d->device->isValid())
        return nullptr;
    // The last transfer is still running (a slow controller): skip.
    if (d->channel->isBusy())
        return nullptr;

    const int target = 1 - d->index;
    std::shared_ptr<VTNFrame> buffer = d->buffers[target];
    VTNDeviceHIDPrivate* hid = d->hid();
    VTNDeviceHIDRWProtocol* owner = d->owner;
    const qint64 payload = qint64(buffer->sizeAbsoluteGray());
    auto read = std::make_shared<FrameRead>();
    read->reports = reportCount(payload);

    // Runs on the reader thread: it touches the device's private part (which
    // outlives the reader thread) and the shared buffer, never this object.
    const auto job = [hid, owner, buffer, payload, read] {
        // The controller prepares one frame; its answer says nothing more.
        // A controller's client on the window's thread makes its exchanges
        // as a write and a read: the request waits for it to finish.
        if (!hid->clientSession.tryLock(kClientWaitMs)) {
            read->failure = QStringLiteral("the controller was busy with other commands");
            return;
        }
        hid->request(kFrameRequest, QString(), false, owner);
        hid->clientSession.unlock();
        QMutexLocker locker(&hid->mutex);
        if (!hid->handle) {
            read->failure = QStringLiteral("the controller is closed");
            return;
        }
        buffer->setReportID(kReportId);
        // Another program's "frirf" between two of these reports would tear
        // the frame: the whole series is one exchange for them.
        hid->handle->beginExchange();
        read->ok = readReports(*hid->handle, buffer->bufferGray(), payload, &read->reportsRead);
        hid->handle->endExchange();
        if (!read->ok)
            read->failure = QStringLiteral("report %1 of %2 failed").arg(read->reportsRead + 1).arg(read->reports);
    };
    d->readAtOnce = nullptr;
    d->channel->run(job, [this, target, buffer, read] {
        VTNDeviceReadFramePrivate* d = d_func();
        if (buffer != d->buffers[target])
            return; // the format changed meanwhile
        if (!read->ok) {
            ++d->dropped;
            qCDebug(lcDevice) << "frame of controller" << d->device->serialNumber() << "dropped:" << read->failure;
            emit frameDropped(read->failure);
            return;
        }
        d->index = target;
        d->readAtOnce = buffer.get();
        emit frameReady(buffer.get());
    });
    return std::exchange(d->readAtOnce, nullptr);
}
