/*
 * Feeds each frame to a VTNNoiseHistory while the item is enabled and keeps its cell colours in
 * one image. The scene graph shows that image as a texture, uploaded again only after the colours
 * change.
 */
#include "vtnnoiseanalyzer.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

VTNNoiseAnalyzer::VTNNoiseAnalyzer(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    // The history belongs to one orientation of the picture and to one run.
    connect(this, &QQuickItem::rotationChanged, this, &VTNNoiseAnalyzer::reset);
    connect(this, &QQuickItem::enabledChanged, this, &VTNNoiseAnalyzer::reset);
}

VTNNoiseAnalyzer::~VTNNoiseAnalyzer() = default;

void VTNNoiseAnalyzer::setFrame(const QImage& frame)
{
    m_frame = frame;
    // A disabled item still keeps the latest frame but adds nothing to the history.
    if (!frame.isNull() && isEnabled()) {
        const QSize before = m_history.size();
        m_history.addFrame(frame);
        m_history.paint(m_colors);
        m_colorsDirty = true;
        if (m_history.size() != before)
            emit frameSizeChanged(m_history.size());
    }
    update();
    emit frameChanged();
}

void VTNNoiseAnalyzer::reset()
{
    m_history.reset();
    m_colors = QImage();
    m_colorsDirty = true;
    update();
}

QSGNode* VTNNoiseAnalyzer::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (m_frame.isNull() || !isEnabled() || m_colors.isNull() || width() <= 0 || height() <= 0) {
        // With nothing to draw, the node is deleted and the item shows nothing.
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        // Nearest filtering keeps each cell a sharp block when the texture is stretched over the
        // item.
        node->setFiltering(QSGTexture::Nearest);
    }
    if (m_colorsDirty || !node->texture()) {
        QSGTexture* texture = window()->createTextureFromImage(m_colors);
        texture->setFiltering(QSGTexture::Nearest);
        node->setTexture(texture);
        m_colorsDirty = false;
    }
    node->setRect(boundingRect());
    return node;
}
