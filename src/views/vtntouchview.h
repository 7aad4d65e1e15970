#pragma once

#include <QPointer>
#include <QQuickItem>

#include "vtntouchctl.h"

// One live touch of the touch test: a head where the finger is and a short
// tail through its last points that fades towards the oldest.
class VTNTouchView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(VTNTouchCtl* touch READ touch WRITE setTouch NOTIFY touchChanged)
    Q_PROPERTY(bool coordsNorm READ coordsNorm WRITE setCoordsNorm NOTIFY coordsNormChanged)
    Q_PROPERTY(bool usePressure READ usePressure WRITE setUsePressure NOTIFY usePressureChanged)

public:
    explicit VTNTouchView(QQuickItem* parent = nullptr);

    VTNTouchCtl* touch() const { return m_touch; }
    void setTouch(VTNTouchCtl* touch);
    bool coordsNorm() const { return m_coordsNorm; }
    void setCoordsNorm(bool on);
    bool usePressure() const { return m_usePressure; }
    void setUsePressure(bool on);

    // The head's size in pixels.
    qreal headSize() const;

signals:
    void touchChanged();
    void coordsNormChanged();
    void usePressureChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QPointF place(const QPoint& p) const;

    // Guarded: the system touches delete a touch once no view shows it.
    QPointer<VTNTouchCtl> m_touch;
    bool m_coordsNorm = false;
    bool m_usePressure = false;
    bool m_touchReplaced = false;
};
