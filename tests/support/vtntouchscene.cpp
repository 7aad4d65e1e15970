/*
 * Builds touch scenes for tests and a fake HID device that delivers them. Marker shapes come out
 * as point lists rounded to whole device units. They become contacts and then, through
 * touchReport, raw report bytes that VTNTouchLink queues. The TouchConnection made by
 * makeTouchDevice hands those bytes out on each getFeature call. VTNOrderedMarkerSearch scans
 * ordered choices of points exhaustively after begin, and quads and triangles share one record of
 * points already taken, so the quads found first decide which points are left for triangles.
 */
#include "vtntouchscene.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtnmarkergeometry.h"
#include "vtntouchentity.h"
#include "vtntouchmarkers.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QtMath>

#include <algorithm>
#include <cstring>

using namespace VTNMarkerGeometry;

namespace VTNTouchScene {

// Each finger becomes one raw contact with status 1. The casts keep only the low 16 bits of the
// coordinates and pressure, and the low 8 bits of the id.
VTNTouchContacts contacts(const QList<Finger>& fingers)
{
    VTNTouchContacts result;
    for (const Finger& finger : fingers) {
        VTNRawContact contact;
        contact.id = quint8(finger.id);
        contact.status = 1;
        contact.x = quint16(finger.position.x());
        contact.y = quint16(finger.position.y());
        contact.pressure = quint16(finger.pressure);
        result.append(contact);
    }
    return result;
}

QList<Finger> feet(const QVector<QPointF>& points, int firstId, int pressure)
{
    QList<Finger> fingers;
    for (int i = 0; i < points.size(); ++i)
        fingers.append({firstId + i, points[i].toPoint(), pressure});
    return fingers;
}

VTNTouchContacts contacts(const QVector<QPointF>& points, int firstId)
{
    return contacts(feet(points, firstId));
}

QVector<QPointF> triangle(const QPointF& apex, double apexDegrees, double leg, double axisDegrees)
{
    // The legs lie half the apex angle on either side of the axis. With apex (0,0), apex angle 60,
    // axis 90 and leg 100, they point at 60 and 120 degrees, and rounding gives feet at (50,87)
    // and (-50,87).
    const double a = qDegreesToRadians(axisDegrees - apexDegrees / 2.0);
    const double b = qDegreesToRadians(axisDegrees + apexDegrees / 2.0);
    return rounded({apex, apex + leg * QPointF(std::cos(a), std::sin(a)), apex + leg * QPointF(std::cos(b), std::sin(b))});
}

QPointF centreOf(const QVector<QPointF>& t)
{
    // Takes the centre from triangleFrame over the first three points only, so a quad can be
    // passed as well.
    return triangleFrame(t[0], t[1], t[2]).centre;
}

QVector<QPointF> centreQuad(const QPointF& apex, double apexDegrees, double leg, double axisDegrees)
{
    QVector<QPointF> points = triangle(apex, apexDegrees, leg, axisDegrees);
    // The centre is computed from the already rounded triangle, and the added point is then
    // rounded too.
    points.append(centreOf(points));
    return rounded(points);
}

QVector<QPointF> oppositeQuad(const QPointF& apex, double apexDegrees, double leg, double axisDegrees)
{
    QVector<QPointF> points = triangle(apex, apexDegrees, leg, axisDegrees);
    // Reflects the apex through the centre: the fourth foot lies at apex + 2·(centre − apex), as
    // far beyond the centre as the apex lies before it.
    points.append(points[0] + 2.0 * (centreOf(points) - points[0]));
    return rounded(points);
}

QVector<QPointF> firstGenerationQuad(const QPointF& apex, double apexDegrees, double leg, double footDegrees,
                                     double distance, double axisDegrees)
{
    QVector<QPointF> points = triangle(apex, apexDegrees, leg, axisDegrees);
    const QPointF toCentre = centreOf(points) - points[0];
    // Counter-clockwise on a y-down screen is clockwise in device numbers.
    const double angle = std::atan2(toCentre.y(), toCentre.x()) - qDegreesToRadians(footDegrees);
    // The angle is the direction from the apex to the centre minus footDegrees. With axis 90 the
    // centre lies straight below the apex at about 90°, so footDegrees 30 puts the foot at about
    // 60°, `distance` units from the apex.
    points.append(points[0] + distance * QPointF(std::cos(angle), std::sin(angle)));
    return rounded(points);
}

QVector<QPointF> mirrored(const QVector<QPointF>& points, double axisX)
{
    QVector<QPointF> result;
    // x' = 2·axisX − x, so with axisX 100 an x of 130 maps to 70, and y stays the same.
    for (const QPointF& p : points)
        result.append(QPointF(2.0 * axisX - p.x(), p.y()));
    return result;
}

QVector<QPointF> rounded(const QVector<QPointF>& points)
{
    QVector<QPointF> result;
    for (const QPointF& p : points)
        result.append(QPointF(p.toPoint()));
    return result;
}

QStringList describe(const QList<VTNTouchEntity*>& entities)
{
    QStringList texts;
    for (const VTNTouchEntity* entity : entities) {
        // Gives text such as "401003 @(100,200) r40 feet 1,2,3". An entity that is none of the
        // three kinds below still gets a line, ending in "feet " with no ids.
        QString text = QStringLiteral("%1 @(%2,%3) r%4")
                           .arg(entity->identifier())
                           .arg(entity->position().x())
                           .arg(entity->position().y())
                           .arg(entity->radius());
        QStringList ids;
        if (const auto* quad = dynamic_cast<const VTNTouchQuadBase*>(entity)) {
            for (int id : quad->footContactIds())
                ids << QString::number(id);
        } else if (const auto* t = dynamic_cast<const VTNTouchTriangleBase*>(entity)) {
            for (int id : t->footContactIds())
                ids << QString::number(id);
        } else if (const auto* pointer = dynamic_cast<const VTNTouchPointer*>(entity)) {
            ids << QString::number(pointer->contactId());
        }
        texts << text + QStringLiteral(" feet ") + ids.join(QLatin1Char(','));
    }
    return texts;
}

int countOfType(const QList<VTNTouchEntity*>& entities, int type)
{
    int count = 0;
    for (const VTNTouchEntity* entity : entities)
        count += entity->type() == type ? 1 : 0;
    return count;
}

} // namespace VTNTouchScene

