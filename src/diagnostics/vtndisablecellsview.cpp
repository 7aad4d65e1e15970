/*
 * Draws the disabled-cells editor in the Qt Quick scene graph. Each property setter stores its
 * value, marks the cell mask and/or the picture as dirty and asks for a repaint. updatePaintNode
 * keeps one VTNDisableCellsNode per frame size and lays it out again when the item size or the
 * first column's visibility changes. When the cells are dirty it shows only the cells that are off
 * and recolours the ticks; when the frame is dirty it uploads a new texture. The static ticks and
 * colorImage helpers compute geometry and the background picture from their arguments alone.
 */
#include "vtndisablecellsview.h"

#include <QColor>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>

#include <algorithm>
#include <cmath>

namespace {
const QColor tickColour(0x80, 0x80, 0x80);
const QColor offColour(255, 0, 0);
} // namespace

VTNDisableCellsView::VTNDisableCellsView(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

VTNDisableCellsView::~VTNDisableCellsView() = default;

void VTNDisableCellsView::setCells(const QList<VTNColsRowsCells*>& cells)
{
    if (m_cells == cells)
        return;
    m_cells = cells;
    m_cellsDirty = true;
    emit cellsChanged();
    update();
}

void VTNDisableCellsView::setCols(const QList<VTNColsRowsCells*>& cols)
{
    m_cols = cols;
    m_cellsDirty = true;
    emit colsChanged();
    update();
}

void VTNDisableCellsView::setRows(const QList<VTNColsRowsCells*>& rows)
{
    m_rows = rows;
    m_cellsDirty = true;
    emit rowsChanged();
    update();
}

void VTNDisableCellsView::setFrameSize(const QSize& size)
{
    if (m_frameSize == size)
        return;
    m_frameSize = size;
    // A new frame size means a new node on the next paint, so both the cells and the picture must
    // be redone.
    m_cellsDirty = m_frameDirty = true;
    emit frameSizeChanged();
    update();
}

void VTNDisableCellsView::setDevice(VTNDevice* device)
{
    if (m_device == device)
        return;
    m_device = device;
    // The device decides the Kesto family, which changes both the cell mask (column 0 is never
    // red) and the picture (column 0 dark gray).
    m_cellsDirty = m_frameDirty = true;
    emit deviceChanged();
    update();
}

void VTNDisableCellsView::setFrame(const QImage& frame)
{
    if (m_frame == frame)
        return;
    m_frame = frame;
    m_frameDirty = true;
    emit frameChanged();
    update();
}

void VTNDisableCellsView::setInspector(bool inspector)
{
    if (m_inspector == inspector)
        return;
    m_inspector = inspector;
    // Inspector mode only changes the picture under the cells, so the cell mask stays as it is.
    m_frameDirty = true;
    emit inspectorChanged();
    update();
}

QVector<QRectF> VTNDisableCellsView::ticks(const QSize& frameSize, const QSizeF& item, bool firstColumnShown)
{
    QVector<QRectF> result;
    const int w = frameSize.width();
    const int h = frameSize.height();
    // An empty frame, or an item no larger than both margins, gives no ticks; this also keeps the
    // cell sizes below from dividing by zero or going negative.
    if (w <= 0 || h <= 0 || item.width() <= 2 * kMargin || item.height() <= 2 * kMargin)
        return result;
    const qreal m = kMargin;
    // Example: an item 550 wide over 20 columns gives cw = (550 - 50) / 20 = 25.
    const qreal cw = (item.width() - 2 * m) / w;
    const qreal ch = (item.height() - 2 * m) / h;
    auto length = [m](int index) { return index % 5 == 0 ? m : m / 3; };
    for (int x = 0; x < w; ++x) {
        const qreal left = m + x * cw;
        const qreal l = length(x);
        // The top tick ends at the margin edge and reaches up into the top margin; the bottom tick
        // starts at item.height() - m. The top-then-bottom order per column is what
        // updatePaintNode relies on when it uses i / 2 as the column index.
        result << QRectF(left, m - l, 1, l) << QRectF(left, item.height() - m, 1, l);
    }
    // With the first column hidden, the left row ticks move right by one cell width so that they
    // sit beside the first column that is shown.
    const qreal shift = firstColumnShown ? 0 : cw;
    for (int y = 0; y < h; ++y) {
        const qreal top = m + y * ch;
        const qreal l = length(y);
        result << QRectF(m - l + shift, top, l, 1) << QRectF(item.width() - m, top, l, 1);
    }
    return result;
}

QImage VTNDisableCellsView::colorImage(const QImage& frame, bool inspector, bool kesto)
{
    if (frame.isNull())
        return QImage();
    // This conversion is the result only in inspector mode for formats other than 16-bit gray; the
    // branches below overwrite every pixel in the other cases.
    QImage image = frame.convertToFormat(QImage::Format_RGB32);
    // Example: if the highest count is 400, a cell of 200 becomes 200 * 255 / 400 = 127. Because
    // highest starts at 1, an all-zero frame divides by 1 and stays black.
    if (inspector && frame.format() == QImage::Format_Grayscale16) {
        // Raw counts fill a small part of 16 bits: the highest count of the
        // frame is white, so that the picture is not black.
        quint16 highest = 1;
        for (int y = 0; y < frame.height(); ++y) {
            const auto* in = reinterpret_cast<const quint16*>(frame.constScanLine(y));
            highest = std::max(highest, *std::max_element(in, in + frame.width()));
        }
        for (int y = 0; y < frame.height(); ++y) {
            const auto* in = reinterpret_cast<const quint16*>(frame.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < frame.width(); ++x) {
                const int v = int(in[x]) * 255 / highest;
                out[x] = qRgb(v, v, v);
            }
        }
    }
    // Example: gray 40 becomes hue 60, and gray 100 or more becomes hue 0 (red), all at saturation
    // 170 and value 150.
    if (!inspector) {
        const QImage gray = frame.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y) {
            const uchar* in = gray.constScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int v = in[x];
                out[x] = QColor::fromHsv(v > 100 ? 0 : 100 - v, 170, 150).rgb();
            }
        }
    }
    // This runs in both modes, so on Kesto devices column 0 is always dark gray.
    if (kesto) {
        for (int y = 0; y < image.height(); ++y)
            image.setPixel(0, y, QColor(0x4d, 0x4d, 0x4d).rgb());
    }
    return image;
}

