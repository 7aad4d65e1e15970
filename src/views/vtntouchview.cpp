/*
 * Draws one touch as scene-graph nodes. On hardware back-ends these are a line strip through the
 * touch's points and a filled circle at its position; on the software back-end there is only a
 * square at the position. Each property setter calls update(), and so does the touch's
 * touchChanged signal, so updatePaintNode rewrites the geometry each time from the touch's current
 * position, points and colour. The node tree is kept across frames under a TrackNode root and is
 * deleted when the touch object is replaced or cleared.
 */
#include "vtntouchview.h"

#include "vtntouchctl.h"

#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGRectangleNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>
#include <QtMath>

namespace {

// The root remembers its touch: a new touch object gets new nodes.
class TrackNode : public QSGTransformNode
{
public:
    const VTNTouchCtl* touch = nullptr;
    QSGGeometryNode* tail = nullptr;
    QSGGeometryNode* head = nullptr;
    // Non-null only in a tree built for the software renderer, so updatePaintNode tests it to
    // choose which drawing path to take.
    QSGRectangleNode* square = nullptr; // software back-end
};

// The head circle is a polygon with this many rim vertices, drawn as a triangle fan from the first
// one.
constexpr int kHeadVertices = 48;

} // namespace

VTNTouchView::VTNTouchView(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void VTNTouchView::setTouch(VTNTouchCtl* touch)
{
    if (touch == m_touch)
        return;
    // Cuts every connection from the old touch to this view, so its changes no longer schedule
    // repaints here.
    if (m_touch)
        disconnect(m_touch, nullptr, this, nullptr);
    m_touch = touch;
    // Makes the next updatePaintNode delete the old tree and build new nodes for this touch.
    m_touchReplaced = true;
    if (m_touch)
        connect(m_touch, &VTNTouchCtl::touchChanged, this, &QQuickItem::update);
    emit touchChanged();
    update();
}

void VTNTouchView::setCoordsNorm(bool on)
{
    if (on == m_coordsNorm)
        return;
    m_coordsNorm = on;
    emit coordsNormChanged();
    update();
}

void VTNTouchView::setUsePressure(bool on)
{
    if (on == m_usePressure)
        return;
    m_usePressure = on;
    emit usePressureChanged();
    update();
}

qreal VTNTouchView::headSize() const
{
    // With pressure, the size is a quarter of the pressure but at least 1 pixel: pressure 400
    // gives 100 px, and pressure 2 gives 0.5, which is raised to 1. Without pressure or without a
    // touch, the size is a fixed 50 px.
    return m_usePressure && m_touch ? qMax(1.0, m_touch->pressure() * 0.25) : 50.0;
}

QPointF VTNTouchView::place(const QPoint& p) const
{
    // With normalisation off, or a zero-sized item (which would divide by zero), the raw point is
    // used as it is.
    if (!m_coordsNorm || width() <= 0 || height() <= 0)
        return QPointF(p);
    // Normalised to -1..1 over the item, then back to the item.
    const qreal nx = qBound(-1.0, 2.0 * p.x() / width() - 1.0, 1.0);
    const qreal ny = qBound(-1.0, 2.0 * p.y() / height() - 1.0, 1.0);
    return QPointF((nx + 1) / 2 * width(), (ny + 1) / 2 * height());
}

QSGNode* VTNTouchView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* root = static_cast<TrackNode*>(old);
    // Without a touch the item draws nothing, and any old tree is freed.
    if (!m_touch) {
        delete root;
        return nullptr;
    }
    if (root && m_touchReplaced) {
        delete root;
        root = nullptr;
    }
    m_touchReplaced = false;
    // Read on every frame, but it only decides the node structure when a new root is built.
    const bool software = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    if (!root) {
        root = new TrackNode;
        root->touch = m_touch;
        if (software) {
            root->square = window()->createRectangleNode();
            root->appendChildNode(root->square);
        } else {
            root->tail = new QSGGeometryNode;
            auto* g = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
            g->setDrawingMode(QSGGeometry::DrawLineStrip);
            g->setLineWidth(3);
            root->tail->setGeometry(g);
            root->tail->setMaterial(new QSGVertexColorMaterial);
            root->tail->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
            root->appendChildNode(root->tail);
            root->head = new QSGGeometryNode;
            auto* h = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), kHeadVertices);
            h->setDrawingMode(QSGGeometry::DrawTriangleFan);
            root->head->setGeometry(h);
            root->head->setMaterial(new QSGFlatColorMaterial);
            root->head->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
            root->appendChildNode(root->head);
        }
    }
    const QColor color = m_touch->color();
    const QPointF c = place(m_touch->position());
    const qreal r = headSize() / 2;
    if (root->square) {
        root->square->setRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
        root->square->setColor(color);
        return root;
    }
    // The tail is rewritten on every frame with exactly one vertex per point; allocate resizes the
    // vertex buffer to match.
    const QList<QPoint> points = m_touch->points();
    QSGGeometry* g = root->tail->geometry();
    g->allocate(points.size());
    QSGGeometry::ColoredPoint2D* v = g->vertexDataAsColoredPoint2D();
    const int n = points.size();
    for (int i = 0; i < n; ++i) {
        // Fades towards the oldest point (premultiplied colour).
        const qreal f = n > 0 ? qreal(i + 1) / n : 1.0;
        const QPointF p = place(points.at(i));
        v[i].set(float(p.x()), float(p.y()), uchar(color.red() * f * f), uchar(color.green() * f * f),
                 uchar(color.blue() * f * f), uchar(255 * f));
    }
    root->tail->markDirty(QSGNode::DirtyGeometry);
    // The cast holds because a root without a square always has a head built with a flat-colour
    // material.
    auto* material = static_cast<QSGFlatColorMaterial*>(root->head->material());
    material->setColor(color);
    QSGGeometry::Point2D* h = root->head->geometry()->vertexDataAsPoint2D();
    // Vertex i sits at angle 2πi/48, that is, in steps of 7.5 degrees around the centre.
    for (int i = 0; i < kHeadVertices; ++i) {
        const qreal a = 2 * M_PI * i / kHeadVertices;
        h[i].set(float(c.x() + r * qCos(a)), float(c.y() + r * qSin(a)));
    }
    // Both flags are set because the rim and the colour change on every frame.
    root->head->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return root;
}
