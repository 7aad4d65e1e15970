#pragma once

#include <QSize>
#include <QString>

// The controller's frame geometry, as it answers "finfo": columns, rows and
// the bytes per cell of the normal and of the raw format ("168 96 1 2"; a
// raw value of 0 means the normal one). The answer is controller input: it
// is checked against sane limits and the product's own sensor before any
// buffer is sized from it.
struct VTNFrameInfo
{
    // How the answer is read.
    enum Syntax {
        // Any white space between the numbers (the frame reader).
        Lenient,
        // Exactly four fields separated by single spaces (the frame controller).
        Strict,
    };

    static constexpr int kMaxBytesPerCell = 4;
    // No sensor has more lines than this; an answer beyond it is garbage.
    static constexpr int kMaxSide = 1024;

    QSize size;
    int normalBytesPerCell = 0;
    int rawBytesPerCell = 0;
    // The controller answered with an error: the product table's size at one
    // byte per cell was taken.
    bool fallback = false;
    // Why the answer was refused; empty when usable.
    QString error;

    bool isValid() const { return error.isEmpty(); }
    int bytesPerCell(bool normal) const { return normal ? normalBytesPerCell : rawBytesPerCell; }

    // Reads `answer` for a controller whose product sensor is `productSize`
    // (empty when unknown). An answer beginning with "error" (any case) gives
    // the product's size at one byte per cell; one that does not parse or
    // leaves the limits gives an invalid result with the reason.
    static VTNFrameInfo parse(const QString& answer, const QSize& productSize, Syntax syntax);
};
