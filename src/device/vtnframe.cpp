/*
 * Keeps one sensor frame as two byte arrays in the private part: the gray cells as the controller
 * sends them, and three RGB bytes a cell, each behind a report-ID byte. Every geometry change goes
 * through allocate(), which bounds the size and discards the contents, so a frame is filled only
 * after its size is set. While valid() is false, pointers are null and setters do nothing. The
 * index and point forms bound-check before touching the buffers.
 */
#include "vtnframe.h"
#include "vtnframe_p.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// Widths below 2, zero and negatives included, count as one byte a cell.
unsigned normalisedPixelSize(int pixelSize)
{
    return pixelSize < 2 ? 1u : unsigned(pixelSize);
}

} // namespace

VTNFramePrivate::~VTNFramePrivate() = default;

bool VTNFrame::fits(QSize size, int pixelSize)
{
    // Each side is checked before multiplying, and the product is formed in 64 bits: 4096 x 4096 x
    // 1 is exactly 16 MiB and fits, while 4096 x 4096 x 2 is refused.
    if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide || size.height() > kMaxSide)
        return false;
    const qint64 bytes = qint64(size.width()) * size.height() * normalisedPixelSize(pixelSize);
    return pixelSize <= kMaxPixelSize && bytes <= kMaxPayload;
}

void VTNFramePrivate::allocate()
{
    // The pixel size is clamped while still unsigned, so a huge value cannot wrap negative and
    // slip under kMaxPixelSize. A non-positive size is kept as it is, but the buffers are emptied
    // all the same.
    if (size.width() <= 0 || size.height() <= 0 || !VTNFrame::fits(size, int(qMin(pixelSize, 1000u)))) {
        // Controller input such as 20000 x 20000 cells must never turn into
        // a wrapped buffer size: the frame stays empty instead.
        if (size.width() > 0 && size.height() > 0)
            size = QSize(0, 0);
        gray.clear();
        rgb.clear();
        return;
    }
    // Gray is raised to at least one report and rounded up to whole 4032-byte reports plus the ID
    // byte. For example, 40 x 30 two-byte cells give 2400, raised to 4032, so one block and 4033
    // bytes; 80 x 60 two-byte cells give 9600, so three blocks and 12097 bytes. RGB uses the same
    // raised n.
    const qint64 n = std::max<qint64>(qint64(cellCount()) * pixelSize, VTNFrame::kReportPayload);
    const qint64 blocks = (n + VTNFrame::kReportPayload - 1) / VTNFrame::kReportPayload;
    gray = QByteArray(int(blocks * VTNFrame::kReportPayload + 1), Qt::Uninitialized);
    rgb = QByteArray(int(n * 3 + 1), Qt::Uninitialized);
}

VTNFrame::VTNFrame()
    : d_ptr(std::make_unique<VTNFramePrivate>())
{
}

VTNFrame::VTNFrame(QSize size, unsigned pixelSize)
    : VTNFrame()
{
    d_ptr->size = size;
    d_ptr->pixelSize = normalisedPixelSize(int(pixelSize));
    d_ptr->allocate();
    // Only the first cellCount() gray bytes and the RGB cell bytes are cleared; the report-ID
    // bytes and any block padding stay uninitialised.
    if (valid()) {
        std::memset(dataGray(), 0, d_ptr->cellCount());
        std::memset(dataRGB(), 0, d_ptr->cellCount() * 3);
    }
}

VTNFrame::VTNFrame(const VTNFrame& other)
    : VTNFrame()
{
    copy(&other);
}

VTNFrame& VTNFrame::operator=(const VTNFrame& other)
{
    if (this != &other) {
        // A fresh 0 x 0 private part makes copy() start empty and take the other frame's geometry.
        d_ptr = std::make_unique<VTNFramePrivate>();
        copy(&other);
    }
    return *this;
}

VTNFrame::~VTNFrame() = default;

