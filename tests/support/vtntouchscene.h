#pragma once

#include "hid/vtnhidtransport.h"
#include "vtnmarkersearch.h"
#include "vtntouchreport.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QPoint>
#include <QPointF>
#include <QVector>

#include <functional>
#include <memory>

class QSemaphore;
class VTNClock;
class VTNDeviceHID;
class VTNTouchEntity;

// Touch scenes for tests: contacts of one report, fingers, and the feet of
// marker objects of a given shape, place and rotation.
namespace VTNTouchScene {

struct Finger
{
    int id;
    QPoint position;
    int pressure = 100;
};

VTNTouchContacts contacts(const QList<Finger>& fingers);
// Feet as contacts with identifiers firstId, firstId + 1, ...
QList<Finger> feet(const QVector<QPointF>& points, int firstId, int pressure = 100);
VTNTouchContacts contacts(const QVector<QPointF>& points, int firstId);

// An isosceles triangle: apex at `apex`, legs of `leg` units around the
// axis pointing `axisDegrees` away from the apex (device coordinates, y
// down). Apex first.
QVector<QPointF> triangle(const QPointF& apex, double apexDegrees, double leg, double axisDegrees = 90.0);
// The triangle's circumcentre.
QPointF centreOf(const QVector<QPointF>& triangle);
// A triangle with a fourth foot at its centre (second-generation centre quad).
QVector<QPointF> centreQuad(const QPointF& apex, double apexDegrees, double leg, double axisDegrees = 90.0);
// A spec-8 triangle with a foot opposite its apex.
QVector<QPointF> oppositeQuad(const QPointF& apex, double apexDegrees, double leg, double axisDegrees = 90.0);
// A first-generation quad: a triangle and a foot `distance` from the apex,
// `footDegrees` counter-clockwise (as seen on the screen) from the line
// apex → centre.
QVector<QPointF> firstGenerationQuad(const QPointF& apex, double apexDegrees, double leg, double footDegrees,
                                     double distance, double axisDegrees = 90.0);
// Mirror image across the vertical line x = `axisX`.
QVector<QPointF> mirrored(const QVector<QPointF>& points, double axisX);
QVector<QPointF> rounded(const QVector<QPointF>& points);

// The entities of a list as short texts ("401003 @(100,200) feet 1,2,3"),
// for comparisons whose failures read well.
QStringList describe(const QList<VTNTouchEntity*>& entities);
int countOfType(const QList<VTNTouchEntity*>& entities, int type);

} // namespace VTNTouchScene

// A HID interface that answers touch report 13 from a queue of reports (the
// last one stays) and can fail or hold a read until released.
struct VTNTouchLink
{
    QList<QByteArray> reports;
    bool failGet = false;
    int reads = 0;
    // Called inside each report read (on the reader thread when threaded).
    std::function<void()> duringRead;
    QMutex mutex; // guards reports, failGet and reads against the reader thread

    void queue(const VTNTouchContacts& contacts);
    void queueRaw(const QByteArray& report) { reports.append(report); }
    // Holds each read until `proceed` is released (5 s at most); `started`
    // is released as a read begins.
    void holdReads(QSemaphore& started, QSemaphore& proceed);
};

QByteArray touchReport(const VTNTouchContacts& contacts);

// A valid HID device (product 2 unless told) over `link`, its reader not
// threaded unless `threaded`.
std::unique_ptr<VTNDeviceHID> makeTouchDevice(const std::shared_ptr<VTNTouchLink>& link, VTNClock* clock,
                                              int productId = 2, bool threaded = false);

// The ordered scan itself: every ordered choice of four, then three,
// candidates in lexicographic order, each one tested on its own. Kept as the
// reference the production search must agree with.
class VTNOrderedMarkerSearch : public VTNMarkerSearch
{
public:
    void begin(const QVector<QPointF>& points, int generation) override;
    bool nextQuad(VTNMarkerChoice& choice) override;
    bool nextTriangle(VTNMarkerChoice& choice) override;

private:
    QVector<QPointF> m_points;
    int m_generation = 2;
    QVector<bool> m_used;
    std::array<int, 4> m_quadPosition{};
    bool m_hasQuadPosition = false;
    std::array<int, 3> m_trianglePosition{};
    bool m_hasTrianglePosition = false;
};
