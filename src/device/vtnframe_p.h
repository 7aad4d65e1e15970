#pragma once

#include "vtnframe.h"

#include <QByteArray>

class VTNFramePrivate
{
public:
    virtual ~VTNFramePrivate();

    // Gray buffer in whole report payloads plus the report-ID byte; RGB
    // buffer three bytes a cell plus the report-ID byte. Old contents are
    // discarded.
    void allocate();
    unsigned cellCount() const { return unsigned(qMax(0, size.width()) * qMax(0, size.height())); }

    QSize size{0, 0};
    unsigned pixelSize = 1;
    QByteArray gray;
    QByteArray rgb;
};