void VTNFrame::copy(const VTNFrame* other)
{
    // Null or self does nothing. Buffers are reallocated only when size or pixel size differ, so
    // repeated copies between frames of one geometry reuse the same memory.
    if (!other || other == this)
        return;
    if (other->size() != size() || other->pixelSize() != pixelSize()) {
        d_ptr->size = other->size();
        d_ptr->pixelSize = normalisedPixelSize(int(other->pixelSize()));
        d_ptr->allocate();
    }
    // The geometry is taken over even when one side is empty, and then no bytes move; byte 0 is
    // never copied.
    if (!valid() || !other->valid())
        return;
    // The whole cell payload: cells wider than a byte keep all their bytes.
    std::memcpy(dataGray(), other->constDataGray(), sizeAbsoluteGray());
    std::memcpy(dataRGB(), other->constDataRGB(), d_ptr->cellCount() * 3);
}

QSize VTNFrame::size() const
{
    return d_ptr->size;
}

unsigned VTNFrame::pixelSize() const
{
    return d_ptr->pixelSize;
}

unsigned VTNFrame::sizeAbsoluteGray() const
{
    // For example, 40 x 30 two-byte cells give 2400, less than bufferSizeGray(), which counts
    // whole reports and the ID byte.
    return d_ptr->cellCount() * d_ptr->pixelSize;
}

bool VTNFrame::valid() const
{
    // allocate() empties the buffers for any size it refuses, so this turns false after such a
    // change.
    return d_ptr && d_ptr->size.width() > 0 && d_ptr->size.height() > 0 && !d_ptr->gray.isEmpty()
           && !d_ptr->rgb.isEmpty();
}

void VTNFrame::setSize(QSize size)
{
    // An unchanged size keeps the buffers and their contents; any other size discards them.
    if (size == d_ptr->size)
        return;
    d_ptr->size = size;
    d_ptr->allocate();
}

void VTNFrame::setPixelSize(int pixelSize)
{
    const unsigned normalised = normalisedPixelSize(pixelSize);
    // Compared after normalising, so setting 0 on a one-byte frame keeps the buffers.
    if (normalised == d_ptr->pixelSize)
        return;
    d_ptr->pixelSize = normalised;
    d_ptr->allocate();
}

void VTNFrame::setFrameSize(const QSize& size, int pixelSize)
{
    const unsigned normalised = normalisedPixelSize(pixelSize);
    if (size == d_ptr->size && normalised == d_ptr->pixelSize)
        return;
    d_ptr->size = size;
    d_ptr->pixelSize = normalised;
    d_ptr->allocate();
}

int VTNFrame::bufferSizeGray() const
{
    return d_ptr->gray.size();
}

int VTNFrame::bufferSizeRGB() const
{
    return d_ptr->rgb.size();
}

unsigned char VTNFrame::reportID() const
{
    return d_ptr->gray.isEmpty() ? 0 : uchar(d_ptr->gray.at(0));
}

void VTNFrame::setReportID(unsigned char id)
{
    if (!valid())
        return;
    d_ptr->gray[0] = char(id);
    d_ptr->rgb[0] = char(id);
}

unsigned char* VTNFrame::bufferGray()
{
    // The same array as dataGray(), one byte earlier, so that byte 0 can take the report ID.
    return valid() ? reinterpret_cast<unsigned char*>(d_ptr->gray.data()) : nullptr;
}

unsigned char* VTNFrame::data()
{
    return dataGray();
}

unsigned char* VTNFrame::dataGray()
{
    return valid() ? reinterpret_cast<unsigned char*>(d_ptr->gray.data()) + 1 : nullptr;
}

const unsigned char* VTNFrame::constData() const
{
    return constDataGray();
}

const unsigned char* VTNFrame::constDataGray() const
{
    return valid() ? reinterpret_cast<const unsigned char*>(d_ptr->gray.constData()) + 1 : nullptr;
}

unsigned char* VTNFrame::dataRGB()
{
    return valid() ? reinterpret_cast<unsigned char*>(d_ptr->rgb.data()) + 1 : nullptr;
}

const unsigned char* VTNFrame::constDataRGB() const
{
    return valid() ? reinterpret_cast<const unsigned char*>(d_ptr->rgb.constData()) + 1 : nullptr;
}

unsigned char* VTNFrame::bufferRGB()
{
    return valid() ? reinterpret_cast<unsigned char*>(d_ptr->rgb.data()) : nullptr;
}

const unsigned char* VTNFrame::constBufferRGB() const
{
    return valid() ? reinterpret_cast<const unsigned char*>(d_ptr->rgb.constData()) : nullptr;
}

void VTNFrame::setData(const unsigned char* p)
{
    setDataGray(p);
    setDataRGB_fromGray(p);
}

