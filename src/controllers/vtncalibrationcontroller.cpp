/*
 * Runs the touch-calibration procedure on a HID device: it picks the calibration variant for the
 * device, shows one target per point, collects steady touch samples for each and writes the result
 * to the controller. run() builds the feature and its points, parks the touch mode and pauses the
 * TUIO bridge; takeTouches() feeds samples and advances through Waiting, Repeat and Processing
 * states, the last two returning to Waiting after a timed pause. When every point is done, save()
 * writes, verifies and stores the calibration, and stop() always ends the procedure, giving back
 * the touch mode and the bridge and deleting the points. An inactivity timer stops the procedure
 * when no progress is made while a target is shown.
 */
#include "vtncalibrationcontroller.h"
#include "vtntouchmodeparking.h"

#include "vtncalibration.h"
#include "vtncalibration_p.h"
#include "vtnclock.h"
#include "vtncommands.h"
#include "vtndeviceclient.h"
#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnscreens.h"
#include "vtntouchpoint.h"
#include "vtntuiocontroller.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcCalibrationProcedure, "vortane.calibration.procedure")

// --- VTNCalibrationPoint --------------------------------------------------------------

VTNCalibrationPoint::VTNCalibrationPoint(const QPoint& screenPosition, QObject* parent)
    : QObject(parent)
    , m_screen(screenPosition)
{
}

void VTNCalibrationPoint::setStatus(PointStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void VTNCalibrationPoint::setTouchPosition(const QPoint& position)
{
    if (position == m_touch)
        return;
    m_touch = position;
    emit touchPositionChanged();
}

// Every sample is kept, but each touch identifier is recorded once; progress is samples over
// kSamples, capped at 1.
void VTNCalibrationPoint::addSample(int identifier, const QPoint& position)
{
    m_samples.append(position);
    if (!m_identifiers.contains(identifier))
        m_identifiers.append(identifier);
    setProgress(qMin(1.0, qreal(m_samples.size()) / kSamples));
}

void VTNCalibrationPoint::clearSamples()
{
    m_samples.clear();
    setProgress(0);
}

void VTNCalibrationPoint::setProgress(qreal progress)
{
    // Adding 1 to both sides lets qFuzzyCompare work when either progress is 0.
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    emit progressChanged();
}

// --- VTNCalibrationController ---------------------------------------------------------

namespace {

// The calibration variant a controller gets: the factory's choice, probed
// in the factory's order on temporaries that ask the controller nothing.
enum class Variant { Unsupported, Single, MultiZone, Palvo };

// The order matters: a device that passes more than one check gets the first variant, Palvo before
// MultiZone before Single.
Variant variantFor(VTNDeviceHID* device)
{
    if (!device)
        return Variant::Unsupported;
    if (VTNCalibrationPalvo(QPoint(0, 0), nullptr).deviceHasFeature(device))
        return Variant::Palvo;
    if (VTNCalibrationMultiZone(QPoint(0, 0), nullptr).deviceHasFeature(device))
        return Variant::MultiZone;
    if (VTNCalibration(QPoint(0, 0), nullptr).deviceHasFeature(device))
        return Variant::Single;
    return Variant::Unsupported;
}

// Sample standard deviation (divisor n - 1); NaN counts as 0.
double deviation(const QVector<QPoint>& samples, int n, bool x)
{
    // Uses only the first n samples; e.g. x values 10 and 12 give mean 11, sum 2, and sd sqrt(2 /
    // 1), about 1.41.
    if (n < 2)
        return 0;
    double mean = 0;
    for (int i = 0; i < n; ++i)
        mean += x ? samples.at(i).x() : samples.at(i).y();
    mean /= n;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double v = (x ? samples.at(i).x() : samples.at(i).y()) - mean;
        sum += v * v;
    }
    const double sd = std::sqrt(sum / (n - 1));
    return std::isnan(sd) ? 0 : sd;
}

// Compares all nine matrix entries of each zone, with a tolerance relative to the written value:
// for x = 1000 the allowed difference is 0.01, and for |x| up to 1 it is 1e-5.
bool sameMatrices(VTNCalibration& written, VTNCalibration& readBack)
{
    const QVector<VTNCalibrationZone>& a = written.d_func()->zones;
    const QVector<VTNCalibrationZone>& b = readBack.d_func()->zones;
    if (a.size() != b.size())
        return false;
    for (int z = 0; z < a.size(); ++z) {
        for (int i = 0; i < 9; ++i) {
            const double x = a.at(z).matrix.h[i];
            const double y = b.at(z).matrix.h[i];
            // The controller keeps 32-bit floats.
            if (std::abs(x - y) > 1e-5 * qMax(1.0, std::abs(x)))
                return false;
        }
    }
    return true;
}

} // namespace

class VTNCalibrationControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    VTNCalibrationController::State state = VTNCalibrationController::None;
    bool multiZone = false;
    bool palvoFamily = false;
    int screen = 0;
    int numZones = 1;
    int orientation = 0;
    int flipx = 0;
    int flipy = 0;
    double settingsVersion = 0;
    QList<VTNTouchPoint*> touches;
    QList<VTNCalibrationPoint*> points;
    std::unique_ptr<VTNCalibration> feature;
    int current = 0;
    int repeats = 0;
    // Set only when run() switched touches off itself, so only that change is given back.
    int savedTouchMode = -1; // -1: nothing to give back
    // True when this controller parked the mode with VTNTouchModeParking, and so must release it.
    bool parkedHere = false;
    // The TUIO bridge leaves the controller alone from run() to stop() (or
    // the end of the controller): it would switch the calibration of the
    // touch report back on under the procedure.
    std::unique_ptr<VTNTuioController::Pause> tuioPause;
    QPoint cornerStart;
    QPoint cornerEnd;
    // Fingers that were down when a target was completed or refused: they
    // count for no target until they are lifted.
    QSet<int> stillDown;
    QSet<int> lastIds;
    VTNClock* clock = nullptr;
    std::unique_ptr<VTNTimer> timer;
    std::unique_ptr<VTNTimer> inactivity;
    bool inactivityArmed = false;
    QPointer<VTNScreens> screens;
    QRect calibratedScreen;

    VTNDeviceHID* hid() const { return qobject_cast<VTNDeviceHID*>(device); }
    // Without screens set by setScreens(), the desktop screens are used.
    VTNScreens* screenList() const { return screens ? screens.data() : VTNScreens::desktop(); }
};

VTNCalibrationController::VTNCalibrationController(QObject* parent)
    : VTNDeviceController(*new VTNCalibrationControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
    if (VTNScreens* screens = d()->screenList())
        connect(screens, &VTNScreens::countChanged, this, &VTNCalibrationController::screensChanged);
    connect(this, &VTNCalibrationController::targetChanged, this,
            [this](bool shown, const QPoint& target, const QRect& screen) {
                // Relays each target change to the one shared announcer, adding this controller as
                // the sender.
                emit static_cast<VTNCalibrationAnnouncer*>(announcer())->targetChanged(this, shown, target, screen);
            });
}

VTNCalibrationController::~VTNCalibrationController()
{
    // Touches parked for the calibration go back when the window goes.
    if (d()->savedTouchMode >= 0 && d()->device)
        restoreTouchMode();
}

VTNCalibrationControllerPrivate* VTNCalibrationController::d()
{
    return static_cast<VTNCalibrationControllerPrivate*>(d_ptr.get());
}

const VTNCalibrationControllerPrivate* VTNCalibrationController::d() const
{
    return static_cast<const VTNCalibrationControllerPrivate*>(d_ptr.get());
}

QObject* VTNCalibrationController::announcer()
{
    // One announcer is shared by all controllers, created on first use.
    static VTNCalibrationAnnouncer instance;
    return &instance;
}

VTNCalibrationController::State VTNCalibrationController::state() const { return d()->state; }
bool VTNCalibrationController::multiZone() const { return d()->multiZone; }
int VTNCalibrationController::screen() const { return d()->screen; }
int VTNCalibrationController::numZones() const { return d()->numZones; }
int VTNCalibrationController::orientation() const { return d()->orientation; }
int VTNCalibrationController::flipx() const { return d()->flipx; }
int VTNCalibrationController::flipy() const { return d()->flipy; }
bool VTNCalibrationController::palvoFamily() const { return d()->palvoFamily; }
void VTNCalibrationController::setPalvoFamily(bool palvo) { d()->palvoFamily = palvo; }
QList<VTNTouchPoint*> VTNCalibrationController::touches() const { return d()->touches; }
QList<VTNCalibrationPoint*> VTNCalibrationController::points() const { return d()->points; }
VTNCalibration* VTNCalibrationController::feature() const { return d()->feature.get(); }

