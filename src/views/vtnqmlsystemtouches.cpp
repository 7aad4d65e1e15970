/*
 * Publishes the backend's live touches to QML and to an optional painter. After each batch of
 * window touch events the backend calls touchesNotify(): the first call rebuilds at once and
 * starts a single-shot timer, and calls that arrive while the timer runs wait for its timeout to
 * rebuild once more. Each rebuild republishes the list, hands it to the painter, then queues
 * deletion of the touches the backend retired.
 */
#include "vtnqmlsystemtouches.h"

#include "vtnpaintfborender.h"
#include "vtntouchctl.h"

#include <QQuickWindow>

VTNQMLSystemTouches::VTNQMLSystemTouches(QQuickItem* parent)
    : QQuickItem(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kRebuildInterval);
    connect(&m_timer, &QTimer::timeout, this, &VTNQMLSystemTouches::notifyLater);
    m_backend.addObserver(this);
    // Takes whatever window the item has now; itemChange() follows every later scene change.
    m_backend.setWindow(window());
}

VTNQMLSystemTouches::~VTNQMLSystemTouches()
{
    m_backend.removeObserver(this);
}

void VTNQMLSystemTouches::itemChange(ItemChange change, const ItemChangeData& value)
{
    // value.window is null when the item leaves its scene, and setWindow(nullptr) then removes the
    // event filter.
    if (change == ItemSceneChange)
        m_backend.setWindow(value.window);
    QQuickItem::itemChange(change, value);
}

QQmlListProperty<VTNTouchCtl> VTNQMLSystemTouches::touches()
{
    return QQmlListProperty<VTNTouchCtl>(this, &m_touches);
}

VTNPaintFBORender* VTNQMLSystemTouches::render() const
{
    return m_render;
}

void VTNQMLSystemTouches::setRender(VTNPaintFBORender* render)
{
    if (render == m_render)
        return;
    m_render = render;
    if (m_render)
        m_render->setTouches(m_touches);
    emit renderChanged();
}

bool VTNQMLSystemTouches::hasPressure() const
{
    return VTNSystemTouchesQt::pressureAvailable();
}

void VTNQMLSystemTouches::touchesNotify()
{
    if (m_timer.isActive())
        return; // the timer's rebuild takes it
    // Rebuild before starting the timer: a burst of events gives one rebuild at once and one more
    // at the timeout.
    rebuild();
    m_timer.start();
}

void VTNQMLSystemTouches::notifyLater()
{
    rebuild();
}

void VTNQMLSystemTouches::rebuild()
{
    QList<VTNTouchCtl*> retired;
    m_touches = m_backend.rebuild(&retired);
    // Published first, deleted after: views drop them before they go.
    emit touchesChanged();
    if (m_render)
        m_render->setTouches(m_touches);
    // deleteLater() queues the deletion, so a view that reacted to touchesChanged has let go
    // before the control is freed.
    for (VTNTouchCtl* touch : qAsConst(retired))
        touch->deleteLater();
}
