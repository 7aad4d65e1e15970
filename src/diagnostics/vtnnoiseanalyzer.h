#pragma once

#include "vtnnoisehistory.h"

#include <QImage>
#include <QQuickItem>
#include <QSize>

// Shows which cells of the sensor carry the most signal while nobody
// touches it: each cell in a colour from green (lowest average of its recent
// values) to red (the highest average of all cells). Each frame set is
// counted once, on the window's thread, when it arrives; the paint only
// uploads the cells' colours as one texture (a texel a cell). A frame of
// another size, a turn of the item or disabling it starts the history
// afresh.
class VTNNoiseAnalyzer : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QImage frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
    // Frames counted in the averages so far (at most VTNNoiseHistory::kDepth).
    Q_PROPERTY(int depth READ depth NOTIFY frameChanged)

public:
    explicit VTNNoiseAnalyzer(QQuickItem* parent = nullptr);
    ~VTNNoiseAnalyzer() override;

    QImage frame() const { return m_frame; }
    void setFrame(const QImage& frame);
    QSize frameSize() const { return m_history.size(); }
    int depth() const { return m_history.depth(); }
    const VTNNoiseHistory& history() const { return m_history; }
    // The colours the next paint uploads, one pixel a cell.
    QImage colorImage() const { return m_colors; }

public slots:
    void reset();

signals:
    void frameChanged();
    void frameSizeChanged(const QSize& size);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QImage m_frame;
    VTNNoiseHistory m_history;
    QImage m_colors;
    bool m_colorsDirty = false;
};
