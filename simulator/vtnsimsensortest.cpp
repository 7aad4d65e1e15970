/*
 * Simulates a controller's own sensor self-tests: a foil-health command that starts, stops,
 * reports status and returns a good-cell bitmap in blocks, plus a capmode setting. Both command
 * handlers share one State through a shared pointer, so a start seen by one call shapes later
 * status polls. parseBrokenLines turns text such as "r3,c5" into line lists. installOnBus checks
 * those lists against every controller's sensor before installing anything.
 */
#include "vtnsimsensortest.h"

#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"

#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace {

// Test state for one controller: status "0" means never run, "2" running and "1" done; pollsLeft
// counts the status polls still answered as running.
struct State
{
    VTNSimSensorConfig config;
    QByteArray status = "0";
    int pollsLeft = 0;
    QByteArray capmode = "1";

    bool good(int x, int y) const
    {
        return !config.brokenRows.contains(y) && !config.brokenColumns.contains(x);
    }

    // Block NN holds cells NN*480 to NN*480+479, with bit b of byte i being cell (NN*60+i)*8+b
    // counted row-major. With 10 columns, block 0, byte 1, bit 2 is cell 10, which is column 0,
    // row 1. Cells past the sensor and bytes 60 to 63 stay 0.
    QByteArray block(int index) const
    {
        QByteArray answer(64, '\0');
        const int w = config.cells.width();
        const int count = w * config.cells.height();
        for (int i = 0; i < 60; ++i) {
            quint8 byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int k = (index * 60 + i) * 8 + bit;
                if (k < count && good(k % w, k / w))
                    byte |= quint8(1u << bit);
            }
            answer[i] = char(byte);
        }
        return answer;
    }
};

} // namespace

void VTNSimSensorTest::install(VTNSimController& controller, const VTNSimSensorConfig& config)
{
    auto state = std::make_shared<State>();
    state->config = config;
    // Without foil health no "foilh" handler is set at all; capmode is installed either way.
    if (config.foilHealth) {
        controller.setCommandHandler("foilh", [state](const QByteArray& value) -> QByteArray {
            const QByteArray v = value.trimmed();
            if (v.isEmpty())
                return "1";
            if (v == "start") {
                state->status = "2";
                state->pollsLeft = state->config.runningPolls;
                return "1";
            }
            // Stop resets only a running test; a finished result stays "1".
            if (v == "stop") {
                if (state->status == "2")
                    state->status = "0";
                return "1";
            }
            // With runningPolls 2, polls one and two see pollsLeft 2 and 1 and answer "2"; poll
            // three sees 0 and turns the status to "1".
            if (v == "status") {
                if (state->status == "2" && state->pollsLeft-- <= 0)
                    state->status = "1";
                return state->status;
            }
            if (v.size() == 4 && v.startsWith("bg"))
                return state->block(v.mid(2).toInt());
            return "error: foilh argument";
        });
    }
    controller.setCommandHandler("capmode", [state](const QByteArray& value) -> QByteArray {
        const QByteArray v = value.trimmed();
        // An empty value only reads; any value that parses as an int replaces the stored text
        // exactly as given.
        if (!v.isEmpty()) {
            bool ok = false;
            v.toInt(&ok);
            if (!ok)
                return "error: capmode value";
            state->capmode = v;
        }
        return state->capmode;
    });
}

VTNSimSensorTest::BrokenLines VTNSimSensorTest::parseBrokenLines(const QString& text)
{
    BrokenLines result;
    // Accepts only a lowercase r or c followed by one to three digits; each entry is trimmed
    // first, and the split skips empty entries between commas.
    static const QRegularExpression entry(QStringLiteral("^([rc])(\\d{1,3})$"));
    const QStringList entries = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (entries.isEmpty()) {
        result.error = QStringLiteral("needs rows rN and columns cN, e.g. r3,c5");
        return result;
    }
    for (const QString& line : entries) {
        const QRegularExpressionMatch match = entry.match(line.trimmed());
        if (!match.hasMatch()) {
            result.error = QStringLiteral("needs rows rN and columns cN, not \"%1\"").arg(line);
            return result;
        }
        QList<int>& lines = match.captured(1) == QLatin1String("r") ? result.rows : result.columns;
        const int index = match.captured(2).toInt();
        // A repeated line is kept once: "r3,r3,c5" gives row 3 and column 5.
        if (!lines.contains(index))
            lines << index;
    }
    return result;
}

QString VTNSimSensorTest::installOnBus(VTNSimBus& bus, const BrokenLines& broken)
{
    // A line beyond a controller's sensor would break nothing there, which
    // is not what was asked for.
    for (const auto& controller : bus.controllers()) {
        const VTNProductInfo* product = VTNProducts::find(controller->productId());
        if (!product)
            continue;
        const QSize cells = product->frameSize;
        for (int row : broken.rows) {
            if (row >= cells.height())
                return QStringLiteral("row %1 lies outside the sensor of %2 (rows 0 to %3)")
                    .arg(row)
                    .arg(controller->serialNumber())
                    .arg(cells.height() - 1);
        }
        for (int column : broken.columns) {
            if (column >= cells.width())
                return QStringLiteral("column %1 lies outside the sensor of %2 (columns 0 to %3)")
                    .arg(column)
                    .arg(controller->serialNumber())
                    .arg(cells.width() - 1);
        }
    }
    // Installation starts only after every controller has passed, so an error leaves the bus as it
    // was; controllers of an unknown product are skipped in both passes.
    for (const auto& controller : bus.controllers()) {
        if (const VTNProductInfo* product = VTNProducts::find(controller->productId())) {
            VTNSimSensorConfig sensor;
            sensor.cells = product->frameSize;
            sensor.brokenRows = broken.rows;
            sensor.brokenColumns = broken.columns;
            install(*controller, sensor);
        }
    }
    // The dead lines also replace the bus-wide dead rows and columns of the frames.
    VTNSimFrameConfig frames = bus.frameConfig();
    frames.deadRows = broken.rows;
    frames.deadColumns = broken.columns;
    bus.setFrameConfig(frames);
    return QString();
}
