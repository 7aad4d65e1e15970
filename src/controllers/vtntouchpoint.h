#pragma once

#include "vtntouchentityproperties.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QVector>

class VTNTouchEntity;

// One tracked entity as the views show it: its latest properties, a colour
// that stays with it and the last positions it went through.
class VTNTouchProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int identifier READ identifier CONSTANT)
    Q_PROPERTY(int number READ number NOTIFY numberChanged)
    Q_PROPERTY(qreal rotation READ rotation NOTIFY rotationChanged)
    Q_PROPERTY(int radius READ radius NOTIFY radiusChanged)
    Q_PROPERTY(int pressure READ pressure NOTIFY positionChanged)
    Q_PROPERTY(QPoint position READ position NOTIFY positionChanged)
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
    Q_PROPERTY(Type type READ type CONSTANT)

public:
    enum Type { None = 0, Touch = 1, ObjectRecognition = 2 };
    Q_ENUM(Type)

    static constexpr int kHistory = 20;

    VTNTouchProperties(const VTNTouchEntity& entity, QObject* parent = nullptr);

    int identifier() const { return m_identifier; }
    int number() const { return m_identifier / 1000; }
    qreal rotation() const { return m_properties.rotation(); }
    int radius() const { return int(m_properties.radius()); }
    int pressure() const { return int(m_properties.pressure()); }
    QPoint position() const { return m_properties.position(); }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    Type type() const { return m_type; }
    VTNTouchEntityProperties properties() const { return m_properties; }
    // Oldest first, at most kHistory.
    const QVector<QPoint>& history() const { return m_history; }

    // False when nothing changed.
    bool update(const VTNTouchEntityProperties& properties);

signals:
    void numberChanged();
    void rotationChanged();
    void radiusChanged();
    void positionChanged();
    void colorChanged();

private:
    const int m_identifier;
    const Type m_type;
    QColor m_color;
    VTNTouchEntityProperties m_properties;
    QVector<QPoint> m_history;
};

// A touch point of the touches controller: lives as long as its entity is
// reported.
class VTNTouchPoint : public QObject
{
    Q_OBJECT
    Q_PROPERTY(VTNTouchProperties* properties READ properties CONSTANT)

public:
    VTNTouchPoint(const VTNTouchEntity& entity, QObject* parent = nullptr);

    VTNTouchProperties* properties() const { return m_properties; }
    int identifier() const { return m_properties->identifier(); }
    bool update(const VTNTouchEntity& entity);

signals:
    void touchCtlChanged();

private:
    VTNTouchProperties* m_properties;
};