int VTNCalibrationController::screenCount() const
{
    VTNScreens* screens = d()->screenList();
    return screens ? screens->count() : 0;
}

void VTNCalibrationController::setScreen(int screen)
{
    if (screen == d()->screen)
        return;
    d()->screen = screen;
    emit screenChanged();
}

void VTNCalibrationController::setNumZones(int zones)
{
    // Bounded to 1..25 before comparing; e.g. 0 becomes 1 and 30 becomes 25.
    zones = qBound(1, zones, 25);
    if (zones == d()->numZones)
        return;
    d()->numZones = zones;
    emit numZonesChanged();
}

QList<QObject*> VTNCalibrationController::pointObjects() const
{
    QList<QObject*> list;
    for (VTNCalibrationPoint* p : d()->points)
        list.append(p);
    return list;
}

VTNCalibrationPoint* VTNCalibrationController::currentPoint() const
{
    const int i = d()->current;
    // Null once every target is done, when current reaches the number of points.
    return i >= 0 && i < d()->points.size() ? d()->points.at(i) : nullptr;
}

void VTNCalibrationController::setClock(VTNClock* clock)
{
    d()->clock = clock;
    // The pause timer is dropped so that the next setState() creates it from the new clock.
    d()->timer.reset();
}

void VTNCalibrationController::setScreens(VTNScreens* screens)
{
    // Disconnects from the screens in use before, which may be the desktop default.
    if (VTNScreens* old = d()->screenList())
        disconnect(old, nullptr, this, nullptr);
    d()->screens = screens;
    if (screens)
        connect(screens, &VTNScreens::countChanged, this, &VTNCalibrationController::screensChanged);
    emit screenCountChanged();
}

void VTNCalibrationController::screensChanged()
{
    emit screenCountChanged();
    // The screen being calibrated went away (or another took its place):
    // its targets can no longer be touched.
    if (!d()->points.isEmpty() && screenGeometry(d()->screen) != d()->calibratedScreen) {
        qCWarning(lcCalibrationProcedure) << "the calibrated screen is gone";
        stop();
    }
}

QRect VTNCalibrationController::screenGeometry(int index) const
{
    VTNScreens* screens = d()->screenList();
    return screens ? screens->geometry(index) : QRect();
}

int VTNCalibrationController::currentScreenNumber(const QPoint& point) const
{
    VTNScreens* screens = d()->screenList();
    return screens ? screens->screenAt(point) : -1;
}

int VTNCalibrationController::screenOrientation(int index) const
{
    VTNScreens* screens = d()->screenList();
    return screens ? screens->orientation(index) : 0;
}

void VTNCalibrationController::setOrientationValues(int flipX, int flipY, int orientation)
{
    if (flipX != d()->flipx) {
        d()->flipx = flipX;
        emit flipxChanged();
    }
    if (flipY != d()->flipy) {
        d()->flipy = flipY;
        emit flipyChanged();
    }
    if (orientation != d()->orientation) {
        d()->orientation = orientation;
        emit orientationChanged();
    }
}

// Expects "cfo" to answer exactly three integers, taken as flip x, flip y and orientation; any
// other answer, or one starting with "error", fails the load.
bool VTNCalibrationController::load(VTNDeviceClient& client)
{
    QString version;
    if (!client.get(QStringLiteral("sversion"), version) || !client.read(QStringLiteral("cfo")))
        return false;
    const QString answer = client.answer().trimmed();
    const QStringList parts = answer.split(QLatin1Char(' '));
    if (answer.startsWith(QLatin1String("error"), Qt::CaseInsensitive) || parts.size() != 3)
        return false;
    bool okx = false, oky = false, oko = false;
    const int fx = parts.at(0).toInt(&okx);
    const int fy = parts.at(1).toInt(&oky);
    const int o = parts.at(2).toInt(&oko);
    if (!okx || !oky || !oko)
        return false;
    d()->settingsVersion = version.toDouble() + 0.00009;
    setOrientationValues(fx, fy, o);
    // Run after the values are set, so the zone choice follows the device just loaded.
    evaluateMultiZone();
    return true;
}

void VTNCalibrationController::reset()
{
    setOrientationValues(0, 0, 0);
}

