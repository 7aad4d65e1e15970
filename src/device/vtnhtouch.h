#pragma once

#include <QPoint>

// One touch as the controller reports it: its contact identifier, position
// and pressure. Touches compare by identifier only, so that a list of them
// sorts and searches by contact.
class VTNHTouch
{
public:
    explicit VTNHTouch(int identifier = 0)
        : m_identifier(identifier)
    {
    }

    int identifier() const { return m_identifier; }
    QPoint position() const { return m_position; }
    void setPosition(const QPoint& position) { m_position = position; }
    int pressure() const { return m_pressure; }
    void setPressure(int pressure) { m_pressure = pressure; }
    void setPositionPressure(const QPoint& position, int pressure)
    {
        m_position = position;
        m_pressure = pressure;
    }

    friend bool operator==(const VTNHTouch& a, const VTNHTouch& b) { return a.m_identifier == b.m_identifier; }
    friend bool operator!=(const VTNHTouch& a, const VTNHTouch& b) { return a.m_identifier != b.m_identifier; }
    friend bool operator<(const VTNHTouch& a, const VTNHTouch& b) { return a.m_identifier < b.m_identifier; }
    friend bool operator<=(const VTNHTouch& a, const VTNHTouch& b) { return a.m_identifier <= b.m_identifier; }
    friend bool operator>(const VTNHTouch& a, const VTNHTouch& b) { return a.m_identifier > b.m_identifier; }
    friend bool operator>=(const VTNHTouch& a, const VTNHTouch& b) { return a.m_identifier >= b.m_identifier; }

private:
    int m_identifier;
    QPoint m_position{0, 0};
    int m_pressure = 0;
};
