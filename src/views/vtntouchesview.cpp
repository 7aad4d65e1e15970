/*
 * Builds the scene-graph nodes of the touch view and the marker view. Each view keeps guarded
 * pointers to its touch points, and its updatePaintNode() passes them to updateView().
 * updateView() creates a ViewNode root once and records whether the window uses the software
 * renderer: plain squares there, and discs, sectors, arrows and line trails otherwise.
 * ViewNode::sync() keeps one child node per identifier, updates the ones still reported, and
 * deletes the rest. Positions are scaled from the device range given in bounds to the item's size.
 */
#include "vtntouchesview.h"

#include "vtntouchpoint.h"

#include <QHash>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGOpacityNode>
#include <QSGRectangleNode>
#include <QSGRendererInterface>

#include <QtMath>

namespace {

bool isSoftware(const QQuickWindow* window)
{
    // The answer is stored in the root when it is created, so an existing root keeps the node kind
    // it started with.
    return window && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

// Device coordinates to item coordinates; nothing is drawn without a range.
bool canScale(const QSize& bounds, const QSizeF& size)
{
    return bounds.width() > 0 && bounds.height() > 0 && size.width() > 0 && size.height() > 0;
}

QPointF scaled(const QPoint& p, const QSize& bounds, const QSizeF& size)
{
    // Example: with bounds of 1000x500 and an item of 400x200, (500, 250) becomes (200, 100).
    return QPointF(p.x() * size.width() / bounds.width(), p.y() * size.height() / bounds.height());
}

QSGGeometryNode* geometryNode(int drawingMode, int vertices, QSGMaterial* material, bool ownsMaterial)
{
    auto* node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), vertices);
    geometry->setDrawingMode(drawingMode);
    node->setGeometry(geometry);
    // The node always frees its geometry, but frees the material only when ownsMaterial is set;
    // this lets the trail segments share one material.
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(material);
    if (ownsMaterial)
        node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

QSGFlatColorMaterial* flat(const QColor& color)
{
    auto* material = new QSGFlatColorMaterial;
    material->setColor(color);
    return material;
}

void setColor(QSGGeometryNode* node, const QColor& color)
{
    auto* material = static_cast<QSGFlatColorMaterial*>(node->material());
    if (material->color() != color) {
        material->setColor(color);
        // The material is marked dirty only on a real change of colour.
        node->markDirty(QSGNode::DirtyMaterial);
    }
}

// A fan of `count` rim points around `c` (starting at the top).
void setDisc(QSGGeometryNode* node, const QPointF& c, qreal r, int count = 360)
{
    QSGGeometry* g = node->geometry();
    // Reallocates only when the vertex count changes, so a fan keeps its buffer from frame to
    // frame.
    if (g->vertexCount() != count)
        g->allocate(count);
    QSGGeometry::Point2D* v = g->vertexDataAsPoint2D();
    for (int i = 0; i < count; ++i) {
        // Integer arithmetic: with 36 points the angle steps by 10 degrees; the minus 90 starts at
        // the top, because y grows downward.
        const qreal a = qDegreesToRadians(qreal(i * 360 / count - 90));
        v[i].set(float(c.x() + r * qCos(a)), float(c.y() + r * qSin(a)));
    }
    node->markDirty(QSGNode::DirtyGeometry);
}

void setSquare(QSGRectangleNode* node, const QPointF& c, qreal r, const QColor& color)
{
    node->setRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
    node->setColor(color);
}

// What touches and markers share: with the software renderer a plain
// square, else a disc under half opacity, to which a marker adds its parts.
class EntityNode : public QSGNode
{
protected:
    EntityNode(QQuickWindow* window, bool software)
    {
        // On the software path halfOpaque and disc stay null, and subclasses test square to choose
        // their path.
        if (software) {
            square = window->createRectangleNode();
            appendChildNode(square);
            return;
        }
        halfOpaque = new QSGOpacityNode;
        // This single opacity node dims the disc and every part a marker adds beneath it.
        halfOpaque->setOpacity(0.5);
        disc = geometryNode(QSGGeometry::DrawTriangleFan, 360, flat(Qt::white), true);
        halfOpaque->appendChildNode(disc);
        appendChildNode(halfOpaque);
    }