void VTNCalibrationController::evaluateMultiZone()
{
    VTNDeviceHID* device = d()->hid();
    const int product = device ? device->productID() : 0;
    // Product 32 or 33 marks the Palvo family; nothing here clears the flag again.
    if (product == 32 || product == 33)
        d()->palvoFamily = true;
    // The variant the feature factory gives this controller decides: a
    // version rule of our own could offer zones the feature refuses to write.
    const Variant variant = variantFor(device);
    // E.g. a Palvo variant on product 6, 8 or 10 gets zones; on any other product it gets a single
    // zone.
    const bool multi = variant == Variant::MultiZone
        || (variant == Variant::Palvo && (product == 6 || product == 8 || product == 10));
    if (multi != d()->multiZone) {
        d()->multiZone = multi;
        emit multiZoneChanged();
    }
}

void VTNCalibrationController::clearPoints()
{
    const bool had = !d()->points.isEmpty();
    for (VTNCalibrationPoint* p : qAsConst(d()->points))
        p->deleteLater();
    d()->points.clear();
    if (had)
        emit pointsChanged();
}

// Does nothing unless a HID device in HID mode is bound.
void VTNCalibrationController::run()
{
    VTNDeviceHID* device = d()->hid();
    if (!device || device->mode() != VTNDevice::Hid)
        return;
    d()->current = 0;
    d()->repeats = 0;
    // Fingers already down when the procedure starts count for no target until lifted.
    d()->stillDown = d()->lastIds;
    clearPoints();
    evaluateMultiZone();

    const QRect geometry = screenGeometry(d()->screen);
    const Variant variant = variantFor(device);
    // An invalid screen geometry or a device with no variant ends the procedure at once.
    if (!geometry.isValid() || variant == Variant::Unsupported) {
        qCWarning(lcCalibrationProcedure) << "nothing to calibrate on: screen" << d()->screen << geometry;
        stop();
        return;
    }
    d()->calibratedScreen = geometry;
    const QPoint size(geometry.width(), geometry.height());
    // The zone count the user chose counts only when the device takes zones.
    const int zones = d()->multiZone ? d()->numZones : 1;
    switch (variant) {
    case Variant::Palvo: {
        auto* palvo = new VTNCalibrationPalvo(size, device);
        palvo->setNumZones(zones);
        d()->feature.reset(palvo);
        break;
    }
    case Variant::MultiZone: {
        auto* multi = new VTNCalibrationMultiZone(size, device);
        multi->setNumZones(zones);
        d()->feature.reset(multi);
        break;
    }
    default:
        d()->feature.reset(new VTNCalibration(size, device));
        break;
    }
    // The rotation of the screen being calibrated, not of whichever screen
    // holds the main window.
    d()->feature->setScreenRotation(screenOrientation(d()->screen));

    // Points are moved only in the Reposition state and only when the two corners differ.
    if (d()->state == Reposition && d()->cornerStart != d()->cornerEnd) {
        if (auto* multi = qobject_cast<VTNCalibrationMultiZone*>(d()->feature.get()))
            multi->repositionPoints(d()->cornerStart, d()->cornerEnd);
        else if (auto* palvo = qobject_cast<VTNCalibrationPalvo*>(d()->feature.get()))
            palvo->repositionPoints(d()->cornerStart, d()->cornerEnd);
    }

    // Touches must not move the pointer while the user touches the targets.
    {
        VTNDeviceClient client(this, 1, true);
        client.setTransient(true);
        int mode = -1;
        // The saved mode is never overwritten on a second run, and is stored only when touches
        // were on and switching them off succeeded.
        if (d()->savedTouchMode < 0 && client.get(QStringLiteral("tcenable"), mode)) {
            if (mode != 0 && client.set(QStringLiteral("tcenable"), 0)) {
                d()->savedTouchMode = mode;
                // A settings save meanwhile stores the mode, not the parking.
                d()->parkedHere = !VTNTouchModeParking::keptMode(this->device(), nullptr);
                if (d()->parkedHere)
                    VTNTouchModeParking::park(this->device(), mode);
            }
        }
    }
    // The pause is created once and held until stop().
    if (!d()->tuioPause)
        d()->tuioPause = std::make_unique<VTNTuioController::Pause>(device->serialNumber());
    disableTctlrc();

    // One target per screen point of the feature; the first is marked as the one to touch.
    for (const QPoint& p : d()->feature->screenPoints())
        d()->points.append(new VTNCalibrationPoint(p, this));
    if (!d()->points.isEmpty())
        d()->points.first()->setStatus(VTNCalibrationPoint::Calibrating);
    setState(Waiting);
    emit pointsChanged();
    emit started();
}

