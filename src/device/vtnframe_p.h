#pragma once

#include "vtnframe.h"

#include <QByteArray>

class VTNFramePrivate
{
public:
    virtual ~VTNFramePrivate();

    // Gray buffer in whole report payloads plus the report-ID byte; RGB
    // buffer three bytes a cell plus the report-ID byte. Old contents are
    // discarded. A size too large to hold leaves the frame empty (0 x 0).
    void allocate();
    // Sizes are bounded by allocate(), so the product fits.
    unsigned cellCount() const { return unsigned(qMax(0, size.width())) * unsigned(qMax(0, size.height())); }

    QSize size{0, 0};
    unsigned pixelSize = 1;
    QByteArray gray;
    QByteArray rgb;
};