    QSGRectangleNode* square = nullptr;
    QSGOpacityNode* halfOpaque = nullptr;
    QSGGeometryNode* disc = nullptr;
};

// One touch: a disc under half opacity and a trail of fading segments.
class TouchNode : public EntityNode
{
public:
    TouchNode(QQuickWindow* window, bool software)
        : EntityNode(window, software)
    {
        // There is no trail under the software renderer, so tail stays null.
        if (software)
            return;
        tail = new QSGNode;
        appendChildNode(tail);
    }
    // No node owns the shared trail material, so the TouchNode frees it.
    ~TouchNode() override { delete tailMaterial; }

    void update(const VTNTouchProperties& touch, const QSize& bounds, const QSizeF& size)
    {
        const QPointF c = scaled(touch.position(), bounds, size);
        const qreal r = VTNTouchesView::discRadius(size, touch.pressure());
        if (square) {
            setSquare(square, c, r, touch.color());
            return;
        }
        setColor(disc, touch.color());
        setDisc(disc, c, r);
        updateTail(touch, bounds, size);
    }

private:
    void updateTail(const VTNTouchProperties& touch, const QSize& bounds, const QSizeF& size)
    {
        const QVector<QPoint>& history = touch.history();
        // A trail appears only from five history points on, with one segment per consecutive pair:
        // five points give four segments.
        const int segments = history.size() > 4 ? history.size() - 1 : 0;
        // A lighter shade of the touch's colour: the trail runs over the
        // half-transparent disc and must stand out from it.
        const QColor shade = touch.color().lighter(180);
        if (!tailMaterial)
            tailMaterial = flat(shade);
        else if (tailMaterial->color() != shade)
            tailMaterial->setColor(shade);
        // updateTail only adds segment nodes; the ones beyond the current count are hidden below
        // with zero opacity.
        while (tail->childCount() < segments) {
            auto* opacity = new QSGOpacityNode;
            opacity->appendChildNode(geometryNode(QSGGeometry::DrawLineStrip, 2, tailMaterial, false));
            tail->appendChildNode(opacity);
        }
        // Newest pair first: brightest and widest.
        QSGNode* child = tail->firstChild();
        for (int k = 0; child; ++k, child = child->nextSibling()) {
            auto* opacity = static_cast<QSGOpacityNode*>(child);
            auto* line = static_cast<QSGGeometryNode*>(opacity->firstChild());
            if (k >= segments) {
                opacity->setOpacity(0);
                continue;
            }
            const int newest = history.size() - 1 - k;
            // Example: segment k=3 gets opacity 0.45 and line width 1.9; from k=10 the width stays
            // at 0.5, and from k=12 the opacity is 0.
            opacity->setOpacity(qMax(0.0, 0.6 - 0.05 * k));
            QSGGeometry* g = line->geometry();
            g->setLineWidth(float(qMax(0.5, 2.5 - 0.2 * k)));
            const QPointF a = scaled(history.at(newest), bounds, size);
            const QPointF b = scaled(history.at(newest - 1), bounds, size);
            g->vertexDataAsPoint2D()[0].set(float(a.x()), float(a.y()));
            g->vertexDataAsPoint2D()[1].set(float(b.x()), float(b.y()));
            // DirtyMaterial is set on every segment because the shared material's colour may have
            // changed above.
            line->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
        }
    }

    QSGNode* tail = nullptr;
    QSGFlatColorMaterial* tailMaterial = nullptr; // shared by the segments
};

// One marker: disc, rotation sector, arrow and rim dot.
class OrNode : public EntityNode
{
public:
    OrNode(QQuickWindow* window, bool software)
        : EntityNode(window, software)
    {
        if (software)
            return;
        sector = geometryNode(QSGGeometry::DrawTriangleFan, 3, flat(Qt::white), true);
        arrow = geometryNode(QSGGeometry::DrawLineStrip, 4, flat(Qt::white), true);
        dot = geometryNode(QSGGeometry::DrawTriangleFan, 36, flat(Qt::white), true);
        for (QSGNode* n : {static_cast<QSGNode*>(sector), static_cast<QSGNode*>(arrow), static_cast<QSGNode*>(dot)})
            halfOpaque->appendChildNode(n);
    }

