/*
 * Runs the live touch view for the selected HID device. load reads "tcenable" and "dmode", records
 * the loaded device, starts the touch poll through applyCapture if needed and applies object
 * recognition. The deviceChanged handler, reset and the destructor end that poll. While it runs,
 * touchesReceived from the capturing device feeds updateTouches, which matches entities to
 * existing points by identifier, colours new points from a rotating hue and deletes the ones that
 * have gone. The state shared by these paths: capturing (the device being polled), loaded (the
 * device of the last load), capture (the requested on/off) and enable (whether a poll is running).
 */
#include "vtntouchescontroller.h"

#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtnproducts.h"
#include "vtntouchentity.h"
#include "vtntouchpoint.h"

#include <QHash>
#include <QPointer>

namespace {
const QString kTouchEnable = QStringLiteral("tcenable");
const QString kDeviceMode = QStringLiteral("dmode");

bool isMarkerProduct(int productId)
{
    // Product ids treated here as supporting object recognition; both deviceHasOR and serialHasOR
    // depend on this.
    return productId == 2 || productId == 32;
}
} // namespace

class VTNTouchesControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    // The points are children of the controller and are removed with deleteLater, so a list just
    // handed out by a signal stays valid until the event loop runs.
    QList<VTNTouchPoint*> touches;
    // The device whose poll this controller started, if it still runs.
    QPointer<VTNDeviceHID> capturing;
    // The device of the last successful load.
    QPointer<VTNDevice> loaded;
    int touchEnable = 0;
    int dmode = 0;
    // Defaults to true, so the first load starts polling.
    bool capture = true;
    bool oR = false;
    VTNTouchesController::OrSpecType orSpec = VTNTouchesController::Spec2;
    // Counter that new points take their colour from; updateTouches advances it by 50 for each new
    // point.
    int hue = 0;
    // True exactly while a poll is running: applyCapture sets it from capturing, and stopCapture
    // clears it.
    bool enable = false;
};

VTNTouchesController::VTNTouchesController(QObject* parent)
    : VTNDeviceController(*new VTNTouchesControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
    // Whatever order the new device's load and this signal come in, the old
    // device's poll ends.
    connect(this, &VTNDeviceController::deviceChanged, this, [this](VTNDevice* device) {
        // Re-selecting the device already being polled keeps its poll running.
        if (d()->capturing && d()->capturing != device)
            stopCapture();
        emit boundsChanged();
    });
    // hasOR depends on isActive, so a change in activity may change it.
    connect(this, &VTNDeviceController::activeChanged, this, &VTNTouchesController::hasORChanged);
}

VTNTouchesController::~VTNTouchesController()
{
    // The poll ends with the controller; nobody is told of the points going.
    if (VTNDeviceHID* hid = d()->capturing) {
        // Disconnecting before the stop calls means no late report reaches updateTouches during
        // destruction.
        disconnect(hid, &VTNDeviceHID::touchesReceived, this, &VTNTouchesController::updateTouches);
        hid->stopCaptureTouches();
        hid->stopCaptureTouchsReport();
    }
}

VTNTouchesControllerPrivate* VTNTouchesController::d()
{
    return static_cast<VTNTouchesControllerPrivate*>(d_ptr.get());
}

const VTNTouchesControllerPrivate* VTNTouchesController::d() const
{
    return static_cast<const VTNTouchesControllerPrivate*>(d_ptr.get());
}

QList<VTNTouchPoint*> VTNTouchesController::touches() const
{
    return d()->touches;
}

bool VTNTouchesController::capture() const
{
    return d()->capture;
}

bool VTNTouchesController::oR() const
{
    return d()->oR;
}

VTNTouchesController::OrSpecType VTNTouchesController::oRSpec() const
{
    return d()->orSpec;
}

bool VTNTouchesController::isEnable() const
{
    return d()->enable;
}

int VTNTouchesController::dmode() const
{
    return d()->dmode;
}

