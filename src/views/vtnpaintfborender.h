#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>

#include "vtntouchctl.h"

// The touch test's painting: every touch's path accumulates on a surface
// that keeps it until cleared. Each repaint draws only the segments added
// since the last one, so the work and memory stay bounded however long a
// finger stays down. Works with every scene-graph back-end.
class VTNPaintFBORender : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit VTNPaintFBORender(QQuickItem* parent = nullptr);

    void setTouches(const QList<VTNTouchCtl*>& touches);
    Q_INVOKABLE void setClearFBO(bool flag);
    Q_INVOKABLE void setUsePressure(bool flag);

    void paint(QPainter* painter) override;
    // What has been painted so far (tests).
    QImage surface() const { return m_surface; }
    // Touches whose drawn progress is remembered (tests).
    int trackedTouches() const { return m_drawn.size(); }

private:
    // Draws the new segments of every touch onto the surface.
    void drawNew();
    qreal halfWidth(int pressure) const;

    QImage m_surface;
    QList<QPointer<VTNTouchCtl>> m_touches;
    QHash<const VTNTouchCtl*, qint64> m_drawn; // points already drawn per touch
    bool m_clear = false;
    bool m_usePressure = false;
};
