#pragma once

#include "vtnsimtouchscene.h"

#include <QByteArray>
#include <QSize>

#include <memory>

class VTNClock;
class VTNSimController;

// Plays a touch scene on the clock: the scene begins when the player is
// made, and each touch report answers the scene as it is at that moment, in
// the coordinate range of the controller's product.
class VTNSimScenePlayer
{
public:
    // `clock` null: the system clock.
    VTNSimScenePlayer(std::shared_ptr<const VTNSimTouchScene> scene, const QSize& range, VTNClock* clock = nullptr);

    const VTNSimTouchScene& scene() const { return *m_scene; }
    QSize range() const { return m_range; }
    // Milliseconds since the scene began, on the clock that never goes back.
    qint64 elapsed() const;
    QVector<VTNSimContact> contacts() const;
    QByteArray touchReport() const;

    // Makes the controller's touch report 13 follow the scene from now on;
    // a null scene leaves the controller untouched again.
    static void install(VTNSimController& controller, std::shared_ptr<const VTNSimTouchScene> scene,
                        VTNClock* clock = nullptr);

private:
    const std::shared_ptr<const VTNSimTouchScene> m_scene;
    const QSize m_range;
    VTNClock* const m_clock;
    const qint64 m_origin;
};
