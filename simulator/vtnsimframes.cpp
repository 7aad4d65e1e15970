/*
 * Draws simulated sensor frames and serves them over a controller's frame exchange. install
 * creates one FrameServer shared by two callbacks: the "frirf" handler arms it, and the report-9
 * source asks it for the next piece. When a report comes after arming, or after every piece of the
 * current frame has gone out, the server takes the scene's contacts from its player.
 * VTNSimFramePainter then paints a new cell stream in the cell width that "finfo" and "fmode"
 * give, and the server hands it out one 4032-byte piece per report.
 */
#include "vtnsimframes.h"

#include "vtnclock.h"
#include "vtnproducts.h"
#include "vtnsimcontroller.h"
#include "vtnsimsceneplayer.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace {

constexpr int kFingerSignal = 180;
constexpr int kFootSignal = 120;
constexpr double kFingerSigma = 2.0; // cells
constexpr double kFootSigma = 1.3;
constexpr int kNoise = 3;

// A small deterministic generator: the same frame number gives the same noise.
quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

void putCell(char* cell, quint32 value, int bytes)
{
    // The largest value a cell can hold is 255 for one byte and 65535 for two; four bytes take the
    // full range, because shifting by 32 would be undefined.
    const quint32 top = bytes >= 4 ? 0xFFFFFFFFU : (1U << (8 * bytes)) - 1;
    value = qMin(value, top);
    // Little-endian: 0x0102 in a two-byte cell is written 0x02, 0x01.
    for (int b = 0; b < bytes; ++b)
        cell[b] = char((value >> (8 * b)) & 0xFF);
}

// Plays the scene for one controller and keeps the frame being sent.
class FrameServer
{
public:
    FrameServer(VTNSimController& controller, std::shared_ptr<const VTNSimTouchScene> scene, VTNClock* clock,
                const VTNSimFrameConfig& config, const VTNProductInfo& product)
        : m_controller(controller)
        , m_player(std::move(scene), product.hidReportFrameSize, clock)
        , m_clock(clock ? clock : VTNClock::system())
        , m_config(config)
        , m_painter(product.frameSize, product.hidReportFrameSize, product.family == 0, config)
    {
    }

    void arm()
    {
        // "frirf" is a transfer of the frame exchange too.
        if (m_config.latencyMs > 0)
            m_clock->sleep(m_config.latencyMs);
        QMutexLocker lock(&m_mutex);
        m_armed = true;
    }

    QByteArray report()
    {
        if (m_config.latencyMs > 0)
            m_clock->sleep(m_config.latencyMs);
        // Outside our lock: the controller's lock is taken for the format.
        const bool normal = m_controller.value("fmode") == "normal";
        const QList<QByteArray> info = m_controller.value("finfo").split(' ');
        QMutexLocker lock(&m_mutex);
        // Pieces in the current stream, rounded up: a 10000-byte stream needs 3 reports, and an
        // empty stream needs none, which forces a paint.
        const int reports = (m_stream.size() + VTNSimFrames::kReportPayload - 1) / VTNSimFrames::kReportPayload;
        if (m_armed || m_next >= reports) {
            const int normalBytes = info.value(2).toInt();
            // A raw width of 0 in "finfo" falls back to the normal width. The qBound below keeps
            // any value between 1 and 4 bytes.
            const int rawBytes = info.value(3).toInt() == 0 ? normalBytes : info.value(3).toInt();
            ++m_frames;
            m_stream = m_painter.paint(m_player.contacts(), normal, qBound(1, normal ? normalBytes : rawBytes, 4),
                                       m_frames);
            m_armed = false;
            m_next = 0;
            m_failedThisFrame = false;
        }
        // With failReport 1 and failEvery 3, the second report of frames 3, 6, 9 and so on comes
        // back empty once. m_next is not advanced, so a retry without "frirf" gets the same piece.
        if (m_config.failReport >= 0 && m_next == m_config.failReport
            && m_frames % quint32(qMax(1, m_config.failEvery)) == 0 && !m_failedThisFrame) {
            // The transfer breaks off; the host asks for a new frame.
            m_failedThisFrame = true;
            return QByteArray();
        }
        // Byte 0 is the report id, followed by up to 4032 stream bytes; the last piece of a frame
        // is zero-padded.
        QByteArray report(VTNSimFrames::kReportSize, '\0');
        report[0] = char(VTNSimFrames::kReportId);
        const QByteArray piece = m_stream.mid(m_next * VTNSimFrames::kReportPayload, VTNSimFrames::kReportPayload);
        std::copy(piece.cbegin(), piece.cend(), report.begin() + 1);
        ++m_next;
        return report;
    }

private:
    VTNSimController& m_controller;
    const VTNSimScenePlayer m_player;
    VTNClock* const m_clock;
    const VTNSimFrameConfig m_config;
    const VTNSimFramePainter m_painter;
    QMutex m_mutex;
    QByteArray m_stream;
    int m_next = 0;
    bool m_armed = true;
    bool m_failedThisFrame = false;
    quint32 m_frames = 0;
};

} // namespace