int VTNTouchesController::nextHue() const
{
    // Reduced modulo 359 the same way updateTouches does, e.g. a counter of 400 gives hue 41.
    return d()->hue % 359;
}

QSize VTNTouchesController::frameSize() const
{
    const VTNProductInfo* product = device() ? VTNProducts::find(device()->productID()) : nullptr;
    return product ? product->frameSize : QSize();
}

QSize VTNTouchesController::bounds() const
{
    const VTNProductInfo* product = device() ? VTNProducts::find(device()->productID()) : nullptr;
    return product ? product->hidReportFrameSize : QSize();
}

bool VTNTouchesController::deviceHasOR(VTNDevice* device) const
{
    // All four conditions must hold; an inactive controller reports no object recognition for any
    // device.
    return isActive() && device && device->mode() == VTNDevice::Hid && isMarkerProduct(device->productID());
}

bool VTNTouchesController::hasOR() const
{
    return deviceHasOR(device());
}

bool VTNTouchesController::serialHasOR(const QString& serialNumber)
{
    bool ok = false;
    // The first two characters are read as a hex product id: "20…" gives 32, so the result is
    // true.
    const int id = serialNumber.left(2).toInt(&ok, 16);
    // The size check rejects a one-character serial such as "2", which would otherwise parse as id
    // 2.
    return ok && serialNumber.size() >= 2 && isMarkerProduct(id);
}

bool VTNTouchesController::load(VTNDeviceClient& client)
{
    int enable = 0;
    // If "tcenable" cannot be read, nothing is stored and the poll is left as it was.
    if (!client.get(kTouchEnable, enable))
        return false;
    d()->touchEnable = enable;
    // A firmware without the property reads as mouse mode.
    int mode = 0;
    const int oldMode = d()->dmode;
    d()->dmode = client.get(kDeviceMode, mode) ? mode : 0;
    // The signal fires only when the mode changes, including a change to 0 when the read fails.
    if (d()->dmode != oldMode)
        emit dmodeChanged(d()->dmode);
    // Must be set before applyCapture and applyRecognition: setCapture and applyRecognition act
    // only when loaded is the current device.
    d()->loaded = device();
    // A reload after another controller's change finds the poll running.
    if (d()->capturing != device() || !d()->capture)
        applyCapture();
    applyRecognition();
    // Emitted on every load, since the device and its mode may have changed.
    emit hasORChanged();
    return true;
}

void VTNTouchesController::reset()
{
    // Also clears the points and sets enable to false.
    stopCapture();
    d()->loaded = nullptr;
    emit hasORChanged();
}

void VTNTouchesController::setCapture(bool capture)
{
    d()->capture = capture;
    // The requested state is applied at once only to the device that was loaded and is still
    // selected; otherwise it is only stored for the next load.
    if (d()->loaded && d()->loaded == device())
        applyCapture();
    else
        setEnable(false);
    emit captureChanged();
}

void VTNTouchesController::applyCapture()
{
    // Stops any earlier poll first, so at most one device stays connected; this also clears the
    // points.
    stopCapture();
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (d()->capture && hid && hid->mode() == VTNDevice::Hid) {
        d()->capturing = hid;
        connect(hid, &VTNDeviceHID::touchesReceived, this, &VTNTouchesController::updateTouches);
        hid->startCaptureTouches();
        hid->startCaptureTouchsReport();
    }
    // enable ends up true only if a poll was started just above.
    setEnable(d()->capturing != nullptr);
}

void VTNTouchesController::stopCapture()
{
    if (VTNDeviceHID* hid = d()->capturing) {
        disconnect(hid, &VTNDeviceHID::touchesReceived, this, &VTNTouchesController::updateTouches);
        hid->stopCaptureTouches();
        hid->stopCaptureTouchsReport();
    }
    // Cleared even when the device object is already gone and the QPointer holds null.
    d()->capturing = nullptr;
    clear();
    setEnable(false);
}

