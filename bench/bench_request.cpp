// Cost of one text exchange (set-feature + get-feature of report 21) as the
// device layer makes it, in nanoseconds: against a link that answers at once
// (our own overhead) and against the simulated controller. A USB full-speed
// feature exchange takes about a millisecond on real hardware.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtnsimhidbackend.h"
#include "vtntextreport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstring>

namespace {

// Answers every text request with a fixed reply, doing no work of its own.
class InstantConnection final : public VTNHidConnection
{
public:
    InstantConnection() { VTNTextReport::fill(m_reply, QByteArray("gain"), QByteArray("3")); }
    bool setFeature(const std::uint8_t*, std::size_t) override { return true; }
    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        std::memcpy(data, m_reply.data(), std::min(length, m_reply.size()));
        return true;
    }
    void close() override {}

private:
    VTNTextReport::Buffer m_reply{};
};

// Best of several rounds, in ns per exchange.
double measure(VTNDeviceHIDPrivate* d, const QString& name, int exchanges)
{
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < exchanges; ++i) {
            if (d->request(name).isEmpty())
                qFatal("no answer during the benchmark");
        }
        best = std::min(best, double(timer.nsecsElapsed()) / exchanges);
    }
    return best;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    QTextStream out(stdout);

    VTNHidInterfaceInfo info;
    info.path = QStringLiteral("bench");
    info.productId = 2;
    info.releaseNumber = 0x011E;
    info.serialNumber = QStringLiteral("0220BE7C0001");
    auto instant = VTNDeviceOpener::createHid(info, std::make_unique<InstantConnection>());
    out << "request, instant link:       " << measure(instant->d_func(), QStringLiteral("gain"), exchanges)
        << " ns per exchange\n";

    VTNSimHidBackend backend(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2)});
    for (const VTNHidInterfaceInfo& candidate : backend.enumerate()) {
        if (!VTNDeviceOpener::acceptsHidInterface(candidate))
            continue;
        auto simulated = VTNDeviceOpener::openHid(backend, candidate);
        out << "request, simulated \"gain\":   " << measure(simulated->d_func(), QStringLiteral("gain"), exchanges)
            << " ns per exchange\n";
        out << "request, simulated \"th\" 120: ";
        double best = 1e300;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < exchanges; ++i)
                simulated->d_func()->request(QStringLiteral("th"), QStringLiteral("120"));
            best = std::min(best, double(timer.nsecsElapsed()) / exchanges);
        }
        out << best << " ns per exchange\n";
        break;
    }
    return 0;
}
