#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>

#include <memory>

#include "vtndevice.h"

// Paints a frame of the frame controller over the whole item as one
// texture: each cell one texel (nearest filtering, so cells stay squares),
// coloured through the 256-entry table of the chosen scheme
// (VTNFrameColors). On the Kesto family column 0 of the frame is a
// reference line outside the touch area and is not shown. The colour image
// is made once per new frame or scheme, and the scene graph keeps one
// node whatever the frame.
class VTNFrameView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QImage frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(int colorSchema READ colorSchema WRITE setColorSchema NOTIFY colorSchemaChanged)
    Q_PROPERTY(VTNDevice* device READ device WRITE setDevice NOTIFY deviceChanged)
    // Columns x rows shown (column 0 left out on the Kesto family).
    Q_PROPERTY(QSize shownSize READ shownSize NOTIFY shownSizeChanged)

public:
    explicit VTNFrameView(QQuickItem* parent = nullptr);
    ~VTNFrameView() override;

    QImage frame() const { return m_frame; }
    void setFrame(const QImage& frame);
    int colorSchema() const { return m_colorSchema; }
    void setColorSchema(int scheme);
    VTNDevice* device() const { return m_device; }
    void setDevice(VTNDevice* device);
    QSize shownSize() const;

    // The picture the next paint uploads (RGB32, one pixel a cell); for
    // tests and the benchmark.
    QImage colorImage();

signals:
    void frameChanged();
    void colorSchemaChanged(int pantone);
    void deviceChanged();
    void transformChanged();
    void shownSizeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    int firstColumn() const;

    QImage m_frame;
    int m_colorSchema = 2;
    QPointer<VTNDevice> m_device;
    // Values of two-byte cells are shifted by the largest seen since the
    // frame's format last changed.
    int m_shift = 0;
    QImage::Format m_lastFormat = QImage::Format_Invalid;
    QSize m_lastSize;
    QImage m_colors;
    bool m_colorsDirty = true;
};
