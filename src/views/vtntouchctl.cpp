/*
 * Holds one touch's current properties and its last kHistory positions, and gives each new touch
 * the next hue of a sequence shared by the whole process.
 */
#include "vtntouchctl.h"

namespace {
// Shared by every touch of the process: successive touches get other hues.
int nextHue()
{
    static int hue = 0;
    // Hues step by 50 modulo 359: 0, 50, ... 350, then 41, 91 and so on; the counter wraps to 0 at
    // 359*50.
    const int h = hue % 359;
    hue = (hue + 50) % (359 * 50);
    return h;
}
} // namespace

VTNTouchCtl::VTNTouchCtl(int identifier, QObject* parent)
    : QObject(parent)
    , m_identifier(identifier)
    , m_color(QColor::fromHsv(nextHue(), 255, 150))
{
}

void VTNTouchCtl::update(const VTNTouchEntityProperties& properties)
{
    // The first update is always recorded, even when it equals the default properties.
    if (properties == m_current && m_pointCount > 0)
        return;
    m_previous = m_current;
    m_current = properties;
    m_history.append(properties);
    m_points.append(properties.position());
    ++m_pointCount;
    // Both lists drop their oldest entry together, so they hold the same last kHistory points,
    // while m_pointCount keeps counting.
    if (m_points.size() > kHistory) {
        m_points.removeFirst();
        m_history.removeFirst();
    }
    emit pointsChanged(m_points);
    emit touchChanged();
}