void VTNCalibrationController::disableTctlrc()
{
    VTNDeviceClient client(this, 1, true);
    client.set(QStringLiteral("tctlrc"), 0);
}

VTNClock* VTNCalibrationController::clock() const
{
    if (d()->clock)
        return d()->clock;
    VTNDeviceHID* device = d()->hid();
    // Falls back to the device's clock, and to the system clock when no HID device is bound.
    return device ? device->d_func()->clock() : VTNClock::system();
}

void VTNCalibrationController::startInactivityTimeout()
{
    // Created once; its expiry disarms itself, tells listeners and stops the procedure.
    if (!d()->inactivity) {
        d()->inactivity = clock()->createTimer();
        d()->inactivity->setCallback([this] {
            d()->inactivityArmed = false;
            qCWarning(lcCalibrationProcedure) << "no progress for" << kInactivityMsecs << "ms: calibration stopped";
            emit inactivityTimeout();
            stop();
        });
    }
    d()->inactivityArmed = true;
    restartInactivity();
}

void VTNCalibrationController::stopInactivityTimeout()
{
    d()->inactivityArmed = false;
    if (d()->inactivity)
        d()->inactivity->stop();
    emit inactivityRestarted();
}

bool VTNCalibrationController::inactivityRunning() const
{
    return d()->inactivity && d()->inactivity->isActive();
}

void VTNCalibrationController::restartInactivity()
{
    // Does nothing until startInactivityTimeout() has armed the timer.
    if (!d()->inactivityArmed || !d()->inactivity)
        return;
    // The pauses between targets are the procedure's own: no timeout then.
    if (d()->state == Waiting)
        d()->inactivity->start(kInactivityMsecs);
    else
        d()->inactivity->stop();
    emit inactivityRestarted();
}

void VTNCalibrationController::setState(State state)
{
    // The pause timer is created on first use; each expiry sets the state back to Waiting.
    if (!d()->timer) {
        d()->timer = clock()->createTimer();
        d()->timer->setCallback([this] { setState(Waiting); });
    }
    d()->state = state;
    // Repeat and Processing last for kPauseMsecs; the other states stay until changed.
    if (state == Repeat || state == Processing)
        d()->timer->start(kPauseMsecs);
    if (state == Waiting) {
        if (VTNCalibrationPoint* p = currentPoint())
            p->setStatus(VTNCalibrationPoint::Calibrating);
    }
    emit stateChanged();
    restartInactivity();
    announceTarget();
}

void VTNCalibrationController::announceTarget()
{
    VTNCalibrationPoint* p = currentPoint();
    // A target is shown only while Waiting and while there is a current point.
    const bool shown = d()->state == Waiting && p;
    emit targetChanged(shown, p ? p->screenPosition() : QPoint(), d()->calibratedScreen);
}

void VTNCalibrationController::setTouches(const QList<VTNTouchPoint*>& touches)
{
    d()->touches = touches;
    QVector<Touch> list;
    for (VTNTouchPoint* t : touches) {
        if (!t)
            continue;
        // Null touch points are skipped; each touch keeps its identifier, kind and position.
        list.append({t->identifier(), int(t->properties()->type()), t->properties()->position()});
    }
    emit touchesChanged();
    takeTouches(list);
}

void VTNCalibrationController::takeTouches(const QVector<Touch>& touches)
{
    QSet<int> ids;
    for (const Touch& t : touches)
        ids.insert(t.identifier);
    // A finger lifted is free to touch the next target, even when the
    // tracker gives the new touch the old identifier again.
    d()->stillDown.intersect(ids);
    d()->lastIds = ids;
    for (const Touch& t : touches) {
        // Once a touch completes or refuses a target the state leaves Waiting, and the rest of the
        // same frame is ignored.
        if (d()->state != Waiting)
            break;
        // Only touches of kind 1 are taken as samples.
        if (t.kind == 1)
            takeTouch(t);
    }
}

