#pragma once

#include "vtntouchentityproperties.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QVector>

// One touch of the operating system's own input, in window coordinates,
// with the last points of its path.
class VTNTouchCtl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int identifier READ identifier NOTIFY identifierChanged)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(int pressure READ pressure NOTIFY touchChanged)
    Q_PROPERTY(int x READ x NOTIFY touchChanged)
    Q_PROPERTY(int y READ y NOTIFY touchChanged)
    Q_PROPERTY(QPoint position READ position NOTIFY touchChanged)
    Q_PROPERTY(QList<QPoint> points READ points NOTIFY pointsChanged)
    Q_PROPERTY(int type READ type CONSTANT)

public:
    static constexpr int kHistory = 20;

    explicit VTNTouchCtl(int identifier, QObject* parent = nullptr);

    int identifier() const { return m_identifier; }
    QColor color() const { return m_color; }
    int pressure() const { return int(m_current.pressure()); }
    int x() const { return m_current.position().x(); }
    int y() const { return m_current.position().y(); }
    QPoint position() const { return m_current.position(); }
    QList<QPoint> points() const { return m_points; }
    int type() const { return 0; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    // How many points the path ever had: the painter draws only those it
    // has not drawn yet.
    qint64 pointCount() const { return m_pointCount; }
    const QVector<VTNTouchEntityProperties>& history() const { return m_history; }

    // Ignored when equal to the current properties.
    void update(const VTNTouchEntityProperties& properties);

signals:
    void pointsChanged(QList<QPoint> points);
    void touchChanged();
    void identifierChanged();

private:
    const int m_identifier;
    bool m_active = true;
    QColor m_color;
    VTNTouchEntityProperties m_current;
    VTNTouchEntityProperties m_previous;
    QVector<VTNTouchEntityProperties> m_history;
    QList<QPoint> m_points;
    qint64 m_pointCount = 0;
};
