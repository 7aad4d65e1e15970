/*
 * Shows a frame as a single texture. setFrame, setColorSchema and setDevice mark the colour image
 * dirty and request a paint. colorImage rebuilds that image only when it is dirty, passing m_shift
 * by pointer so it carries over between frames. updatePaintNode keeps one texture node, uploads a
 * new texture only when needed, and stretches it over the item.
 */
#include "vtnframeview.h"

#include "vtndevice.h"
#include "vtnframecolors.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

VTNFrameView::VTNFrameView(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

VTNFrameView::~VTNFrameView() = default;

void VTNFrameView::setFrame(const QImage& frame)
{
    const QSize before = shownSize();
    // m_shift is kept across frames of the same format and size and goes back to 0 when either
    // changes.
    if (frame.format() != m_lastFormat || frame.size() != m_lastSize) {
        // Another format or geometry: the colour scale starts afresh.
        m_shift = 0;
        m_lastFormat = frame.format();
        m_lastSize = frame.size();
    }
    m_frame = frame;
    m_colorsDirty = true;
    update();
    emit frameChanged();
    // shownSize is compared before and after, so its signal fires only when the shown dimensions
    // really change.
    if (shownSize() != before)
        emit shownSizeChanged();
}

void VTNFrameView::setColorSchema(int scheme)
{
    if (scheme == m_colorSchema)
        return;
    m_colorSchema = scheme;
    m_colorsDirty = true;
    update();
    emit colorSchemaChanged(scheme);
}

void VTNFrameView::setDevice(VTNDevice* device)
{
    if (device == m_device)
        return;
    const QSize before = shownSize();
    m_device = device;
    m_colorsDirty = true;
    update();
    emit deviceChanged();
    if (shownSize() != before)
        emit shownSizeChanged();
}

int VTNFrameView::firstColumn() const
{
    // A frame only one column wide keeps its column even on Kesto devices.
    return m_device && m_device->family() == VTNDevice::Kesto && m_frame.width() > 1 ? 1 : 0;
}

QSize VTNFrameView::shownSize() const
{
    return m_frame.isNull() ? QSize() : QSize(m_frame.width() - firstColumn(), m_frame.height());
}

QImage VTNFrameView::colorImage()
{
    if (m_colorsDirty) {
        m_colors = VTNFrameColors::colored(VTNFrameColors::eightBit(m_frame, firstColumn(), &m_shift), m_colorSchema);
        m_colorsDirty = false;
    }
    return m_colors;
}

QSGNode* VTNFrameView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (m_frame.isNull() || !m_device || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Nearest);
    }
    // A texture is uploaded for new colours or for a freshly made node; colorImage clears the
    // dirty flag itself.
    if (m_colorsDirty || !node->texture()) {
        // One upload a frame; the node deletes the texture it replaces.
        QSGTexture* texture = window()->createTextureFromImage(colorImage());
        texture->setFiltering(QSGTexture::Nearest);
        node->setTexture(texture);
    }
    // The rectangle is set on every paint, so a resize stretches the texture without uploading it
    // again.
    node->setRect(boundingRect());
    return node;
}
