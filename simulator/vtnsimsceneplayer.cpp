/*
 * Plays a shared, read-only touch scene against a clock, with scene time counted from the moment
 * the player is built. Each query asks the scene for its state at the elapsed time, in the range
 * the product reports in. install gives a controller a callback that builds report 13 this way.
 */
#include "vtnsimsceneplayer.h"

#include "vtnclock.h"
#include "vtnproducts.h"
#include "vtnsimcontroller.h"

// A null scene becomes an empty one and a null clock the system clock, so later calls never test
// for null.
VTNSimScenePlayer::VTNSimScenePlayer(std::shared_ptr<const VTNSimTouchScene> scene, const QSize& range,
                                     VTNClock* clock)
    : m_scene(scene ? std::move(scene) : std::make_shared<const VTNSimTouchScene>())
    , m_range(range)
    , m_clock(clock ? clock : VTNClock::system())
    , m_origin(m_clock->monotonicMsecs())
{
}

qint64 VTNSimScenePlayer::elapsed() const
{
    return m_clock->monotonicMsecs() - m_origin;
}

QVector<VTNSimContact> VTNSimScenePlayer::contacts() const
{
    return m_scene->contactsAt(elapsed(), m_range);
}

QByteArray VTNSimScenePlayer::touchReport() const
{
    return m_scene->touchReport(elapsed(), m_range);
}

void VTNSimScenePlayer::install(VTNSimController& controller, std::shared_ptr<const VTNSimTouchScene> scene,
                                VTNClock* clock)
{
    const VTNProductInfo* product = VTNProducts::find(controller.productId());
    if (!scene || !product) {
        controller.setReportSource(VTNSimTouchScene::kReportId, {});
        return;
    }
    // The callback holds the player by shared pointer, so the player lives as long as the
    // controller keeps that source.
    auto player = std::make_shared<const VTNSimScenePlayer>(std::move(scene), product->hidReportFrameSize, clock);
    controller.setReportSource(VTNSimTouchScene::kReportId, [player] { return player->touchReport(); });
}
