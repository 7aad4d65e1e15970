/*
 * Tracks touches by (device number, touch id) and turns Qt touch events into press, move and lift
 * calls on VTNTouchCtl objects. The Qt subclass filters one window's touch events, numbers each
 * device the first time it is seen, scales the pressure, and notifies every observer once per
 * event. A lifted touch stays in the map, marked inactive, until an observer calls rebuild().
 * rebuild() returns the active touches sorted by identifier and hands over the inactive and
 * replaced ones for the caller to delete.
 */
#include "vtnsystemtouches.h"

#include "vtntouchctl.h"

#include <QTouchDevice>
#include <QTouchEvent>
#include <QWindow>

#include <algorithm>

VTNSystemTouchesBase::~VTNSystemTouchesBase()
{
    // Observers may still show them until the event loop turns.
    for (VTNTouchCtl* touch : qAsConst(m_touches))
        touch->deleteLater();
    for (VTNTouchCtl* touch : qAsConst(m_retired))
        touch->deleteLater();
}

void VTNSystemTouchesBase::addObserver(VTNSystemTouchesObserver* observer)
{
    // Adding the same observer again is ignored, so it is still notified once per event.
    if (!m_observers.contains(observer))
        m_observers.append(observer);
}

void VTNSystemTouchesBase::removeObserver(VTNSystemTouchesObserver* observer)
{
    m_observers.removeAll(observer);
}

int VTNSystemTouchesBase::deviceNumber(const void* device)
{
    auto it = m_devices.find(device);
    if (it == m_devices.end())
        it = m_devices.insert(device, m_devices.size() + 1);
    return it.value();
}

int VTNSystemTouchesBase::identifier(const Key& key) const
{
    // Example: touch 3 on device 2 gives 2003.
    return key.first * 1000 + key.second;
}

void VTNSystemTouchesBase::press(const Key& key, const QPoint& position, int pressure)
{
    VTNTouchCtl* touch = m_touches.value(key);
    if (touch && !touch->isActive()) {
        // The identifier came back before the lifted touch was taken away: a
        // new touch, the old one goes with the next rebuild.
        m_retired.append(touch);
        touch = nullptr;
    }
    if (!touch) {
        touch = new VTNTouchCtl(identifier(key));
        m_touches.insert(key, touch);
    }
    // VTNTouchCtl::update() skips properties equal to the current ones once the touch has a point.
    touch->update({position, quint32(pressure), 0.0f, 0});
}

void VTNSystemTouchesBase::move(const Key& key, const QPoint& position, int pressure)
{
    VTNTouchCtl* touch = m_touches.value(key);
    if (!touch || !touch->isActive()) {
        press(key, position, pressure); // a move whose press was not seen
        return;
    }
    touch->update({position, quint32(pressure), 0.0f, 0});
}

void VTNSystemTouchesBase::lift(const Key& key)
{
    // A lift for an unknown key does nothing; a known control is only marked inactive and is freed
    // after the next rebuild() hands it out.
    if (VTNTouchCtl* touch = m_touches.value(key))
        touch->setActive(false);
}

void VTNSystemTouchesBase::cancel(int device)
{
    // Every touch of the cancelled device ends at once; the controls stay in the map until
    // rebuild().
    for (auto it = m_touches.begin(); it != m_touches.end(); ++it) {
        if (it.key().first == device)
            it.value()->setActive(false);
    }
}

void VTNSystemTouchesBase::notify()
{
    // Iterating over a copy lets an observer add or remove observers from inside its
    // touchesNotify().
    const QList<VTNSystemTouchesObserver*> observers = m_observers;
    for (VTNSystemTouchesObserver* observer : observers)
        observer->touchesNotify();
}

QList<VTNTouchCtl*> VTNSystemTouchesBase::rebuild(QList<VTNTouchCtl*>* retired)
{
    // Controls that press() replaced come first, followed by the inactive ones still in the map.
    QList<VTNTouchCtl*> gone = m_retired;
    m_retired.clear();
    QList<VTNTouchCtl*> live;
    for (auto it = m_touches.begin(); it != m_touches.end();) {
        if (it.value()->isActive()) {
            live.append(it.value());
            ++it;
        } else {
            gone.append(it.value());
            // erase() returns the next iterator, so ++it runs only on the branch that keeps the
            // entry.
            it = m_touches.erase(it);
        }
    }
    // Sorting makes the published order follow identifier() rather than the map's key order.
    std::sort(live.begin(), live.end(),
              [](const VTNTouchCtl* a, const VTNTouchCtl* b) { return a->identifier() < b->identifier(); });
    if (retired)
        *retired = gone;
    else
        qDeleteAll(gone);
    return live;
}

QList<VTNTouchCtl*> VTNSystemTouchesBase::controls() const
{
    // Replaced controls come after the mapped ones.
    return m_touches.values() + m_retired;
}

VTNSystemTouchesQt::VTNSystemTouchesQt(QObject* parent)
    : QObject(parent)
{
}

VTNSystemTouchesQt::~VTNSystemTouchesQt()
{
    // QPointer reads as null once the window is destroyed, so the filter is removed only from a
    // window that still exists.
    setWindow(nullptr);
}

void VTNSystemTouchesQt::setWindow(QWindow* window)
{
    if (window == m_window)
        return;
    // The filter is removed from the old window before it is installed on the new one, so only one
    // window feeds the touches.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool VTNSystemTouchesQt::pressureAvailable()
{
    const QList<const QTouchDevice*> devices = QTouchDevice::devices();
    // Only touch screens count here; a touch pad that reports pressure gives false.
    return std::any_of(devices.begin(), devices.end(), [](const QTouchDevice* device) {
        return device->type() == QTouchDevice::TouchScreen && (device->capabilities() & QTouchDevice::Pressure);
    });
}

bool VTNSystemTouchesQt::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (watched == m_window)
            handle(static_cast<QTouchEvent*>(event));
        break;
    default:
        break;
    }
    return false; // the window's items get the touches too
}

void VTNSystemTouchesQt::handle(QTouchEvent* event)
{
    // The device pointer serves only as a hash key, so a null device is numbered like any other.
    const int device = deviceNumber(event->device());
    if (event->type() == QEvent::TouchCancel) {
        // A cancel ends all of the device's touches; its touch points are not read.
        cancel(device);
        notify();
        return;
    }
    const bool pressure = event->device() && (event->device()->capabilities() & QTouchDevice::Pressure);
    for (const QTouchEvent::TouchPoint& point : event->touchPoints()) {
        const Key key(device, point.id());
        const QPoint position = point.pos().toPoint();
        // Without pressure a touch counts as a firm one.
        const int level = pressure ? qBound(0, qRound(point.pressure() * 1024), 1024) : 200;
        switch (point.state()) {
        case Qt::TouchPointPressed:
            press(key, position, level);
            break;
        case Qt::TouchPointMoved:
            move(key, position, level);
            break;
        case Qt::TouchPointReleased:
            lift(key);
            break;
        // A stationary point leaves its touch as it is.
        default:
            break;
        }
    }
    // One notification per event, sent after all of the event's points have been applied.
    notify();
}