QByteArray touchReport(const VTNTouchContacts& contacts)
{
    // The report is always kSize bytes, zero-filled, with the report id in byte 0. Contact k is
    // encoded at offset 1 + k·kRecordSize, so the contacts must fit inside kSize bytes at that
    // spacing.
    QByteArray report(int(VTNTouchReport::kSize), '\0');
    report[0] = char(VTNTouchReport::kReportId);
    for (int k = 0; k < contacts.size(); ++k)
        VTNTouchReport::encode(contacts.at(k),
                               reinterpret_cast<std::uint8_t*>(report.data()) + 1 + VTNTouchReport::kRecordSize * k);
    return report;
}

void VTNTouchLink::queue(const VTNTouchContacts& contacts)
{
    // The lock is needed because a threaded reader may take reports from the same list at the same
    // time.
    QMutexLocker locker(&mutex);
    reports.append(touchReport(contacts));
}

void VTNTouchLink::holdReads(QSemaphore& started, QSemaphore& proceed)
{
    // The semaphores are captured by reference, so they must outlive every read that can still run
    // this hook.
    duringRead = [&started, &proceed] {
        started.release();
        // Waits at most 5000 ms, so a test that never releases proceed slows each read instead of
        // blocking it for good.
        proceed.tryAcquire(1, 5000);
    };
}

namespace {

class TouchConnection final : public VTNHidConnection
{
public:
    explicit TouchConnection(std::shared_ptr<VTNTouchLink> link)
        : m_link(std::move(link))
    {
    }

    bool setFeature(const std::uint8_t*, std::size_t) override { return !m_closed; }

    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        if (m_closed)
            return false;
        // The hook runs before the mutex is taken, so a held read does not block queue() or a test
        // that reads the counters.
        if (m_link->duringRead)
            m_link->duringRead();
        QMutexLocker locker(&m_link->mutex);
        if (m_link->failGet)
            return false;
        ++m_link->reads;
        // Clears everything after byte 0, which holds the report id the caller asked for. A
        // different id or an empty queue leaves only zeros after it, and the call still reports
        // success.
        std::memset(data + 1, 0, length - 1);
        if (data[0] == VTNTouchReport::kReportId && !m_link->reports.isEmpty()) {
            // While more than one report is queued, each read takes the oldest. The last one stays
            // and is returned by every later read, so with reports A and B the reads return A, B,
            // B, and so on.
            const QByteArray report = m_link->reports.size() > 1 ? m_link->reports.takeFirst() : m_link->reports.first();
            // Copies whichever is shorter, the caller's buffer or the report.
            std::memcpy(data, report.constData(), std::min<std::size_t>(length, std::size_t(report.size())));
        }
        return true;
    }

    void close() override { m_closed = true; }

private:
    std::shared_ptr<VTNTouchLink> m_link;
    bool m_closed = false;
};

} // namespace

