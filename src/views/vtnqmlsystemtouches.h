#pragma once

#include "vtnsystemtouches.h"

#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QTimer>

class VTNPaintFBORender;
#include "vtntouchctl.h"

// The system's touches of the window this item is in, for the touch test:
// the list is rebuilt at once on a change and then at most every 16 ms.
class VTNQMLSystemTouches : public QQuickItem, public VTNSystemTouchesObserver
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<VTNTouchCtl> touches READ touches NOTIFY touchesChanged)
    Q_PROPERTY(int count READ count NOTIFY touchesChanged)
    Q_PROPERTY(VTNPaintFBORender* render READ render WRITE setRender NOTIFY renderChanged)
    // False when no touch device of the system reports pressure.
    Q_PROPERTY(bool hasPressure READ hasPressure CONSTANT)

public:
    static constexpr int kRebuildInterval = 16;

    explicit VTNQMLSystemTouches(QQuickItem* parent = nullptr);
    ~VTNQMLSystemTouches() override;

    QQmlListProperty<VTNTouchCtl> touches();
    QList<VTNTouchCtl*> touchList() const { return m_touches; }
    int count() const { return m_touches.size(); }
    VTNPaintFBORender* render() const;
    void setRender(VTNPaintFBORender* render);
    bool hasPressure() const;
    VTNSystemTouchesQt& backend() { return m_backend; }

    void touchesNotify() override;

signals:
    void touchesChanged();
    void renderChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private slots:
    void notifyLater();

private:
    void rebuild();

    VTNSystemTouchesQt m_backend;
    QList<VTNTouchCtl*> m_touches;
    QTimer m_timer;
    QPointer<VTNPaintFBORender> m_render;
};
