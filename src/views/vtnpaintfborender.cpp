/*
 * Draws the paths of touch controls onto an off-screen image that keeps earlier strokes. Each draw
 * adds only the points that are new since the last one, and paint() copies the image to the
 * screen. A count of drawn points per touch, kept only for the current touches, decides what is
 * new.
 */
#include "vtnpaintfborender.h"

#include "vtntouchctl.h"

#include <QPainter>

VTNPaintFBORender::VTNPaintFBORender(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // A resize schedules a repaint, and drawNew then resizes the surface.
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void VTNPaintFBORender::setTouches(const QList<VTNTouchCtl*>& touches)
{
    // The last moves of touches that just lifted are drawn before they go.
    drawNew();
    m_touches.clear();
    // New touches start with nothing drawn.
    QHash<const VTNTouchCtl*, qint64> kept;
    for (VTNTouchCtl* touch : touches) {
        m_touches.append(touch);
        kept.insert(touch, m_drawn.value(touch, 0));
    }
    // Only live touches are remembered: the table never grows beyond them.
    m_drawn = kept;
    drawNew();
    update();
}

void VTNPaintFBORender::setClearFBO(bool flag)
{
    m_clear = flag;
    update();
}

void VTNPaintFBORender::setUsePressure(bool flag)
{
    m_usePressure = flag;
}

qreal VTNPaintFBORender::halfWidth(int pressure) const
{
    // With pressure on, half the stroke width is pressure/200 but never below 0.5: 300 gives 1.5
    // and 50 gives 0.5.
    return m_usePressure ? qMax(0.5, pressure / 200.0) : 1.0;
}

void VTNPaintFBORender::drawNew()
{
    // The surface matches the item size, at least 1x1; old strokes are copied at the origin and
    // cropped when the item shrinks.
    const QSize size(qMax(1, int(width())), qMax(1, int(height())));
    if (m_surface.size() != size) {
        QImage resized(size, QImage::Format_ARGB32_Premultiplied);
        resized.fill(Qt::transparent);
        QPainter(&resized).drawImage(0, 0, m_surface);
        m_surface = resized;
    }
    // A requested clear is done once and then dropped.
    if (m_clear) {
        m_surface.fill(Qt::transparent);
        m_clear = false;
    }
    QPainter painter(&m_surface);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPointer<VTNTouchCtl>& touch : qAsConst(m_touches)) {
        // A deleted touch leaves a null QPointer and is skipped.
        if (!touch)
            continue;
        const QList<QPoint> points = touch->points();
        const QVector<VTNTouchEntityProperties>& history = touch->history();
        // The points of the path not drawn yet, and the one before them.
        const qint64 fresh = qMin<qint64>(touch->pointCount() - m_drawn.value(touch, 0), points.size());
        // With 10 points held, a count of 25 and 22 drawn, fresh is 3 and drawing starts at index
        // 6, so the segment leading into the first new point is drawn too.
        const int first = qMax(0, points.size() - int(fresh) - 1);
        for (int i = first; i < points.size(); ++i) {
            // A point with no matching history entry gets default properties, pressure 0.
            const qreal w = halfWidth(int(history.value(i).pressure()));
            painter.setPen(Qt::NoPen);
            painter.setBrush(touch->color());
            painter.drawEllipse(QPointF(points.at(i)), w, w);
            if (i > first) {
                // A pen width of 2w matches the dot's diameter, so segments meet the dots without
                // steps.
                painter.setPen(QPen(touch->color(), 2 * w, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(points.at(i - 1), points.at(i));
            }
        }
        m_drawn[touch] = touch->pointCount();
    }
}

void VTNPaintFBORender::paint(QPainter* painter)
{
    drawNew();
    painter->drawImage(0, 0, m_surface);
}
