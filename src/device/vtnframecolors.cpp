/*
 * Turns sensor frames into images. frameImage() copies the cells into an 8- or 16-bit grayscale
 * image, and eightBit() brings either format into 0-255 with a shift the caller may share between
 * calls. colored() then maps each byte through one of three 256-entry tables, built once on first
 * use.
 */
#include "vtnframecolors.h"

#include "vtnframe.h"

#include <array>
#include <cstring>

namespace {

QVector<QRgb> makeTable(int scheme)
{
    QVector<QRgb> table(256);
    for (int v = 0; v < 256; ++v) {
        switch (scheme) {
        case VTNFrameColors::White:
            table[v] = qRgb(255 - v, 255 - v, 255 - v);
            break;
        case VTNFrameColors::Black:
            table[v] = qRgb(v, v, v);
            break;
        default:
            table[v] = VTNFrameColors::heatColor(v).rgb();
            break;
        }
    }
    return table;
}

} // namespace

QColor VTNFrameColors::heatColor(int value)
{
    // Values above 100 give hue 0, negatives give hue 100, and 40 gives hue 60.
    return QColor::fromHsv(value > 100 ? 0 : 100 - qMax(0, value), 170, 150, 255);
}

const QVector<QRgb>& VTNFrameColors::table(int scheme)
{
    // Static locals are initialised once, thread-safely; an index outside 0-2 reads the Heat
    // table.
    static const std::array<QVector<QRgb>, kSchemes> tables = {makeTable(White), makeTable(Black), makeTable(Heat)};
    return tables[std::size_t(scheme >= 0 && scheme < kSchemes ? scheme : Heat)];
}

int VTNFrameColors::shiftFor(quint32 maxValue)
{
    int shift = 0;
    // Shifts until the value fits a byte: 1000 gives 500 at 1 and 250 at 2, so 2; 255 or less
    // gives 0.
    while ((maxValue >> shift) > 255)
        ++shift;
    return shift;
}

QImage VTNFrameColors::frameImage(const VTNFrame& frame)
{
    if (!frame.valid())
        return QImage();
    const int w = frame.size().width();
    const int h = frame.size().height();
    if (frame.pixelSize() == 1) {
        QImage image(w, h, QImage::Format_Grayscale8);
        // Rows are copied one at a time because QImage pads scan lines to four bytes.
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), frame.constDataGray() + qint64(y) * w, std::size_t(w));
        return image;
    }
    QImage image(w, h, QImage::Format_Grayscale16);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint16*>(image.scanLine(y));
        // Whole cell values come through cellValue(), capped at 65535.
        for (int x = 0; x < w; ++x)
            line[x] = quint16(qMin<quint32>(frame.cellValue(unsigned(y * w + x)), 0xFFFF));
    }
    return image;
}

QImage VTNFrameColors::eightBit(const QImage& image, int firstColumn, int* shift)
{
    const int w = image.width() - firstColumn;
    const int h = image.height();
    if (image.isNull() || w <= 0)
        return QImage();
    QImage out(w, h, QImage::Format_Grayscale8);
    if (image.format() == QImage::Format_Grayscale16) {
        quint16 top = 0;
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const quint16*>(image.constScanLine(y)) + firstColumn;
            for (int x = 0; x < w; ++x)
                top = qMax(top, line[x]);
        }
        // The shift covers the largest value in the cropped columns, and a caller's shift only
        // grows: a top of 1000 needs 2, a shared shift of 3 stays 3, and 1000 becomes 125.
        int own = shiftFor(top);
        if (shift) {
            *shift = qMax(*shift, own);
            own = *shift;
        }
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const quint16*>(image.constScanLine(y)) + firstColumn;
            uchar* target = out.scanLine(y);
            for (int x = 0; x < w; ++x)
                target[x] = uchar(qMin(255, line[x] >> own));
        }
        return out;
    }
    // Other formats are converted to 8-bit grayscale and leave `shift` untouched.
    const QImage gray = image.format() == QImage::Format_Grayscale8 ? image
                                                                    : image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), gray.constScanLine(y) + firstColumn, std::size_t(w));
    return out;
}

QImage VTNFrameColors::colored(const QImage& eightBitImage, int scheme)
{
    if (eightBitImage.isNull())
        return QImage();
    const QVector<QRgb>& colors = table(scheme);
    const int w = eightBitImage.width();
    QImage out(w, eightBitImage.height(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const uchar* source = eightBitImage.constScanLine(y);
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Each byte indexes the 256 colours.
        for (int x = 0; x < w; ++x)
            target[x] = colors[source[x]];
    }
    return out;
}
