/*
 * Maps calibration targets from screen pixels into controller coordinates through a
 * VTNSimInstallation, and shows a one-finger touch scene for each target. showTarget builds that
 * scene and its player under the mutex. hideTarget drops the player. touchReport reads whichever
 * player is current from the polling thread. install wires touchReport into the controller's
 * report 13 source through a weak pointer, so the source answers an empty report once the
 * technician is gone.
 */
#include "vtnsimtechnician.h"

#include "vtnclock.h"
#include "vtnproducts.h"
#include "vtnsimcontroller.h"

#include <QtMath>

// Centres the point to -0.5..0.5, mirrors it, applies keystone, scales it to the range, rotates it
// and shifts it by the offset. Example: a 1000x800 screen, point (750,400), range 4096x4096 and
// default installation give u 0.25, v 0, px 1024, so the result is (3072,2048).
QPointF VTNSimInstallation::toDevice(const QPointF& screenPoint, const QSize& screen, const QSize& range) const
{
    // An empty screen would divide by zero; it gives (0,0) instead.
    if (screen.isEmpty())
        return {};
    double u = screenPoint.x() / screen.width() - 0.5;
    double v = screenPoint.y() / screen.height() - 0.5;
    if (flipX)
        u = -u;
    if (flipY)
        v = -v;
    // v runs from -0.5 at the top to 0.5 at the bottom, so keystone 0.1 narrows the top row by 5%
    // and widens the bottom row by 5%.
    u *= 1 + keystone * v;
    const double px = u * scaleX * range.width();
    const double py = v * scaleY * range.height();
    const double a = qDegreesToRadians(rotation);
    const double rx = px * std::cos(a) - py * std::sin(a);
    const double ry = px * std::sin(a) + py * std::cos(a);
    return {range.width() * (0.5 + offset.x()) + rx, range.height() * (0.5 + offset.y()) + ry};
}

VTNSimTechnician::VTNSimTechnician(const VTNSimInstallation& installation, const QSize& range, VTNClock* clock)
    : m_installation(installation)
    , m_range(range)
    , m_clock(clock ? clock : VTNClock::system())
{
}

void VTNSimTechnician::setUnsteadyHolds(int holds)
{
    QMutexLocker lock(&m_mutex);
    m_unsteady = holds;
}

void VTNSimTechnician::showTarget(const QPoint& target, const QSize& screen)
{
    const QPointF at = m_installation.toDevice(target, screen, m_range);
    VTNSimSceneObject finger;
    finger.name = QStringLiteral("technician");
    finger.start.x.value = at.x();
    finger.start.y.value = at.y();
    finger.down = kReactionMsecs;

    // Only the unsteady count, the seed and the player are shared with the reader thread, so the
    // finger is built before locking.
    QMutexLocker lock(&m_mutex);
    const bool unsteady = m_unsteady > 0;
    if (unsteady)
        --m_unsteady;
    qint64 t = kReactionMsecs;
    if (unsteady) {
        // Slides away and circles around the target: far more than the
        // steadiness the calibration accepts.
        VTNSimSceneMove away;
        away.from = t;
        away.to = t + 100;
        away.point.x.value = at.x() + 150;
        away.point.y.value = at.y();
        finger.moves.append(away);
        VTNSimSceneMove circle;
        circle.shape = VTNSimSceneMove::Circle;
        circle.from = t + 100;
        circle.to = t + 60000;
        circle.point = finger.start;
        circle.turns = 60;
        finger.moves.append(circle);
    } else {
        // A held finger wanders a little, as real ones do; the wander is a
        // fixed pseudo-random walk so that runs repeat.
        const double jitter = m_installation.jitter;
        // Each step draws x and y from bits 8..23 of the advancing seed, scaled to
        // -jitter..+jitter. 400 steps of 45 ms wander for 18 s after the finger comes down, and
        // then rest at the last point. Jitter 0 adds no moves, so the finger stays exactly on the
        // target. m_seed carries over between targets.
        for (int k = 0; k < 400 && jitter > 0; ++k) {
            m_seed = m_seed * 1103515245u + 12345u;
            const double jx = (double((m_seed >> 8) & 0xffff) / 0xffff - 0.5) * 2 * jitter;
            m_seed = m_seed * 1103515245u + 12345u;
            const double jy = (double((m_seed >> 8) & 0xffff) / 0xffff - 0.5) * 2 * jitter;
            VTNSimSceneMove move;
            move.from = t;
            move.to = t + 45;
            move.point.x.value = at.x() + jx;
            move.point.y.value = at.y() + jy;
            finger.moves.append(move);
            t += 45;
        }
    }
    // Repeat length 0 plays the scene once, and `up` stays kNever, so the finger stays down until
    // hideTarget or the next target replaces the player.
    auto scene = std::make_shared<const VTNSimTouchScene>(QVector<VTNSimSceneObject>{finger}, 0);
    m_player = std::make_unique<VTNSimScenePlayer>(scene, m_range, m_clock);
}

void VTNSimTechnician::hideTarget()
{
    QMutexLocker lock(&m_mutex);
    m_player.reset();
}

QByteArray VTNSimTechnician::touchReport() const
{
    QMutexLocker lock(&m_mutex);
    // With no target shown, the report is report 13 with no contacts.
    return m_player ? m_player->touchReport() : VTNSimTouchScene::encodeTouchReport({});
}

std::shared_ptr<VTNSimTechnician> VTNSimTechnician::install(VTNSimController& controller,
                                                            const VTNSimInstallation& installation,
                                                            VTNClock* clock)
{
    const VTNProductInfo* product = VTNProducts::find(controller.productId());
    // An unknown product leaves the controller's report source unchanged.
    if (!product)
        return nullptr;
    auto technician = std::make_shared<VTNSimTechnician>(installation, product->hidReportFrameSize, clock);
    std::weak_ptr<VTNSimTechnician> weak = technician;
    // The controller holds only a weak pointer, so it does not keep the technician alive; once the
    // last shared pointer goes, the report is empty.
    controller.setReportSource(VTNSimTouchScene::kReportId, [weak] {
        const auto t = weak.lock();
        return t ? t->touchReport() : VTNSimTouchScene::encodeTouchReport({});
    });
    return technician;
}
