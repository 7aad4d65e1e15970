/*
 * Keeps the bound HID device's live picture. load() reads the frame mode, geometry and calibration
 * flips through a client, then builds or keeps a VTNDeviceReadFrame whose frameReady signal turns
 * each frame into the `frame` image. capture() asks the reader for one frame, or starts a load
 * when the controller is not active yet. setFormat() switches the reader, or before a reader
 * exists it remembers the request for the next load(). The reader is deleted when the device
 * changes and when the controller goes.
 */
#include "vtnframecontroller.h"

#include "vtndevicecontroller_p.h"
#include "vtndeviceclient.h"
#include "vtndevicehid.h"
#include "vtndevicereadframe.h"
#include "vtnframecolors.h"
#include "vtnframeinfo.h"

#include <QPointer>

namespace {
const QString kFrameMode = QStringLiteral("fmode");
const QString kFrameInfo = QStringLiteral("finfo");
const QString kCalibrationFlips = QStringLiteral("cfo");
const QString kNormal = QStringLiteral("normal");
const QString kRaw = QStringLiteral("raw");
} // namespace

const QString VTNFrameController::kUnknownFormat = QStringLiteral("unknow");

class VTNFrameControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // load() and setFormat() map any format but "normal" to the raw reader type.
    QStringList availableFormats{kNormal, kRaw};
    QString format = VTNFrameController::kUnknownFormat;
    // A format asked for before the controller was loaded: given to it
    // once it is (a view that opens in raw mode).
    QString wantedFormat;
    bool enable = false;
    QSize frameSize;
    QSize bounds;
    int normalBytesPerCell = 0;
    int rawBytesPerCell = 0;
    QImage frame;
    int orientation = 0;
    bool flipX = false;
    bool flipY = false;
    int droppedBefore = 0; // by readers replaced since
    // The device's frame reader, made for the geometry and format loaded
    // last; a child of the device, gone with it.
    QPointer<VTNDeviceReadFrame> reader;
    // The device the reader was made for; load() compares it, so a new device gets a new reader
    // even with the same geometry.
    VTNDevice* readerDevice = nullptr;
};

VTNFrameController::VTNFrameController(QObject* parent)
    : VTNDeviceController(*new VTNFrameControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
    // The reader belongs to the old device; removing it makes the next load() build one for the
    // new device.
    connect(this, &VTNDeviceController::deviceChanged, this, [this] {
        if (d()->reader)
            delete d()->reader;
    });
}

VTNFrameController::~VTNFrameController()
{
    // The reader is the device's child, not this object's, so it is removed here by hand.
    if (d()->reader)
        delete d()->reader;
}

VTNFrameControllerPrivate* VTNFrameController::d()
{
    return static_cast<VTNFrameControllerPrivate*>(d_ptr.get());
}

const VTNFrameControllerPrivate* VTNFrameController::d() const
{
    return static_cast<const VTNFrameControllerPrivate*>(d_ptr.get());
}

QImage VTNFrameController::frame() const
{
    return d()->frame;
}

QString VTNFrameController::format() const
{
    return d()->format;
}

bool VTNFrameController::isEnable() const
{
    return d()->enable;
}

void VTNFrameController::setEnable(bool enable)
{
    updateEnable(enable);
}

QStringList VTNFrameController::availableFormats() const
{
    return d()->availableFormats;
}

QSize VTNFrameController::bounds() const
{
    return d()->bounds;
}

void VTNFrameController::setBounds(const QSize& bounds)
{
    if (bounds == d()->bounds)
        return;
    d()->bounds = bounds;
    emit boundsChanged(bounds);
}

QSize VTNFrameController::frameSize() const
{
    return d()->frameSize;
}

void VTNFrameController::setFrameSize(const QSize& size)
{
    if (size == d()->frameSize)
        return;
    d()->frameSize = size;
    emit frameSizeChanged(size);
}

int VTNFrameController::orientation() const
{
    return d()->orientation;
}

bool VTNFrameController::flipX() const
{
    return d()->flipX;
}

bool VTNFrameController::flipY() const
{
    return d()->flipY;
}

int VTNFrameController::droppedFrames() const
{
    // Drops of readers already replaced are added to the current reader's, so the count keeps
    // growing across reloads.
    return d()->droppedBefore + (d()->reader ? d()->reader->droppedFrames() : 0);
}

int VTNFrameController::bytesPerCell(const QString& format) const
{
    // Any format other than "normal" gives the raw cell size; both sizes are 0 before the first
    // load().
    return format == kNormal ? d()->normalBytesPerCell : d()->rawBytesPerCell;
}

void VTNFrameController::updateEnable(bool enable)
{
    if (enable == d()->enable)
        return;
    d()->enable = enable;
    emit enableChanged(enable);
}

void VTNFrameController::updateFormat(const QString& format)
{
    if (format == d()->format)
        return;
    d()->format = format;
    emit formatChanged(format);
}

