#pragma once

#include "vtncolsrowscells.h"
#include "vtndevice.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVector>

#include <atomic>

// The live frame with the disabled cells in red and rulers around it: a
// tick at the left edge of each column (top and bottom) and the top edge of
// each row (left and right), full margin long on every fifth line, a third
// of it otherwise; red for a line switched off.
class VTNDisableCellsView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QList<VTNColsRowsCells*> cells READ cells WRITE setCells NOTIFY cellsChanged)
    Q_PROPERTY(QList<VTNColsRowsCells*> cols READ cols WRITE setCols NOTIFY colsChanged)
    Q_PROPERTY(QList<VTNColsRowsCells*> rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(VTNDevice* device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(QImage frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(bool inspector READ inspector WRITE setInspector NOTIFY inspectorChanged)
    Q_PROPERTY(int nodeBuilds READ nodeBuilds CONSTANT)

public:
    static constexpr qreal kMargin = 25.0;

    explicit VTNDisableCellsView(QQuickItem* parent = nullptr);
    ~VTNDisableCellsView() override;

    QList<VTNColsRowsCells*> cells() const { return m_cells; }
    void setCells(const QList<VTNColsRowsCells*>& cells);
    QList<VTNColsRowsCells*> cols() const { return m_cols; }
    void setCols(const QList<VTNColsRowsCells*>& cols);
    QList<VTNColsRowsCells*> rows() const { return m_rows; }
    void setRows(const QList<VTNColsRowsCells*>& rows);
    QSize frameSize() const { return m_frameSize; }
    void setFrameSize(const QSize& size);
    VTNDevice* device() const { return m_device; }
    void setDevice(VTNDevice* device);
    QImage frame() const { return m_frame; }
    void setFrame(const QImage& frame);
    bool inspector() const { return m_inspector; }
    void setInspector(bool inspector);

    // The ticks for a w x h frame in an item of `item` size: 2 per column
    // (top, bottom), then 2 per row (left, right).
    static QVector<QRectF> ticks(const QSize& frameSize, const QSizeF& item, bool firstColumnShown);
    // The picture under the cells: the frame itself in inspector mode, else
    // each gray value v as hue (v > 100 ? 0 : 100 - v), saturation 170,
    // value 150; column 0 of the Kesto family dark gray.
    static QImage colorImage(const QImage& frame, bool inspector, bool kesto);
    // Whether anything is drawn at all.
    bool canDraw() const;
    // How often the scene's nodes were made: once per frame size (and after
    // a pause in drawing); edits and frames only recolour them.
    int nodeBuilds() const { return m_nodeBuilds; }

signals:
    void cellsChanged();
    void colsChanged();
    void rowsChanged();
    void frameSizeChanged();
    void deviceChanged();
    void frameChanged();
    void inspectorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QList<VTNColsRowsCells*> m_cells;
    QList<VTNColsRowsCells*> m_cols;
    QList<VTNColsRowsCells*> m_rows;
    QSize m_frameSize;
    QPointer<VTNDevice> m_device;
    QImage m_frame;
    bool m_inspector = false;
    bool m_cellsDirty = true;
    bool m_frameDirty = true;
    std::atomic<int> m_nodeBuilds{0};
};