void VTNFrame::setData(QSize size, const unsigned char* p)
{
    // The buffers are reallocated even for an unchanged size, so the old contents are lost before
    // `p` is copied.
    d_ptr->size = size;
    d_ptr->allocate();
    setData(p);
}

void VTNFrame::setDataGray(const unsigned char* p)
{
    if (p && valid())
        std::memcpy(dataGray(), p, d_ptr->cellCount());
}

void VTNFrame::setDataGray(QSize size, const unsigned char* p)
{
    d_ptr->size = size;
    d_ptr->allocate();
    setDataGray(p);
}

void VTNFrame::setDataRGB(const unsigned char* p)
{
    if (p && valid())
        std::memcpy(dataRGB(), p, d_ptr->cellCount() * 3);
}

void VTNFrame::setDataRGB(QSize size, const unsigned char* p)
{
    d_ptr->size = size;
    d_ptr->allocate();
    setDataRGB(p);
}

void VTNFrame::setDataRGB_fromGray(const unsigned char* p)
{
    if (!p || !valid())
        return;
    unsigned char* rgb = dataRGB();
    // Each source byte becomes an equal R, G and B: a value of 7 gives 7, 7, 7.
    for (unsigned i = 0; i < d_ptr->cellCount(); ++i)
        std::memset(rgb + 3 * i, p[i], 3);
}

void VTNFrame::setValue(unsigned char v)
{
    setValueGray(v);
    setValueRGB(QColor(v, v, v));
}

void VTNFrame::setValue(unsigned i, unsigned char v)
{
    setValueGray(i, v);
    setValueRGB(i * 3, QColor(v, v, v));
}

void VTNFrame::setValue(QPoint p, unsigned char v)
{
    // Only x is checked against the width. A row past the end gives an index of cellCount() or
    // more, which the index form ignores; in a 10-wide frame, (3, 2) is cell 23.
    if (p.x() >= 0 && p.y() >= 0 && p.x() < d_ptr->size.width())
        setValue(unsigned(p.y() * d_ptr->size.width() + p.x()), v);
}

void VTNFrame::setValueGray(unsigned char v)
{
    if (valid())
        std::memset(dataGray(), v, d_ptr->cellCount());
}

void VTNFrame::setValueGray(unsigned i, unsigned char v)
{
    // Writes the first byte of cell i, at i x pixelSize; since cellValue() reads cells
    // little-endian, this is the low byte of a wider cell.
    if (valid() && i < d_ptr->cellCount())
        dataGray()[i * d_ptr->pixelSize] = v;
}

void VTNFrame::setValueGray(QPoint p, unsigned char v)
{
    if (p.x() >= 0 && p.y() >= 0 && p.x() < d_ptr->size.width())
        setValueGray(unsigned(p.y() * d_ptr->size.width() + p.x()), v);
}

void VTNFrame::setValueRGB(const QColor& color)
{
    for (unsigned i = 0; valid() && i < d_ptr->cellCount(); ++i)
        setValueRGB(i * 3, color);
}

void VTNFrame::setValueRGB(unsigned pos, const QColor& color)
{
    // The bound is formed in 64 bits so that a large pos cannot wrap; all three bytes from pos
    // must lie within the RGB cells.
    if (!valid() || qint64(pos) + 3 > qint64(d_ptr->cellCount()) * 3)
        return;
    unsigned char* rgb = dataRGB() + pos;
    rgb[0] = uchar(color.red());
    rgb[1] = uchar(color.green());
    rgb[2] = uchar(color.blue());
}

void VTNFrame::setValueRGB(QPoint p, const QColor& color)
{
    if (p.x() >= 0 && p.y() >= 0 && p.x() < d_ptr->size.width())
        setValueRGB(unsigned(p.y() * d_ptr->size.width() + p.x()) * 3, color);
}

void VTNFrame::setRowValue(int row, unsigned char v)
{
    for (int x = 0; x < d_ptr->size.width(); ++x)
        setValue(QPoint(x, row), v);
}

void VTNFrame::setColumnValue(int column, unsigned char v)
{
    for (int y = 0; y < d_ptr->size.height(); ++y)
        setValue(QPoint(column, y), v);
}

void VTNFrame::setRowValueGray(int row, unsigned char v)
{
    for (int x = 0; x < d_ptr->size.width(); ++x)
        setValueGray(QPoint(x, row), v);
}