bool VTNFrameController::load(VTNDeviceClient& client)
{
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (!hid || !client.read(kFrameMode))
        return false;
    // Only the first word is the mode; for example, an answer "raw extra" gives "raw".
    const QString mode = client.answer().split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    if (!client.read(kFrameInfo))
        return false;
    // Parsed strictly against the device's own frame size; an answer that doesn't fit fails the
    // client and the load.
    const VTNFrameInfo info = VTNFrameInfo::parse(client.answer(), hid->frameSize(), VTNFrameInfo::Strict);
    if (!info.isValid()) {
        client.fail();
        return false;
    }
    // The calibration's turn and flips are the picture's; without them it
    // is shown as the sensor lies.
    int orientation = 0;
    bool flipX = false;
    bool flipY = false;
    // Worked example: "1 0 2" gives flipX true, flipY false and orientation 2, while "1 0" or "2 0
    // 1" is ignored as a whole. A missing or malformed answer keeps no turn and no flips, and the
    // load still succeeds.
    if (client.read(kCalibrationFlips)) {
        const QStringList parts = client.answer().trimmed().split(QLatin1Char(' '));
        const int fx = parts.value(0).toInt();
        const int fy = parts.value(1).toInt();
        const int o = parts.value(2).toInt();
        if (parts.size() == 3 && (fx == 0 || fx == 1) && (fy == 0 || fy == 1) && o >= 0 && o <= 3) {
            flipX = fx == 1;
            flipY = fy == 1;
            orientation = o;
        }
    }

    d()->normalBytesPerCell = info.normalBytesPerCell;
    d()->rawBytesPerCell = info.rawBytesPerCell;
    setFrameSize(info.size);
    setBounds(hid->HIDReportFrameSize());
    // One signal covers all three values, and it fires only when one of them differs.
    if (orientation != d()->orientation || flipX != d()->flipX || flipY != d()->flipY) {
        d()->orientation = orientation;
        d()->flipX = flipX;
        d()->flipY = flipY;
        emit calibrationChanged();
    }
    updateEnable(true);
    updateFormat(mode);

    // A reader for this geometry and format; the old one's frames no longer fit.
    const VTNDeviceReadFrame::FrameType type = mode == kNormal ? VTNDeviceReadFrame::Normal : VTNDeviceReadFrame::Raw;
    VTNDeviceReadFrame* reader = d()->reader;
    // The reader is kept when device, size, both cell sizes and type all match, so an unchanged
    // reload keeps its connections and drop count.
    if (!reader || d()->readerDevice != hid || reader->frameSize() != info.size
        || reader->normalBytesPerCell() != info.normalBytesPerCell
        || reader->rawBytesPerCell() != info.rawBytesPerCell || reader->frameType() != type) {
        if (reader) {
            d()->droppedBefore += reader->droppedFrames();
            delete reader;
        }
        reader = new VTNDeviceReadFrame(hid, info, type);
        d()->reader = reader;
        d()->readerDevice = hid;
        connect(reader, &VTNDeviceReadFrame::frameReady, this, [this](VTNFrame* frame) {
            d()->frame = VTNFrameColors::frameImage(*frame);
            emit frameChanged(d()->frame);
        });
        // A dropped frame leaves the image as it was but re-emits frameChanged, which is also
        // droppedFrames' notify signal.
        connect(reader, &VTNDeviceReadFrame::frameDropped, this, [this] { emit frameChanged(d()->frame); });
    }
    // A format requested before loading is applied now; the shown format follows the reader, in
    // case the device refused.
    if (!d()->wantedFormat.isEmpty() && d()->wantedFormat != mode) {
        reader->setFrameType(d()->wantedFormat == kNormal ? VTNDeviceReadFrame::Normal : VTNDeviceReadFrame::Raw);
        updateFormat(reader->frameType() == VTNDeviceReadFrame::Normal ? kNormal : kRaw);
    }
    // Cleared even when it already matched, so a request applies to one load only.
    d()->wantedFormat.clear();
    return true;
}

void VTNFrameController::reset()
{
    // Format, geometry and calibration stay; only the picture is emptied.
    d()->frame = QImage();
    emit frameChanged(d()->frame);
}

void VTNFrameController::capture()
{
    VTNDevice* dev = device();
    // Before the first load the format is the stored placeholder, whatever
    // its letter case.
    if (!dev || dev->mode() != VTNDevice::Hid || d()->format.compare(kUnknownFormat, Qt::CaseInsensitive) == 0) {
        if (dev && dev->mode() == VTNDevice::Hid && !isActive())
            synchronize();
        return;
    }
    // A loaded but inactive controller is synchronized instead; a later capture() reads a frame.
    if (!isActive()) {
        synchronize();
        return;
    }
    if (d()->reader)
        d()->reader->readFrame();
}

void VTNFrameController::setFormat(const QString& format)
{
    VTNDeviceReadFrame* reader = d()->reader;
    // Without a reader, or while inactive, only "normal" and "raw" are remembered for the next
    // load(); other names are ignored.
    if (!reader || !isActive()) {
        if (format == kNormal || format == kRaw)
            d()->wantedFormat = format;
        return;
    }
    // The reader switches the controller and its buffers together; after a
    // refusal it follows the format the controller says it has.
    reader->setFrameType(format == kNormal ? VTNDeviceReadFrame::Normal : VTNDeviceReadFrame::Raw);
    updateFormat(reader->frameType() == VTNDeviceReadFrame::Normal ? kNormal : kRaw);
}
