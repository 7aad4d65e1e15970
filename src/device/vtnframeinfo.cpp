/*
 * Turns the controller's answer to "finfo" into frame geometry and bytes per cell, or into a
 * refusal whose error says why. An answer starting with "error" falls back to the product's sensor
 * size at one byte a cell.
 */
#include "vtnframeinfo.h"

#include <QStringList>
#include <QVector>

namespace {

VTNFrameInfo refused(const QString& why)
{
    VTNFrameInfo info;
    info.error = why;
    return info;
}

} // namespace

VTNFrameInfo VTNFrameInfo::parse(const QString& answer, const QSize& productSize, Syntax syntax)
{
    // Leading spaces and case are ignored. The fallback needs a positive product size and is
    // marked by `fallback`.
    if (answer.trimmed().toLower().startsWith(QLatin1String("error"))) {
        if (productSize.width() <= 0 || productSize.height() <= 0)
            return refused(QStringLiteral("the controller has no frame information and its product no sensor size"));
        VTNFrameInfo info;
        info.size = productSize;
        info.normalBytesPerCell = 1;
        info.rawBytesPerCell = 1;
        info.fallback = true;
        return info;
    }

    // Strict splits on single spaces, so doubled or trailing spaces leave empty fields that fail
    // the count or the number check; otherwise runs of whitespace are collapsed first.
    const QStringList fields = syntax == Strict ? answer.split(QLatin1Char(' '))
                                                : answer.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != 4)
        return refused(QStringLiteral("\"finfo\" answered \"%1\", not four numbers").arg(answer));
    QVector<int> numbers;
    for (const QString& field : fields) {
        bool ok = false;
        // Bounded before any arithmetic: a number that does not fit an int
        // is no number here.
        const int n = field.toInt(&ok);
        if (!ok)
            return refused(QStringLiteral("\"finfo\" answered \"%1\", not four numbers").arg(answer));
        numbers.append(n);
    }
    VTNFrameInfo info;
    info.size = QSize(numbers[0], numbers[1]);
    info.normalBytesPerCell = numbers[2];
    // A raw width of 0 means the same as normal: "40 30 2 0" gives 40 x 30 cells, 2 bytes normal
    // and raw.
    info.rawBytesPerCell = numbers[3] == 0 ? numbers[2] : numbers[3];

    // Sides must lie in 1 to kMaxSide. Then, against a 40 x 30 product, 80 x 60 passes and 81 x 30
    // is refused; with no product size, only the first check applies.
    if (info.size.width() < 1 || info.size.height() < 1 || info.size.width() > kMaxSide
        || info.size.height() > kMaxSide)
        return refused(QStringLiteral("\"finfo\" gives %1 x %2 cells").arg(numbers[0]).arg(numbers[1]));
    // A controller may report a line more than its product's sensor (a
    // reference line), never a sensor twice the size.
    if (productSize.isValid() && !productSize.isEmpty()
        && (info.size.width() > 2 * productSize.width() || info.size.height() > 2 * productSize.height()))
        return refused(QStringLiteral("\"finfo\" gives %1 x %2 cells for a sensor of %3 x %4")
                           .arg(numbers[0])
                           .arg(numbers[1])
                           .arg(productSize.width())
                           .arg(productSize.height()));
    for (int bytes : {info.normalBytesPerCell, info.rawBytesPerCell}) {
        if (bytes < 1 || bytes > kMaxBytesPerCell)
            return refused(QStringLiteral("\"finfo\" gives %1 bytes per cell").arg(bytes));
    }
    return info;
}