bool VTNDisableCellsView::canDraw() const
{
    // A frame whose size differs from frameSize draws nothing, which keeps the cell grid and the
    // texture the same size.
    return m_device && m_device->mode() == VTNDevice::Hid && !m_frameSize.isEmpty() && m_frameSize == m_frame.size()
           && width() > 0 && height() > 0 && isEnabled();
}

// The scene of the view, made once per frame size: the picture, one red
// rectangle per cell and the ticks. Later paints only move them (a new item
// size), recolour the ticks and show or hide the cells: a cell that is on
// stays out of the tree, so that the renderer draws only the cells that
// are off (a sensor has thousands of cells).
class VTNDisableCellsNode : public QSGNode
{
public:
    // The texture is appended first, so it lies under everything else. The cells are only created
    // here and enter the tree through show(); the ticks are appended at once and always stay in
    // it.
    explicit VTNDisableCellsNode(const QSize& frameSize) : frameSize(frameSize)
    {
        texture = new QSGSimpleTextureNode;
        texture->setOwnsTexture(true);
        appendChildNode(texture);
        const int count = frameSize.width() * frameSize.height();
        cells.reserve(count);
        for (int i = 0; i < count; ++i)
            cells << new QSGSimpleRectNode(QRectF(), offColour);
        // The count matches what ticks() returns: 2 per column plus 2 per row.
        const int tickCount = 2 * (frameSize.width() + frameSize.height());
        ticks.reserve(tickCount);
        for (int i = 0; i < tickCount; ++i) {
            auto* tick = new QSGSimpleRectNode(QRectF(), tickColour);
            ticks << tick;
            appendChildNode(tick);
        }
    }

    ~VTNDisableCellsNode() override
    {
        // The tree deletes the cells in it; the others are ours.
        for (QSGSimpleRectNode* cell : qAsConst(cells)) {
            if (!cell->parent())
                delete cell;
        }
    }

    // Nothing happens when the cell is already in the requested state. Inserting before the first
    // tick keeps a shown cell above the texture and below the rulers.
    void show(QSGSimpleRectNode* cell, bool shown)
    {
        if (shown == (cell->parent() != nullptr))
            return;
        if (!shown)
            removeChildNode(cell);
        else if (ticks.isEmpty())
            appendChildNode(cell);
        else
            insertChildNodeBefore(cell, ticks.first()); // under the ticks
    }

    // Cell i sits at column i % w and row i / w. Example: with w = 20, i = 45 is column 5, row 2.
    void layout(const QSizeF& item, bool firstShown)
    {
        itemSize = item;
        firstColumnShown = firstShown;
        const qreal m = VTNDisableCellsView::kMargin;
        const int w = frameSize.width();
        const qreal cw = (item.width() - 2 * m) / w;
        const qreal ch = (item.height() - 2 * m) / frameSize.height();
        texture->setRect(QRectF(m, m, item.width() - 2 * m, item.height() - 2 * m));
        for (int i = 0; i < cells.size(); ++i)
            cells.at(i)->setRect(QRectF(m + (i % w) * cw, m + (i / w) * ch, cw, ch));
        const QVector<QRectF> rects = VTNDisableCellsView::ticks(frameSize, item, firstShown);
        for (int i = 0; i < ticks.size() && i < rects.size(); ++i)
            ticks.at(i)->setRect(rects.at(i));
    }

