#pragma once

#include "vtnsimtouchscene.h"

#include <QString>

// Touch scenes as text a user writes: one statement per line, "#" starts a
// comment, words are separated by blanks, keywords in any case. Times are
// whole milliseconds of scene time; a span "A-B" runs from A to B ms.
// Coordinates are device units or a share of the product's coordinate
// range ("25%"); angles are degrees, growing clockwise on the screen.
//
//   repeat MS
//   finger NAME X Y [down MS] [up MS] [pressure P]
//   marker NAME KIND SPEC SIDE X Y [rotation DEG] [spin DEG_PER_S]
//          [down MS] [up MS] [pressure P]
//   move NAME A-B X Y
//   circle NAME A-B CX CY TURNS
//   drop NAME FOOT A-B
//
// The reference (README.md, "Touch scenes") explains each statement.
class VTNSimSceneFile
{
public:
    static constexpr qint64 kMaxFileSize = 1024 * 1024;
    static constexpr qint64 kMaxTime = 24LL * 3600 * 1000; // a day of scene time
    static constexpr double kMaxCoordinate = 100000;

    struct Result
    {
        VTNSimTouchScene scene;
        QString error; // empty on success, else "line N: what is wrong"
        int line = 0;  // the offending line, 0 for the file as a whole

        bool isValid() const { return error.isEmpty(); }
    };

    static Result parse(const QString& text);
    // Reads and parses a file; a file that cannot be read is an error too.
    static Result load(const QString& path);
};
