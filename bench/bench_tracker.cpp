// Tracker speed: one report of 20 contacts with marker recognition on
// (process versions 1 and 2), with the production search and with the
// ordered scan over every choice it replaces, plus report 13 decoding.
// Run by hand: build/bench/bench_tracker

#include "vtnmanualclock.h"
#include "vtnmarkersearch.h"
#include "vtntouchreport.h"
#include "vtntouchscene.h"
#include "vtntouchtracker.h"

#include <QRandomGenerator>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

using namespace VTNTouchScene;

namespace {

// CPU time of this thread: the machine may be busy with other work.
class CpuTimer
{
public:
    void start() { m_start = now(); }
    qint64 nsecsElapsed() const { return now() - m_start; }

private:
    static qint64 now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    qint64 m_start = 0;
};

// Twenty fingers the recognition must look at in every report: the clock
// stands still, so no pointer ever locks.
QList<Finger> scene(const QString& name)
{
    QRandomGenerator random(7);
    QList<Finger> fingers;
    const auto add = [&](const QVector<QPointF>& points) {
        for (const QPointF& p : points)
            fingers.append({fingers.size() + 1, p.toPoint(), 100});
    };
    if (name == QLatin1String("two hands")) {
        // Ten fingertips per hand, spread like hands on a large screen.
        for (int hand = 0; hand < 2; ++hand) {
            for (int i = 0; i < 10; ++i)
                add({QPointF(1500 + hand * 6000 + i * 260, 3000 + (i % 5) * 180)});
        }
    } else if (name == QLatin1String("cluster")) {
        // The worst case: twenty fingers within one marker's reach.
        for (int i = 0; i < 20; ++i)
            add({QPointF(2000 + random.bounded(1400), 2000 + random.bounded(1400))});
    } else {
        // Markers among fingers: two quads and a triangle, nine fingers.
        add(centreQuad(QPointF(1500, 1500), 50, 700, 30));
        add(oppositeQuad(QPointF(4000, 1500), 120, 600, 100));
        add(triangle(QPointF(2500, 3500), 30, 800));
        add(firstGenerationQuad(QPointF(5000, 3500), 30, 800, 50, 600));
        while (fingers.size() < 20)
            add({QPointF(1000 + random.bounded(5000), 1000 + random.bounded(3000))});
    }
    return fingers;
}

void setUp(VTNTouchTracker& tracker, int version, bool ordered)
{
    tracker.setObjectRecognitionEnabled(true);
    tracker.setProcessVersion(version);
    if (ordered)
        tracker.setMarkerSearch(std::make_unique<VTNOrderedMarkerSearch>());
}

// Microseconds for the report in which twenty new contacts arrive: every
// one is a candidate, the whole search runs and the markers form. The
// device's tracker lives on between arrivals: three empty reports (not
// timed) clear it each round.
double arrivalReport(const QList<Finger>& fingers, int version, bool ordered, int rounds)
{
    const VTNTouchContacts report = contacts(fingers);
    VTNManualClock clock;
    VTNTouchTracker tracker(&clock);
    setUp(tracker, version, ordered);
    qint64 nanoseconds = 0;
    for (int i = 0; i < rounds; ++i) {
        CpuTimer timer;
        timer.start();
        tracker.update(report);
        nanoseconds += timer.nsecsElapsed();
        for (int empty = 0; empty < 3; ++empty)
            tracker.update(VTNTouchContacts());
    }
    return double(nanoseconds) / 1000.0 / rounds;
}

// Microseconds per later report: the same contacts, the clock standing
// still, so that every pointer left over stays a candidate.
double laterReport(const QList<Finger>& fingers, int version, bool ordered, int reports)
{
    VTNManualClock clock;
    VTNTouchTracker tracker(&clock);
    setUp(tracker, version, ordered);
    const VTNTouchContacts report = contacts(fingers);
    tracker.update(report);
    CpuTimer timer;
    timer.start();
    for (int i = 0; i < reports; ++i)
        tracker.update(report);
    return double(timer.nsecsElapsed()) / 1000.0 / reports;
}

double decodePerReport()
{
    QList<Finger> fingers;
    for (int i = 0; i < 20; ++i)
        fingers.append({i, QPoint(100 * i, 50 * i), 10});
    const QByteArray report = touchReport(contacts(fingers));
    VTNTouchContacts out;
    constexpr int kRounds = 1000000;
    int total = 0;
    CpuTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i) {
        VTNTouchReport::decode(reinterpret_cast<const std::uint8_t*>(report.constData()), std::size_t(report.size()), out);
        total += out.size();
    }
    const double us = double(timer.nsecsElapsed()) / 1000.0 / kRounds;
    return total == kRounds * 20 ? us : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    // --search-only: no ordered scan (for profiling the search).
    const bool searchOnly = argc > 1 && std::strcmp(argv[1], "--search-only") == 0;
    std::printf("decoding one 20-contact report: %.3f us\n\n", decodePerReport());
    std::printf("%-12s %-8s %-8s %12s %12s %9s\n", "20 contacts", "process", "report", "search us", "ordered us",
                "speed-up");
    for (const QString name : {QStringLiteral("two hands"), QStringLiteral("markers"), QStringLiteral("cluster")}) {
        const QList<Finger> fingers = scene(name);
        for (int version = 1; version <= 2; ++version) {
            const double fastArrival = arrivalReport(fingers, version, false, 1000);
            const double orderedArrival = searchOnly ? 0.0 : arrivalReport(fingers, version, true, 5);
            std::printf("%-12s V%-7d %-8s %12.1f %12.1f %8.0fx\n", qPrintable(name), version, "arrival", fastArrival,
                        orderedArrival, orderedArrival / fastArrival);
            const double fastLater = laterReport(fingers, version, false, 2000);
            const double orderedLater = searchOnly ? 0.0 : laterReport(fingers, version, true, 10);
            std::printf("%-12s V%-7d %-8s %12.1f %12.1f %8.0fx\n", qPrintable(name), version, "later", fastLater,
                        orderedLater, orderedLater / fastLater);
        }
    }
    return 0;
}
