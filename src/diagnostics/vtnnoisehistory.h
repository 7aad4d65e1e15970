#pragma once

#include <QImage>
#include <QSize>
#include <QVector>

#include <vector>

// The recent frame values of every cell of a sensor and their averages: what
// the noise analyser shows. Plain arrays, one entry per cell (row-major):
// the last kDepth values of all cells in a ring of kDepth planes, and a
// running sum per cell, so one frame costs a few operations per cell.
//
// The average of a frame is taken over the values the history held before
// it while the history fills (the first frame gives 0 everywhere, the second
// the first frame's values), and over the kDepth values held once it is full.
class VTNNoiseHistory
{
public:
    static constexpr int kDepth = 31;

    // Takes one frame: 8- and 16-bit grayscale values as they are (a 16-bit
    // frame keeps small noise that an 8-bit gray value would lose), other
    // formats by their gray value. A frame of another size starts every
    // history afresh.
    void addFrame(const QImage& frame);
    // Forgets every value; the next frame starts afresh.
    void reset();

    QSize size() const { return m_size; }
    // Frames held per cell (at most kDepth).
    int depth() const { return m_count; }
    int average(int column, int row) const;
    const QVector<int>& averages() const { return m_averages; }
    int highestAverage() const { return m_highest; }
    // 0 (green) .. 100 (red): the cell's average relative to the highest.
    int level(int column, int row) const;
    // Hue of the cell's colour: 100 for the lowest averages, 0 for the highest.
    int hue(int column, int row) const;
    // One pixel a cell in its colour, HSV(hue, 170, 150).
    QImage colorImage() const;
    // The same into an image of the history's size (ARGB32), reused
    // between frames.
    void paint(QImage& image) const;

private:
    void resize(const QSize& size);
    int levelOf(int average) const;

    QSize m_size;
    int m_count = 0;
    int m_head = 0; // the oldest plane once the history is full
    std::vector<quint16> m_values; // kDepth planes of width x height
    std::vector<int> m_sums;
    QVector<int> m_averages;
    int m_highest = 0;
};