void VTNTouchesController::setEnable(bool enable)
{
    // No signal when the value does not change.
    if (enable == d()->enable)
        return;
    d()->enable = enable;
    emit enableChanged();
}

void VTNTouchesController::setOR(bool on)
{
    // Stored even when it cannot be applied now; the next load applies it.
    d()->oR = on;
    applyRecognition();
    emit oRChanged();
}

void VTNTouchesController::setORSepc(OrSpecType spec)
{
    d()->orSpec = spec;
    applyRecognition();
    emit oRSpecChanged(d()->orSpec);
}

void VTNTouchesController::applyRecognition()
{
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    // Recognition is sent only to the loaded HID device that is currently selected and in HID
    // mode.
    if (!hid || hid != d()->loaded || hid->mode() != VTNDevice::Hid)
        return;
    hid->setObjectRecognitionEnabled(d()->oR);
    hid->setObjectRecognitionSpec(int(d()->orSpec));
    // The device keeps off / 0 where recognition does not exist.
    d()->oR = hid->objectRecognitionEnabled();
    // Clamped into the enum's range, e.g. a spec of 5 from the device becomes Spec2.
    d()->orSpec = OrSpecType(qBound(0, hid->objectRecognitionSpec(), 2));
}

void VTNTouchesController::setDmode(int mode)
{
    // Without a device in HID mode, the request is dropped and no signal is sent.
    if (!device() || device()->mode() != VTNDevice::Hid)
        return;
    int answer = 0;
    {
        VTNDeviceClient client(this, 1, true);
        if (!client.set(kDeviceMode, QStringLiteral("%1").arg(mode)) || !client.get(kDeviceMode, answer))
            return;
    }
    // Stores and signals the mode the device answers, which can differ from the request.
    d()->dmode = answer;
    emit dmodeChanged(answer);
}

void VTNTouchesController::clear()
{
    // Already empty: no signal.
    if (d()->touches.isEmpty())
        return;
    for (VTNTouchPoint* point : qAsConst(d()->touches))
        point->deleteLater();
    d()->touches.clear();
    emit touchesChanged(d()->touches);
}

void VTNTouchesController::updateTouches(QList<VTNTouchEntity*> entities)
{
    // A direct call (no sender) goes through; a report from a device that is no longer being
    // polled is ignored.
    if (sender() && sender() != d()->capturing)
        return;
    if (entities.isEmpty() && d()->touches.isEmpty())
        return; // idle: nothing to tell
    // Points are taken out of this map as they are matched, so whatever is left at the end belongs
    // to touches that have ended.
    QHash<int, VTNTouchPoint*> held;
    for (VTNTouchPoint* point : qAsConst(d()->touches))
        held.insert(point->identifier(), point);
    const int before = d()->touches.size();
    bool changed = false;
    QList<VTNTouchPoint*> list;
    for (const VTNTouchEntity* entity : qAsConst(entities)) {
        // Since matched points are taken out of the map, a second entity with the same identifier
        // gets a new point, and both appear in the list.
        VTNTouchPoint* point = held.take(int(entity->identifier()));
        if (point) {
            changed |= point->update(*entity);
        } else {
            point = new VTNTouchPoint(*entity, this);
            // Hues advance 0, 50, … 350, then 400 % 359 = 41, and so on; the counter wraps at 359
            // × 50, where the hue is 0 again.
            point->properties()->setColor(QColor::fromHsv(d()->hue % 359, 255, 150));
            d()->hue = (d()->hue + 50) % (359 * 50); // the same hues, bounded
            changed = true;
        }
        list.append(point);
    }
    // Ended touches are deleted only after the new list is built.
    for (VTNTouchPoint* gone : qAsConst(held))
        gone->deleteLater();
    d()->touches = list;
    // Signals when a point moved, was added or ended; the size check is an extra safeguard for the
    // same cases.
    if (changed || !held.isEmpty() || before != list.size())
        emit touchesChanged(d()->touches);
}
