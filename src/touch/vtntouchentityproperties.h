#pragma once

#include <QPoint>
#include <QtGlobal>

#include <cmath>

// The state of a touch entity at one report: where it is, how hard it
// presses and, for marker objects, its rotation (radians, [0, 2π)) and
// radius (controller units).
class VTNTouchEntityProperties
{
public:
    VTNTouchEntityProperties() = default;
    VTNTouchEntityProperties(const QPoint& position, quint32 pressure, float rotation, quint32 radius)
        : m_position(position)
        , m_pressure(pressure)
        , m_rotation(rotation)
        , m_radius(radius)
    {
    }

    QPoint position() const { return m_position; }
    quint32 pressure() const { return m_pressure; }
    float rotation() const { return m_rotation; }
    quint32 radius() const { return m_radius; }

    // True when x, y or pressure is non-zero.
    bool isValid() const { return m_position.x() != 0 || m_position.y() != 0 || m_pressure != 0; }

    friend bool operator==(const VTNTouchEntityProperties& a, const VTNTouchEntityProperties& b)
    {
        return a.m_position == b.m_position && a.m_pressure == b.m_pressure && a.m_radius == b.m_radius
            && std::fabs(a.m_rotation - b.m_rotation) < 0.0001f;
    }
    friend bool operator!=(const VTNTouchEntityProperties& a, const VTNTouchEntityProperties& b) { return !(a == b); }

private:
    QPoint m_position{0, 0};
    quint32 m_pressure = 0;
    float m_rotation = 0.0f;
    quint32 m_radius = 0;
};

Q_DECLARE_TYPEINFO(VTNTouchEntityProperties, Q_MOVABLE_TYPE);
