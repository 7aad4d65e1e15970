/*
 * Keeps a ring of the last kDepth values per cell together with a running sum, so each frame
 * updates every average with a few operations. The highest average of the latest frame scales all
 * cells to levels 0..100. Those levels index a precomputed colour table, and paint reuses the
 * caller's image when its size and format fit.
 */
#include "vtnnoisehistory.h"

#include <QColor>

#include <algorithm>
#include <array>

namespace {

// The cell colour scale: hue 0..100 at saturation 170, value 150.
const std::array<QRgb, 101>& hueTable()
{
    // Built once, on first use.
    static const std::array<QRgb, 101> table = [] {
        std::array<QRgb, 101> t{};
        for (int hue = 0; hue <= 100; ++hue)
            t[std::size_t(hue)] = QColor::fromHsv(hue, 170, 150, 255).rgba();
        return t;
    }();
    return table;
}

} // namespace

// The size and value planes are kept. Stale values there are never read, because each plane is
// written during the fill before the ring reuses it.
void VTNNoiseHistory::reset()
{
    m_count = 0;
    m_head = 0;
    std::fill(m_sums.begin(), m_sums.end(), 0);
    std::fill(m_averages.begin(), m_averages.end(), 0);
    m_highest = 0;
}

void VTNNoiseHistory::resize(const QSize& size)
{
    m_size = size;
    const std::size_t cells = std::size_t(size.width()) * std::size_t(size.height());
    m_values.assign(cells * kDepth, 0);
    m_sums.assign(cells, 0);
    m_averages.fill(0, int(cells));
    m_count = 0;
    m_head = 0;
    m_highest = 0;
}

void VTNNoiseHistory::addFrame(const QImage& frame)
{
    if (frame.isNull())
        return;
    if (frame.size() != m_size)
        resize(frame.size());
    const int w = m_size.width();
    const int h = m_size.height();
    const std::size_t cells = std::size_t(w) * std::size_t(h);

    // The plane this frame's values go to: the next free one while the
    // history fills, the oldest one afterwards.
    const bool full = m_count >= kDepth;
    // With kDepth 31, frames 1 to 31 fill planes 0 to 30. Frame 32 then overwrites plane 0, which
    // holds frame 1, and moves m_head to 1.
    const int plane = full ? m_head : m_count;
    quint16* slot = m_values.data() + std::size_t(plane) * cells;
    // While filling, the divisor is the number of frames already held, which is 0 for the first
    // frame.
    const int divisor = full ? kDepth : m_count;
    int* sums = m_sums.data();
    int* averages = m_averages.data();
    int highest = 0;

    for (int y = 0; y < h; ++y) {
        const std::size_t rowStart = std::size_t(y) * std::size_t(w);
        const uchar* line = frame.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int v;
            switch (frame.format()) {
            case QImage::Format_Grayscale8:
                v = line[x];
                break;
            case QImage::Format_Grayscale16:
                v = reinterpret_cast<const quint16*>(line)[x];
                break;
            default:
                v = qGray(frame.pixel(x, y));
                break;
            }
            const std::size_t i = rowStart + std::size_t(x);
            int sum = sums[i];
            int average;
            if (full) {
                // The oldest value leaves, the new one counts at once.
                sum += v - slot[i];
                average = sum / divisor;
            } else {
                // While the history fills, the value just taken is not yet
                // counted.
                average = divisor > 0 ? sum / divisor : 0;
                sum += v;
            }
            slot[i] = quint16(v);
            sums[i] = sum;
            averages[i] = average;
            highest = std::max(highest, average);
        }
    }
    if (full)
        m_head = (m_head + 1) % kDepth;
    else
        ++m_count;
    // Only this frame's averages set the highest, so levels are relative to the newest frame.
    m_highest = highest;
}

int VTNNoiseHistory::average(int column, int row) const
{
    if (column < 0 || row < 0 || column >= m_size.width() || row >= m_size.height())
        return 0;
    return m_averages.at(row * m_size.width() + column);
}

int VTNNoiseHistory::levelOf(int average) const
{
    // For example, a highest of 40 and an average of 10 give level 25, which is hue 75. With a
    // highest of 0, every cell is level 0.
    return m_highest < 1 ? 0 : average * 100 / m_highest;
}

int VTNNoiseHistory::level(int column, int row) const
{
    return levelOf(average(column, row));
}

int VTNNoiseHistory::hue(int column, int row) const
{
    return std::max(0, 100 - level(column, row));
}

void VTNNoiseHistory::paint(QImage& image) const
{
    if (m_size.isEmpty()) {
        image = QImage();
        return;
    }
    // Reallocated only on a size or format change, so a steady stream repaints into one buffer.
    if (image.size() != m_size || image.format() != QImage::Format_ARGB32)
        image = QImage(m_size, QImage::Format_ARGB32);
    const auto& table = hueTable();
    const int w = m_size.width();
    const int* averages = m_averages.constData();
    const int highest = m_highest;
    for (int y = 0; y < m_size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int* row = averages + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            // The same arithmetic as levelOf, done inline. Integer division floors, so 39 of 40
            // gives 97.
            const int level = highest < 1 ? 0 : row[x] * 100 / highest;
            line[x] = table[std::size_t(std::max(0, 100 - level))];
        }
    }
}

QImage VTNNoiseHistory::colorImage() const
{
    QImage image;
    paint(image);
    return image;
}
