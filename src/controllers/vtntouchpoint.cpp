/*
 * Wraps tracker entities in QObjects for the view. VTNTouchProperties keeps the identifier, type,
 * colour, current properties and a bounded position history. VTNTouchPoint owns one properties
 * object and passes each entity update to it, emitting touchCtlChanged only when something was
 * actually recorded.
 */
#include "vtntouchpoint.h"

#include "vtntouchentity.h"

VTNTouchProperties::VTNTouchProperties(const VTNTouchEntity& entity, QObject* parent)
    : QObject(parent)
    , m_identifier(int(entity.identifier()))
    , m_type(entity.type() == 0 ? None : entity.isPointer() ? Touch : ObjectRecognition)
{
}

void VTNTouchProperties::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
}

bool VTNTouchProperties::update(const VTNTouchEntityProperties& properties)
{
    // The first update is always recorded, even if equal, so the history starts with a position.
    if (properties == m_properties && !m_history.isEmpty())
        return false;
    const VTNTouchEntityProperties old = m_properties;
    // Holds at most kHistory positions; the oldest is dropped first.
    if (m_history.size() >= kHistory)
        m_history.removeFirst();
    m_properties = properties;
    m_history.append(properties.position());
    // Rotation changes smaller than 0.0001 emit nothing.
    if (std::fabs(old.rotation() - properties.rotation()) >= 0.0001f)
        emit rotationChanged();
    if (old.radius() != properties.radius())
        emit radiusChanged();
    // Emitted on every recorded update, whether or not the position changed.
    emit positionChanged();
    return true;
}

VTNTouchPoint::VTNTouchPoint(const VTNTouchEntity& entity, QObject* parent)
    : QObject(parent)
    , m_properties(new VTNTouchProperties(entity, this))
{
    // Records the first position through the same path as later updates.
    update(entity);
}

bool VTNTouchPoint::update(const VTNTouchEntity& entity)
{
    if (!m_properties->update(entity.properties()))
        return false;
    emit touchCtlChanged();
    return true;
}