    void update(const VTNTouchProperties& object, const QSize& bounds, const QSizeF& size)
    {
        const QPointF c = scaled(object.position(), bounds, size);
        // Radius in 1/1024 of the larger side, divided by 7. Example: radius 512 on an 800x600
        // item gives 512/1024*800/7, about 57.
        const qreal r = object.radius() / 1024.0 * qMax(size.width(), size.height()) / 7.0;
        const QColor color = object.color();
        if (square) {
            setSquare(square, c, r, color);
            return;
        }
        const auto at = [&](qreal degrees, qreal distance) {
            const qreal a = qDegreesToRadians(degrees);
            return QPointF(c.x() + distance * qCos(a), c.y() + distance * qSin(a));
        };
        // Converts the rotation from radians to whole degrees, truncated toward zero.
        const int d = int(object.rotation() * 57.29578);
        setColor(disc, color);
        setDisc(disc, c, r);

        QColor faint = color;
        faint.setAlpha(125);
        setColor(sector, faint);
        // The sector spans |d| degrees with one rim point per degree, up to 360.
        const int rim = qBound(0, qAbs(d), 360);
        QSGGeometry* g = sector->geometry();
        // Two extra vertices: the centre, and a start point 10 units past the rim on the left.
        g->allocate(rim + 2);
        QSGGeometry::Point2D* v = g->vertexDataAsPoint2D();
        v[0].set(float(c.x()), float(c.y()));
        v[1].set(float(c.x() - r - 10), float(c.y()));
        for (int i = 0; i < rim; ++i) {
            // Rim points start at the left (180 degrees) and, with y downward, run clockwise for a
            // positive rotation and anticlockwise for a negative one.
            const QPointF p = at((d < 0 ? -i : i) - 180, r);
            v[i + 2].set(float(p.x()), float(p.y()));
        }
        sector->markDirty(QSGNode::DirtyGeometry);

        setColor(arrow, color);
        // The strip runs from the centre to a tip 1.3 r out on the side away from the dot, then to
        // barbs 2 degrees either side at 1.15 r.
        const QPointF tip = at(d + 179, 1.3 * r);
        const QPointF left = at(d + 177, 1.15 * r);
        const QPointF right = at(d + 181, 1.15 * r);
        QSGGeometry::Point2D* a = arrow->geometry()->vertexDataAsPoint2D();
        const QPointF line[4] = {c, tip, left, right};
        for (int i = 0; i < 4; ++i)
            a[i].set(float(line[i].x()), float(line[i].y()));
        arrow->geometry()->setLineWidth(1);
        arrow->markDirty(QSGNode::DirtyGeometry);

        setColor(dot, color);
        // The dot sits at angle d, 0.9 r from the centre, as a 36-point fan of radius 0.1 r.
        setDisc(dot, at(d, 0.9 * r), 0.1 * r, 36);
    }

private:
    QSGGeometryNode* sector = nullptr;
    QSGGeometryNode* arrow = nullptr;
    QSGGeometryNode* dot = nullptr;
};

// The root of both views: nodes by identifier, made once and updated; nodes
// of identifiers not seen in an update go.
template <typename Node>
class ViewNode : public QSGTransformNode
{
public:
    QHash<int, Node*> nodes;
    bool software = false;