void VTNFrame::setColumnValueGray(int column, unsigned char v)
{
    for (int y = 0; y < d_ptr->size.height(); ++y)
        setValueGray(QPoint(column, y), v);
}

void VTNFrame::setRowValueRGB(int row, const QColor& color)
{
    for (int x = 0; x < d_ptr->size.width(); ++x)
        setValueRGB(QPoint(x, row), color);
}

void VTNFrame::setColumnValueRGB(int column, const QColor& color)
{
    for (int y = 0; y < d_ptr->size.height(); ++y)
        setValueRGB(QPoint(column, y), color);
}

quint32 VTNFrame::cellValue(unsigned i) const
{
    if (!valid() || i >= d_ptr->cellCount())
        return 0;
    // Cell i starts at i x pixelSize; fits() caps the pixel size at 4, so the value fits 32 bits.
    const unsigned char* cell = constDataGray() + qint64(i) * d_ptr->pixelSize;
    quint32 value = 0;
    // Bytes are taken from last to first, so the first byte ends lowest: the cell 0x34 0x12 gives
    // 0x1234.
    for (unsigned b = d_ptr->pixelSize; b-- > 0;)
        value = (value << 8) | cell[b];
    return value;
}

unsigned char VTNFrame::value(unsigned i) const
{
    return valueGray(i);
}

unsigned char VTNFrame::value(QPoint p) const
{
    return valueGray(p);
}

unsigned char VTNFrame::valueGray(unsigned i) const
{
    return valid() && i < d_ptr->cellCount() ? constDataGray()[i * d_ptr->pixelSize] : 0;
}

unsigned char VTNFrame::valueGray(QPoint p) const
{
    if (p.x() < 0 || p.y() < 0 || p.x() >= d_ptr->size.width())
        return 0;
    return valueGray(unsigned(p.y() * d_ptr->size.width() + p.x()));
}

unsigned char VTNFrame::valueR(unsigned pos) const
{
    return valid() && pos < d_ptr->cellCount() * 3 ? constDataRGB()[pos] : 0;
}

unsigned char VTNFrame::valueG(unsigned pos) const
{
    return valueR(pos + 1);
}

unsigned char VTNFrame::valueB(unsigned pos) const
{
    return valueR(pos + 2);
}

unsigned char VTNFrame::valueR(int x, int y) const
{
    if (x < 0 || y < 0 || x >= d_ptr->size.width())
        return 0;
    return valueR(unsigned(y * d_ptr->size.width() + x) * 3);
}

unsigned char VTNFrame::valueG(int x, int y) const
{
    if (x < 0 || y < 0 || x >= d_ptr->size.width())
        return 0;
    return valueG(unsigned(y * d_ptr->size.width() + x) * 3);
}

unsigned char VTNFrame::valueB(int x, int y) const
{
    if (x < 0 || y < 0 || x >= d_ptr->size.width())
        return 0;
    return valueB(unsigned(y * d_ptr->size.width() + x) * 3);
}

QColor VTNFrame::valueRGB(unsigned pos) const
{
    // Always opaque; an out-of-range offset gives opaque black.
    return QColor(valueR(pos), valueG(pos), valueB(pos), 255);
}

QColor VTNFrame::valueRGB(QPoint p) const
{
    return QColor(valueR(p.x(), p.y()), valueG(p.x(), p.y()), valueB(p.x(), p.y()), 255);
}

bool VTNFrame::saveToFileGray(const QString& path) const
{
    if (!valid())
        return false;
    const int w = d_ptr->size.width();
    const int h = d_ptr->size.height();
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        // Goes through valueGray(), so a wide cell contributes only its low byte.
        for (int x = 0; x < w; ++x)
            line[x] = valueGray(QPoint(x, y));
    }
    return image.save(path);
}

bool VTNFrame::saveToFileRGB(const QString& path) const
{
    if (!valid())
        return false;
    const int w = d_ptr->size.width();
    const int h = d_ptr->size.height();
    QImage image(w, h, QImage::Format_RGB888);
    // Row by row because QImage pads each scan line to four bytes, while the frame's RGB rows are
    // packed at 3 x width.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), constDataRGB() + y * w * 3, size_t(w) * 3);
    return image.save(path);
}