    // setColor is called only on a real change, so ticks whose colour stays the same are not
    // marked dirty again.
    static void paint(QSGSimpleRectNode* node, const QColor& colour)
    {
        if (node->color() != colour)
            node->setColor(colour);
    }

    QSize frameSize;
    QSizeF itemSize;
    // itemSize starts empty, so the first paint always calls layout().
    bool firstColumnShown = true;
    QSGSimpleTextureNode* texture = nullptr;
    QVector<QSGSimpleRectNode*> cells;
    QVector<QSGSimpleRectNode*> ticks;
};

QSGNode* VTNDisableCellsView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<VTNDisableCellsNode*>(old);
    // Returning null removes the node from the scene. The next paint that can draw builds a new
    // node, and nodeBuilds counts it.
    if (!canDraw() || width() <= 2 * kMargin || height() <= 2 * kMargin) {
        delete node;
        return nullptr;
    }
    // A fresh node has no cells in the tree and no texture, so both dirty flags are set to fill it
    // in this same paint.
    if (!node || node->frameSize != m_frameSize) {
        delete node;
        node = new VTNDisableCellsNode(m_frameSize);
        ++m_nodeBuilds;
        m_cellsDirty = m_frameDirty = true;
    }
    const bool kesto = m_device->family() == VTNDevice::Kesto;
    const int w = m_frameSize.width();
    const int h = m_frameSize.height();
    // With no columns, or a null first entry, the first column counts as shown.
    const bool firstShown = m_cols.isEmpty() || !m_cols.first() || m_cols.first()->isVisible();

    const QSizeF item = size();
    // Sizes are compared relative to their magnitude, so tiny floating-point noise does not
    // trigger a full layout of thousands of rectangles.
    const auto differs = [](qreal a, qreal b) { return std::abs(a - b) > 1e-12 * std::max(std::abs(a), std::abs(b)); };
    if (node->itemSize.isEmpty() || differs(node->itemSize.width(), item.width())
        || differs(node->itemSize.height(), item.height()) || node->firstColumnShown != firstShown)
        node->layout(item, firstShown);

    if (m_cellsDirty) {
        // A cell is red only if it is visible, not active, and not in Kesto column 0. Cells whose
        // coordinates fall outside the frame are ignored.
        QVector<bool> off(w * h, false);
        for (const VTNColsRowsCells* cell : qAsConst(m_cells)) {
            if (!cell || !cell->isVisible() || cell->isActive() || (kesto && cell->col() == 0))
                continue;
            if (cell->col() >= 0 && cell->col() < w && cell->row() >= 0 && cell->row() < h)
                off[cell->col() + cell->row() * w] = true;
        }
        for (int i = 0; i < node->cells.size(); ++i)
            node->show(node->cells.at(i), off.at(i));
        for (int i = 0; i < node->ticks.size(); ++i) {
            QColor colour = tickColour;
            // The first 2 * w ticks belong to the columns, the rest to the rows. Example: with w =
            // 20, tick 41 is the right tick of row (41 - 40) / 2 = 0. A hidden first column gets
            // transparent ticks; a column tick also needs its column visible to turn red, while a
            // row tick only needs its row inactive.
            if (i < 2 * w) {
                const int x = i / 2;
                const VTNColsRowsCells* col = x < m_cols.size() ? m_cols.at(x) : nullptr;
                if (x == 0 && !firstShown)
                    colour = Qt::transparent;
                else if (col && col->isVisible() && !col->isActive())
                    colour = offColour;
            } else {
                const int y = (i - 2 * w) / 2;
                const VTNColsRowsCells* row = y < m_rows.size() ? m_rows.at(y) : nullptr;
                if (row && !row->isActive())
                    colour = offColour;
            }
            VTNDisableCellsNode::paint(node->ticks.at(i), colour);
        }
        m_cellsDirty = false;
    }

    if (m_frameDirty) {
        QSGTexture* t = window()->createTextureFromImage(colorImage(m_frame, m_inspector, kesto));
        // Nearest filtering keeps each frame pixel a sharp block under the cell grid.
        t->setFiltering(QSGTexture::Nearest);
        // The texture node owns its texture: the old one goes with the replacement.
        node->texture->setTexture(t);
        m_frameDirty = false;
    }
    return node;
}