std::unique_ptr<VTNDeviceHID> makeTouchDevice(const std::shared_ptr<VTNTouchLink>& link, VTNClock* clock,
                                              int productId, bool threaded)
{
    VTNHidInterfaceInfo info;
    info.path = QStringLiteral("/dev/hidraw-touch");
    info.productId = quint16(productId);
    info.releaseNumber = 0x0200;
    // The serial starts with the product id as two upper-case hex digits, followed by fixed
    // digits: product 2 gives 02200000007 and product 26 gives 1A200000007.
    info.serialNumber = QStringLiteral("%1200000007").arg(productId, 2, 16, QLatin1Char('0')).toUpper();
    std::unique_ptr<VTNDeviceHID> device =
        VTNDeviceOpener::createHid(info, std::make_unique<TouchConnection>(link), clock);
    // Sets the device valid directly through its private data, and sets the reader's threading the
    // same way.
    device->d_func()->valid = true;
    device->d_func()->reader.setThreaded(threaded);
    return device;
}

namespace {

template <std::size_t N>
bool after(const std::array<int, N>& tuple, const std::array<int, N>& position)
{
    // True when tuple comes strictly after position in lexicographic order; for example, (0,2,1)
    // is after (0,1,3).
    return std::lexicographical_compare(position.begin(), position.end(), tuple.begin(), tuple.end());
}

template <std::size_t N>
bool distinct(const std::array<int, N>& tuple)
{
    for (std::size_t a = 0; a < N; ++a) {
        for (std::size_t b = 0; b < a; ++b) {
            if (tuple[a] == tuple[b])
                return false;
        }
    }
    return true;
}

// The next ordered choice of N distinct unused points, in lexicographic
// order after the last one taken (`position`), that `fits` accepts; its
// points are used from then on.
template <std::size_t N, typename Fits>
bool nextOrdered(QVector<bool>& used, std::array<int, N>& position, bool& hasPosition, Fits fits)
{
    const int n = used.size();
    if (n < int(N))
        return false;
    std::array<int, N> tuple{};
    for (;;) {
        const bool free = std::none_of(tuple.begin(), tuple.end(), [&](int member) { return used[member]; });
        // A hit must use distinct indices, come after the previous hit, touch no used point and
        // pass fits. fits is checked last, so the fitting runs only for tuples that pass the
        // cheaper tests.
        if (distinct(tuple) && (!hasPosition || after(tuple, position)) && free && fits(tuple)) {
            for (int member : tuple)
                used[member] = true;
            // Each call restarts from all zeros but skips every tuple that is not after position,
            // so the scan resumes after the last hit. A full scan visits n^N tuples; for example,
            // 10 points give 10,000 quad tuples.
            position = tuple;
            hasPosition = true;
            return true;
        }
        // Next tuple of [0, n)^N in lexicographic order.
        int digit = int(N) - 1;
        // Works like an odometer: the last digit goes up, wraps to 0 at n and carries to the left.
        // With n = 3, (0,1,2) becomes (0,2,0). When the first digit wraps, every tuple has been
        // seen.
        while (digit >= 0 && ++tuple[digit] == n)
            tuple[digit--] = 0;
        if (digit < 0)
            return false;
    }
}

} // namespace

void VTNOrderedMarkerSearch::begin(const QVector<QPointF>& points, int generation)
{
    m_points = points;
    m_generation = generation;
    // Clears the used marks and both scan positions so that a new scene starts again from the
    // first tuple.
    m_used = QVector<bool>(points.size(), false);
    m_hasQuadPosition = false;
    m_hasTrianglePosition = false;
}

bool VTNOrderedMarkerSearch::nextQuad(VTNMarkerChoice& choice)
{
    return nextOrdered(m_used, m_quadPosition, m_hasQuadPosition, [&](const std::array<int, 4>& tuple) {
        const QPointF points[4] = {m_points[tuple[0]], m_points[tuple[1]], m_points[tuple[2]], m_points[tuple[3]]};
        const QuadFit fit = fitProcessQuad(points, m_generation);
        if (!fit.ok)
            return false;
        choice.size = 4;
        choice.members = tuple;
        choice.quad = fit;
        return true;
    });
}

bool VTNOrderedMarkerSearch::nextTriangle(VTNMarkerChoice& choice)
{
    return nextOrdered(m_used, m_trianglePosition, m_hasTrianglePosition, [&](const std::array<int, 3>& tuple) {
        const TriangleFit fit = fitTriangle(m_points[tuple[0]], m_points[tuple[1]], m_points[tuple[2]], m_generation);
        if (!formsTriangle(fit, m_generation))
            return false;
        choice.size = 3;
        // A triangle has only three members, so the fourth slot holds −1.
        choice.members = {{tuple[0], tuple[1], tuple[2], -1}};
        choice.triangle = fit;
        return true;
    });
}