    void sync(QQuickWindow* window, const QList<QPointer<VTNTouchPoint>>& touches, VTNTouchProperties::Type type,
              const QSize& bounds, const QSizeF& size)
    {
        QHash<int, Node*> seen;
        // Without a usable range nothing is added to seen, so every existing node is deleted
        // below.
        if (canScale(bounds, size)) {
            for (const QPointer<VTNTouchPoint>& point : touches) {
                // Points the controller deleted read as null through QPointer and are skipped, as
                // are points of the other view's type.
                if (!point || point->properties()->type() != type)
                    continue;
                const VTNTouchProperties& touch = *point->properties();
                // take() removes each reused node from the map, so the nodes left in it afterwards
                // are those whose identifiers were not seen this time.
                Node* node = nodes.take(touch.identifier());
                if (!node) {
                    node = new Node(window, software);
                    appendChildNode(node);
                }
                node->update(touch, bounds, size);
                seen.insert(touch.identifier(), node);
            }
        }
        qDeleteAll(nodes); // a node removes itself from its parent
        nodes = seen;
    }
};

QList<VTNTouchPoint*> unguarded(const QList<QPointer<VTNTouchPoint>>& list)
{
    QList<VTNTouchPoint*> points;
    for (const QPointer<VTNTouchPoint>& p : list) {
        if (p)
            points.append(p);
    }
    return points;
}

QList<QPointer<VTNTouchPoint>> guarded(const QList<VTNTouchPoint*>& list)
{
    QList<QPointer<VTNTouchPoint>> points;
    for (VTNTouchPoint* p : list)
        points.append(p);
    return points;
}

template <typename Node>
QSGNode* updateView(QQuickItem* item, QSGNode* old, const QList<QPointer<VTNTouchPoint>>& touches,
                    VTNTouchProperties::Type type, const QSize& frameSize, const QSize& bounds)
{
    auto* root = static_cast<ViewNode<Node>*>(old);
    // An empty frame size drops the whole tree, and a later update builds a new root.
    if (frameSize.isEmpty()) {
        delete root;
        return nullptr;
    }
    if (!root) {
        root = new ViewNode<Node>;
        root->software = isSoftware(item->window());
    }
    // A disabled item syncs an empty list, which deletes every child node.
    root->sync(item->window(), item->isEnabled() ? touches : QList<QPointer<VTNTouchPoint>>(), type, bounds,
               item->size());
    return root;
}

} // namespace

VTNTouchPointsView::VTNTouchPointsView(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // Repaints on a change of enabled, because updateView() draws nothing while the item is
    // disabled.
    connect(this, &QQuickItem::enabledChanged, this, &QQuickItem::update);
}

QList<VTNTouchPoint*> VTNTouchPointsView::touches() const
{
    return unguarded(m_touches);
}

void VTNTouchPointsView::setTouches(const QList<VTNTouchPoint*>& touches)
{
    // The QPointer copies let the paint update skip points the controller has deleted since.
    m_touches = guarded(touches);
    emit touchesChanged();
    touchesSet(touches);
    update();
}

void VTNTouchPointsView::setFrameSize(const QSize& size)
{
    // An equal size neither emits nor repaints.
    if (size == m_frameSize)
        return;
    m_frameSize = size;
    emit frameSizeChanged();
    update();
}

void VTNTouchPointsView::setBounds(const QSize& bounds)
{
    if (bounds == m_bounds)
        return;
    m_bounds = bounds;
    emit boundsChanged();
    update();
}

VTNTouchesView::VTNTouchesView(QQuickItem* parent)
    : VTNTouchPointsView(parent)
{
}

qreal VTNTouchesView::discRadius(const QSizeF& size, int pressure)
{
    const qreal side = qMax(size.width(), size.height());
    // 0.0009765625 is 1/1024. Example: on a side of 800, pressure 200 gives min(40, 156.25) = 40,
    // and pressure 20 gives 15.625.
    return qMin(side / 20.0, pressure * side * 0.0009765625);
}

void VTNTouchesView::setDevice(VTNDevice* device)
{
    if (device == m_device)
        return;
    m_device = device;
    emit deviceChanged();
    update();
}

QSGNode* VTNTouchesView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    return updateView<TouchNode>(this, old, guardedTouches(), VTNTouchProperties::Touch, frameSize(), bounds());
}

VTNOrView::VTNOrView(QQuickItem* parent)
    : VTNTouchPointsView(parent)
{
}

void VTNOrView::touchesSet(const QList<VTNTouchPoint*>& touches)
{
    QList<QObject*> objects;
    for (VTNTouchPoint* point : touches) {
        // Only marker points are listed, as their properties objects.
        if (point && point->properties()->type() == VTNTouchProperties::ObjectRecognition)
            objects.append(point->properties());
    }
    // Emits only when the list differs, compared element by element.
    if (objects != m_objects) {
        m_objects = objects;
        emit orObjectsChanged();
    }
}

QSGNode* VTNOrView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    return updateView<OrNode>(this, old, guardedTouches(), VTNTouchProperties::ObjectRecognition, frameSize(),
                              bounds());
}
