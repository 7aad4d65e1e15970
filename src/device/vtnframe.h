#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class VTNFramePrivate;

// One picture of the sensor: a value per cell (columns x rows) as the
// controller sends it (the gray buffer, fetched by whole 4033-byte feature
// reports) and a colour per cell that diagnostics draw into (the RGB
// buffer). Byte 0 of both buffers is the report ID; cells start at byte 1.
// Writes outside the frame are ignored and reads outside it give 0.
class VTNFrame
{
public:
    static constexpr int kReportPayload = 4032;
    // The largest frame held: far beyond every sensor, far below what
    // would strain memory. Larger sizes leave the frame empty.
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxPixelSize = 4;
    static constexpr qint64 kMaxPayload = 16 * 1024 * 1024;

    // Whether a frame of this size can be held; computed without overflow.
    static bool fits(QSize size, int pixelSize);

    VTNFrame();
    VTNFrame(QSize size, unsigned pixelSize);
    VTNFrame(const VTNFrame& other);
    VTNFrame& operator=(const VTNFrame& other);
    virtual ~VTNFrame();

    void copy(const VTNFrame* other);

    QSize size() const;
    unsigned pixelSize() const;
    // Payload bytes of the gray buffer: width x height x pixel size.
    unsigned sizeAbsoluteGray() const;
    bool valid() const;
    void setSize(QSize size);
    void setPixelSize(int pixelSize);
    void setFrameSize(const QSize& size, int pixelSize);
    // Whole gray buffer, report-ID byte included.
    int bufferSizeGray() const;
    int bufferSizeRGB() const;

    unsigned char reportID() const;
    void setReportID(unsigned char id);

    unsigned char* data();
    unsigned char* dataGray();
    const unsigned char* constData() const;
    const unsigned char* constDataGray() const;
    unsigned char* dataRGB();
    const unsigned char* constDataRGB() const;
    unsigned char* bufferRGB();
    const unsigned char* constBufferRGB() const;
    // The gray buffer from byte 0, where the frame reader places report IDs.
    unsigned char* bufferGray();

    // `p` holds width x height bytes (3 x width x height for RGB).
    void setData(const unsigned char* p);
    void setData(QSize size, const unsigned char* p);
    void setDataGray(const unsigned char* p);
    void setDataGray(QSize size, const unsigned char* p);
    void setDataRGB(const unsigned char* p);
    void setDataRGB(QSize size, const unsigned char* p);
    void setDataRGB_fromGray(const unsigned char* p);

    void setValue(unsigned char v);
    void setValue(unsigned i, unsigned char v);
    void setValue(QPoint p, unsigned char v);
    void setValueGray(unsigned char v);
    void setValueGray(unsigned i, unsigned char v);
    void setValueGray(QPoint p, unsigned char v);
    void setValueRGB(const QColor& color);
    // `pos` is a byte offset into the RGB cells.
    void setValueRGB(unsigned pos, const QColor& color);
    void setValueRGB(QPoint p, const QColor& color);
    void setRowValue(int row, unsigned char v);
    void setColumnValue(int column, unsigned char v);
    void setRowValueGray(int row, unsigned char v);
    void setColumnValueGray(int column, unsigned char v);
    void setRowValueRGB(int row, const QColor& color);
    void setColumnValueRGB(int column, const QColor& color);

    // The whole value of cell i: cells wider than one byte are
    // little-endian, as the controller keeps them in memory.
    quint32 cellValue(unsigned i) const;

    unsigned char value(unsigned i) const;
    unsigned char value(QPoint p) const;
    unsigned char valueGray(unsigned i) const;
    unsigned char valueGray(QPoint p) const;
    // `pos` is a byte offset into the RGB cells.
    unsigned char valueR(unsigned pos) const;
    unsigned char valueG(unsigned pos) const;
    unsigned char valueB(unsigned pos) const;
    unsigned char valueR(int x, int y) const;
    unsigned char valueG(int x, int y) const;
    unsigned char valueB(int x, int y) const;
    QColor valueRGB(unsigned pos) const;
    QColor valueRGB(QPoint p) const;

    bool saveToFileGray(const QString& path) const;
    bool saveToFileRGB(const QString& path) const;

    VTNFramePrivate* d_func() { return d_ptr.get(); }
    const VTNFramePrivate* d_func() const { return d_ptr.get(); }

private:
    std::unique_ptr<VTNFramePrivate> d_ptr;
};