void VTNCalibrationController::takeTouch(const Touch& touch)
{
    VTNCalibrationPoint* point = currentPoint();
    if (!point || d()->stillDown.contains(touch.identifier))
        return;
    // A touch within kPreviousDistance of the previous target's last sample is taken as the same
    // finger still on it, and the current target is refused; skipped previous targets are not
    // checked.
    if (d()->current > 0) {
        const VTNCalibrationPoint* previous = d()->points.at(d()->current - 1);
        if (previous->status() != VTNCalibrationPoint::Jumped && !previous->samples().isEmpty()) {
            const QPoint delta = touch.position - previous->samples().last();
            if (std::hypot(double(delta.x()), double(delta.y())) < kPreviousDistance) {
                ++d()->repeats;
                point->clearSamples();
                point->setStatus(VTNCalibrationPoint::Failed);
                d()->stillDown = d()->lastIds;
                setState(Repeat);
                return;
            }
        }
    }
    point->addSample(touch.identifier, touch.position);
    restartInactivity();
    const QVector<QPoint>& samples = point->samples();
    // Nothing is judged until kSamples samples are gathered.
    if (samples.size() < VTNCalibrationPoint::kSamples)
        return;

    const int n = VTNCalibrationPoint::kSamples;
    // The point is refused when the samples spread more than kSteadiness on either axis.
    if (deviation(samples, n, true) > kSteadiness || deviation(samples, n, false) > kSteadiness) {
        ++d()->repeats;
        // The next attempt starts from nothing, so that it can succeed.
        point->clearSamples();
        point->setStatus(VTNCalibrationPoint::Failed);
        d()->stillDown = d()->lastIds;
        // More than kMaxRepeats refusals in a row end the procedure; a success or a skip sets the
        // count back to 0.
        if (d()->repeats > kMaxRepeats)
            stop();
        else
            setState(Repeat);
        return;
    }
    // The average is summed in 64 bits and cut toward zero; e.g. x values 10 and 11 give 10.
    qint64 sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        sx += samples.at(i).x();
        sy += samples.at(i).y();
    }
    d()->repeats = 0;
    point->setTouchPosition(QPoint(int(double(sx) / n), int(double(sy) / n)));
    point->setStatus(VTNCalibrationPoint::Ready);
    // The finger on this target must be lifted before it counts for the next.
    d()->stillDown = d()->lastIds;
    ++d()->current;
    // After the last target the calibration is saved; otherwise a pause comes before the next.
    if (d()->current >= d()->points.size())
        save();
    else
        setState(Processing);
}

// Skipping is refused when there are 4 points or fewer; a skipped point keeps (-1, -1) as its
// touch position.
void VTNCalibrationController::jump()
{
    if (!d()->feature || d()->points.size() <= 4 || !currentPoint())
        return;
    VTNCalibrationPoint* point = currentPoint();
    point->clearSamples();
    point->setTouchPosition(QPoint(-1, -1));
    point->setStatus(VTNCalibrationPoint::Jumped);
    ++d()->current;
    d()->repeats = 0;
    if (d()->current >= d()->points.size())
        save();
    else
        setState(Processing);
}

void VTNCalibrationController::repeatLast()
{
    // Needs a target already done; the target on show goes back to Pending and the one before is
    // touched again from nothing.
    if (d()->current <= 0 || d()->current > d()->points.size() || !d()->feature)
        return;
    d()->repeats = 0;
    // Processing is set first so that the status changes happen outside Waiting; the final
    // setState(Waiting) then marks the earlier point and shows it.
    setState(Processing);
    if (VTNCalibrationPoint* point = currentPoint()) {
        point->clearSamples();
        point->setStatus(VTNCalibrationPoint::Pending);
    }
    --d()->current;
    VTNCalibrationPoint* previous = currentPoint();
    previous->clearSamples();
    previous->setTouchPosition(QPoint(-1, -1));
    previous->setStatus(VTNCalibrationPoint::Calibrating);
    d()->stillDown = d()->lastIds;
    setState(Waiting);
}

void VTNCalibrationController::setPointsRepositions(const QPoint& pointStart, const QPoint& pointEnd)
{
    d()->cornerStart = pointStart;
    d()->cornerEnd = pointEnd;
}

