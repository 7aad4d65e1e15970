#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QSize>

#include "vtndevice.h"

#include "vtntouchpoint.h"

// The touch points of a touches controller over the view area, scaled from
// the device's coordinate range (`bounds`) to the item; nothing is drawn
// while `frameSize` is empty. The views below draw one type of point each.
class VTNTouchPointsView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QList<VTNTouchPoint*> touches READ touches WRITE setTouches NOTIFY touchesChanged)
    Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(QSize bounds READ bounds WRITE setBounds NOTIFY boundsChanged)

public:
    explicit VTNTouchPointsView(QQuickItem* parent = nullptr);

    QList<VTNTouchPoint*> touches() const;
    void setTouches(const QList<VTNTouchPoint*>& touches);
    QSize frameSize() const { return m_frameSize; }
    void setFrameSize(const QSize& size);
    QSize bounds() const { return m_bounds; }
    void setBounds(const QSize& bounds);

signals:
    void touchesChanged();
    void frameSizeChanged();
    void boundsChanged();

protected:
    // After new touches were announced, before the view is repainted.
    virtual void touchesSet(const QList<VTNTouchPoint*>&) {}
    // Guarded: the controller deletes points that are no longer reported.
    const QList<QPointer<VTNTouchPoint>>& guardedTouches() const { return m_touches; }

private:
    QList<QPointer<VTNTouchPoint>> m_touches;
    QSize m_frameSize;
    QSize m_bounds;
};

// The touches as discs sized by their pressure, with fading trails. Nodes
// are made once per touch and then updated.
class VTNTouchesView : public VTNTouchPointsView
{
    Q_OBJECT
    Q_PROPERTY(VTNDevice* device READ device WRITE setDevice NOTIFY deviceChanged)

public:
    explicit VTNTouchesView(QQuickItem* parent = nullptr);

    VTNDevice* device() const { return m_device; }
    void setDevice(VTNDevice* device);

    // The disc's radius for a pressure on a view of `size`: pressure in
    // 1/1024 of the larger side, at most a twentieth of it.
    static qreal discRadius(const QSizeF& size, int pressure);

signals:
    void deviceChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QPointer<VTNDevice> m_device;
};

// The marker objects among the touch points: a disc, a sector and an arrow
// for the rotation, and a dot on the rim. `orObjects` lists them for the
// labels of the QML.
class VTNOrView : public VTNTouchPointsView
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> orObjects READ orObjects NOTIFY orObjectsChanged)

public:
    explicit VTNOrView(QQuickItem* parent = nullptr);

    QList<QObject*> orObjects() const { return m_objects; }

signals:
    void orObjectsChanged();

protected:
    void touchesSet(const QList<VTNTouchPoint*>& touches) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QList<QObject*> m_objects;
};
