#pragma once

#include "vtnsimsceneplayer.h"

#include <QMutex>
#include <QPointF>
#include <QSize>

#include <memory>

class VTNClock;
class VTNSimController;

// How a touch sensor was mounted in front of a screen: where a point of the
// screen lands in the controller's coordinates. The sensor may be scaled,
// shifted, turned and mirrored against the screen and a little keystoned
// (wider at the bottom than at the top).
struct VTNSimInstallation
{
    double scaleX = 1;     // share of the coordinate range the screen covers
    double scaleY = 1;
    QPointF offset;        // shift, as a share of the range
    double rotation = 0;   // degrees, clockwise on the screen
    bool flipX = false;    // mirrored left to right
    bool flipY = false;    // mirrored top to bottom
    double keystone = 0;   // relative widening per screen height
    double jitter = 3;     // a steady finger's wander, controller units

    // Where a screen point (pixels of a `screen`-sized screen) touches the
    // sensor of a controller with coordinate range `range`.
    QPointF toDevice(const QPointF& screenPoint, const QSize& screen, const QSize& range) const;
};

// A technician calibrating a simulated controller: touches each target as
// it appears, through the sensor's installation, holds the finger steady
// there and lifts it when the target goes. The touches reach the host as
// touch report 13 of a touch scene made for each target.
class VTNSimTechnician
{
public:
    static constexpr int kReactionMsecs = 400; // from a target appearing to the finger coming down

    VTNSimTechnician(const VTNSimInstallation& installation, const QSize& range, VTNClock* clock = nullptr);

    const VTNSimInstallation& installation() const { return m_installation; }
    // The next `holds` targets are held with a wandering finger (unsteady).
    void setUnsteadyHolds(int holds);

    // A target appeared at `target` on a `screen`-sized screen.
    void showTarget(const QPoint& target, const QSize& screen);
    // No target waits: the finger is lifted.
    void hideTarget();
    QByteArray touchReport() const;

    // Makes the controller's touch report 13 come from a technician from now on.
    static std::shared_ptr<VTNSimTechnician> install(VTNSimController& controller,
                                                     const VTNSimInstallation& installation,
                                                     VTNClock* clock = nullptr);

private:
    const VTNSimInstallation m_installation;
    const QSize m_range;
    VTNClock* const m_clock;
    mutable QMutex m_mutex; // reports are read on the device's reader thread
    std::unique_ptr<VTNSimScenePlayer> m_player;
    int m_unsteady = 0;
    quint32 m_seed = 1;
};