VTNSimFramePainter::VTNSimFramePainter(const QSize& cells, const QSize& range, bool referenceColumn,
                                       const VTNSimFrameConfig& config)
    : m_cells(cells)
    , m_range(range)
    , m_referenceColumn(referenceColumn)
    , m_config(config)
{
}

QByteArray VTNSimFramePainter::paint(const QVector<VTNSimContact>& contacts, bool normal, int bytesPerCell,
                                     quint32 frameNumber) const
{
    const int w = m_cells.width();
    const int h = m_cells.height();
    // The reference column gets no blob and is set to a constant below; the server turns it on for
    // family-0 products.
    const int first = m_referenceColumn ? 1 : 0;
    QVector<double> signal(w * h, 0.0);
    for (const VTNSimContact& contact : contacts) {
        const bool finger = contact.pressure >= VTNSimSceneObject::kFingerPressure;
        const double amplitude = finger ? kFingerSignal : kFootSignal;
        const double sigma = finger ? kFingerSigma : kFootSigma;
        // Cell centres span the touch range.
        const double cx = first - 0.5 + (contact.position.x() + 0.5) * (w - first) / qMax(1, m_range.width());
        const double cy = -0.5 + (contact.position.y() + 0.5) * h / qMax(1, m_range.height());
        // The blob is cut off at three sigma: 6 cells around a finger and 4 around a foot, clipped
        // to the grid.
        const int reach = int(std::ceil(3 * sigma));
        for (int y = qMax(0, int(cy) - reach); y <= qMin(h - 1, int(cy) + reach); ++y) {
            for (int x = qMax(first, int(cx) - reach); x <= qMin(w - 1, int(cx) + reach); ++x) {
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                signal[y * w + x] += amplitude * std::exp(-d2 / (2 * sigma * sigma));
            }
        }
    }

    // Two-byte cells are scaled by 16: a finger's peak of 180 becomes 2880, and a raw baseline of
    // about 60 becomes about 960.
    const double scale = bytesPerCell >= 2 ? 16.0 : 1.0;
    QByteArray stream(w * h * bytesPerCell, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            // The noise depends only on the frame number and the cell index, so repainting a frame
            // gives the same noise.
            const quint32 r = mix(frameNumber * 0x9E3779B9U + quint32(i));
            const int amplitude = m_config.noisyRegion.contains(x, y) ? 10 * kNoise : kNoise;
            // Uniform over -amplitude..amplitude: ±3 in general, ±30 inside noisyRegion.
            const int noise = int(r % quint32(2 * amplitude + 1)) - amplitude;
            const int pattern = int(mix(quint32(i)) % 21) - 10; // fixed per cell
            double value;
            if (x < first)
                value = normal ? 0 : 200; // the reference line
            else if (normal)
                value = signal[i] + qMax(0, noise);
            else
                value = 60 + pattern + noise + signal[i] / 2;
            // Dead lines override every other value, the reference column included.
            if (y == m_config.deadRow || x == m_config.deadColumn || m_config.deadRows.contains(y)
                || m_config.deadColumns.contains(x))
                value = 0;
            // Negative values are clamped to 0, and the fraction is truncated.
            const quint32 cell = quint32(qMax(0.0, value * scale));
            putCell(stream.data() + i * bytesPerCell, cell, bytesPerCell);
        }
    }
    return stream;
}

void VTNSimFrames::install(VTNSimController& controller, std::shared_ptr<const VTNSimTouchScene> scene,
                           VTNClock* clock, const VTNSimFrameConfig& config)
{
    // For an unknown product nothing is installed, and "finfo" is left unchanged.
    const VTNProductInfo* product = VTNProducts::find(controller.productId());
    if (!product)
        return;
    if (!scene)
        scene = std::make_shared<const VTNSimTouchScene>();
    // "finfo" reads "W H normal raw", for example "40 30 1 2". report reads fields 2 and 3 for
    // each new frame, so a later change to "finfo" changes the cell width of the next frame.
    controller.setValue("finfo", QByteArray::number(product->frameSize.width()) + ' '
                                     + QByteArray::number(product->frameSize.height()) + ' '
                                     + QByteArray::number(config.normalBytesPerCell) + ' '
                                     + QByteArray::number(config.rawBytesPerCell));
    // The server is owned by the two lambdas and lives as long as either is registered with the
    // controller.
    auto server = std::make_shared<FrameServer>(controller, std::move(scene), clock, config, *product);
    controller.setCommandHandler("frirf", [server](const QByteArray&) {
        server->arm();
        return QByteArrayLiteral("ok");
    });
    controller.setReportSource(kReportId, [server] { return server->report(); });
}