bool VTNCalibrationController::writeCalibration(VTNCalibration& calibration)
{
    VTNDeviceHID* device = d()->hid();
    // What the controller holds now, to give back if the new one does not
    // arrive whole.
    VTNCalibration previous(QPoint(0, 0), device);
    // The previous calibration is worth giving back only when it is valid and could be written
    // again.
    const bool hadCalibration = previous.valid() && previous.canWriteTo(device);

    calibration.clearDataOnDevice(device);
    // A write counts only when the matrices read back match those written.
    bool written = calibration.writeDataToDevice(device);
    if (written) {
        VTNCalibration readBack(QPoint(0, 0), device);
        written = sameMatrices(calibration, readBack);
    }
    if (written)
        return true;

    qCWarning(lcCalibrationProcedure) << "the new calibration did not reach the controller; the previous one is"
                                      << (hadCalibration ? "written back" : "cleared");
    // On failure the new data is cleared, and the previous calibration is written again when there
    // was one.
    calibration.clearDataOnDevice(device);
    if (hadCalibration && !previous.writeDataToDevice(device))
        qCWarning(lcCalibrationProcedure) << "the previous calibration could not be written back";
    return false;
}

void VTNCalibrationController::save()
{
    if (d()->timer)
        d()->timer->stop();
    VTNDeviceHID* device = d()->hid();
    QList<QPointF> touched;
    // Skipped points take part with their (-1, -1) positions.
    for (const VTNCalibrationPoint* p : qAsConst(d()->points))
        touched.append(QPointF(p->touchPosition()));

    VTNCalibration* feature = d()->feature.get();
    // A calibration that the points do not give, or that the controller does not take, leaves the
    // device untouched.
    bool ok = feature && feature->setTouchPoints(touched) && feature->valid();
    if (!ok) {
        qCWarning(lcCalibrationProcedure) << "the touched points give no calibration";
    } else if (!feature->canWriteTo(device)) {
        // Checked before anything is cleared: the controller keeps its calibration.
        qCWarning(lcCalibrationProcedure) << "this controller does not take the calibration";
        ok = false;
    } else {
        ok = writeCalibration(*feature);
    }

    if (ok) {
        synchronize();
        qCInfo(lcCalibrationProcedure).nospace() << "orientation:" << feature->orientation()
                                                 << " flipx:" << feature->flipX() << " flipy:" << feature->flipY();
        // The touch mode goes back first: the flash must not keep it parked.
        restoreTouchMode();
        VTNDeviceClient client(this, 1, false);
        // Touches the tool keeps in stand-by, or a procedure (the
        // configuration wizard) keeps off, are stored on, as the settings
        // save stores them.
        const QString mode = client.read(QStringLiteral("tcenable")) ? client.answer().trimmed() : QString();
        const QString kept = VTNTouchModeParking::modeToSave(this->device(), mode);
        // The mode to store is written only for the "ssave" and written back right after, so the
        // live mode stays as it was.
        const bool swapped = !mode.isEmpty() && kept != mode && client.set(QStringLiteral("tcenable"), kept);
        const bool saved = VTNCommands::send(client, QStringLiteral("ssave"));
        const QString answer = client.answer();
        if (swapped)
            client.set(QStringLiteral("tcenable"), mode);
        if (!saved) {
            qCWarning(lcCalibrationProcedure) << "ssave refused:" << answer;
            client.fail();
            ok = false;
        }
    }
    // Done is set before stop() so that stop() keeps it and hands the bridge the calibrated
    // screen.
    setState(ok ? Done : Invalid);
    stop();
}

void VTNCalibrationController::restoreTouchMode()
{
    if (d()->savedTouchMode < 0)
        return;
    VTNDeviceClient client(this, 1, true);
    client.setTransient(true);
    client.set(QStringLiteral("tcenable"), d()->savedTouchMode);
    d()->savedTouchMode = -1;
    if (d()->parkedHere)
        VTNTouchModeParking::release(device());
    d()->parkedHere = false;
}

void VTNCalibrationController::stop()
{
    // Any stop before Done leaves the procedure Invalid.
    if (d()->state != Done)
        setState(Invalid);
    if (d()->timer)
        d()->timer->stop();
    d()->inactivityArmed = false;
    if (d()->inactivity)
        d()->inactivity->stop();
    d()->current = 0;
    d()->repeats = 0;
    d()->cornerStart = d()->cornerEnd = QPoint();
    // The zone choice is taken again from the device, as the procedure may have changed it.
    evaluateMultiZone();
    restoreTouchMode();
    if (d()->tuioPause) {
        // The bridge serves the controller again, on the screen just calibrated.
        if (d()->state == Done)
            d()->tuioPause->setScreen(d()->screen);
        d()->tuioPause.reset();
    }
    clearPoints();
    // With the points cleared, this announces that no target is shown.
    announceTarget();
    emit finish();
}
