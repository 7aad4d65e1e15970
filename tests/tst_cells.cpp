// The cell-enable mask and the column factors against simulated
// controllers: the binary "fec" transfer and its request count, masks and
// factors from one controller to another, the derived row and column flags,
// the setters and their clamping, the guards against another sensor size,
// the file blocks read from untrusted storage, and the simulator's side of
// both commands.

#include "featuresim.h"
#include "vtnframecolsfactor.h"
#include "vtnframecolsfactor_p.h"
#include "vtnframeenablecells.h"
#include "vtnframeenablecells_p.h"
#include "vtntouchparam_p.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// A mask with a recognisable pattern: every seventh cell, row 3 and column 5 off.
QByteArray patternMask(const QSize& size)
{
    // The mask is row-major, one byte per cell at index column + row * width, and starts with
    // every cell on ('\1'); the pattern needs at least six columns and four rows.
    QByteArray mask(size.width() * size.height(), '\1');
    // Every seventh index from 0 is switched off, so cell 0 is always off and rows 4 and 6 keep
    // some cells on.
    for (int i = 0; i < mask.size(); i += 7)
        mask[i] = '\0';
    for (int c = 0; c < size.width(); ++c)
        mask[c + 3 * size.width()] = '\0';
    for (int r = 0; r < size.height(); ++r)
        mask[5 + r * size.width()] = '\0';
    return mask;
}

// Builds a list of count copies of one flag, as the row and column setters and getters take it.
QList<bool> flags(int count, bool value)
{
    return QVector<bool>(count, value).toList();
}

} // namespace

class TestCells : public QObject
{
    Q_OBJECT

private slots:
    void requestCount_data();
    void requestCount();
    void transferRequests_data();
    void transferRequests();
    void maskRoundTrip_data();
    void maskRoundTrip();
    void binaryAndTextAgree();
    void columnZeroOnly();
    void setEnableCols();
    void setEnableRows();
    void settersRefuseWrongSizes();
    void frameSizeChangeRefusesWrite();
    void clearEnablesTheWholeSensor_data();
    void clearEnablesTheWholeSensor();
    void refusedOrLostReads_data();
    void refusedOrLostReads();
    void nonHidDevice();

    void factorClamping_data();
    void factorClamping();
    void factorsRoundTrip_data();
    void factorsRoundTrip();
    void factorsClear();
    void factorsTraffic();

    void checkedBlocks_data();
    void checkedBlocks();

    void simulatedFactorCommands_data();
    void simulatedFactorCommands();
    void simulatedMaskRequestOutOfRange();
};

// --- cell mask ------------------------------------------------------------------------

void TestCells::requestCount_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("requests");
    // The counts fit cells / 480 rounded down, plus one: 16128 / 480 = 33.6, which gives 33 + 1 =
    // 34.
    QTest::newRow("168 x 96") << 168 * 96 << 34;
    QTest::newRow("56 x 32") << 56 * 32 << 4;
    QTest::newRow("236 x 134") << 236 * 134 << 66;
    // Exactly 480 cells still needs a second request, 480 / 480 + 1 = 2.
    QTest::newRow("one request's worth: one more") << 480 << 2;
    // Even an empty sensor costs one request.
    QTest::newRow("nothing") << 0 << 1;
}

void TestCells::requestCount()
{
    QFETCH(int, cells);
    QFETCH(int, requests);
    QCOMPARE(VTNFrameEnableCells::requestCount(cells), requests);
}

void TestCells::transferRequests_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("requests");
    // The integers are the simulated product numbers passed to FeatureSim; each request count
    // follows the rule above, e.g. 84 x 48 = 4032 cells, 4032 / 480 = 8.4, so 9.
    QTest::newRow("ORVA KESTO 168 x 96") << 2 << 34;
    QTest::newRow("ORVA LUMO 84 x 48") << 4 << 9;
    QTest::newRow("PALVO 70 236 x 134") << 10 << 66;
    QTest::newRow("Palvo 55 174 x 98") << 32 << 36;
}

void TestCells::transferRequests()
{
    QFETCH(int, product);
    QFETCH(int, requests);

    FeatureSim sim(product);
    VTNFrameEnableCells cells(sim.device.get());
    // Constructing the object reads the mask, so the read requests are already logged here.
    QList<VTNSimCommand> sent = sim.commands("fec");
    QCOMPARE(sent.size(), requests);
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(sent.at(i).payload.left(4), QByteArray("bg") + QByteArray::number(i).rightJustified(2, '0'));
    // The constructor sends nothing but the mask requests, no other command.
    QCOMPARE(sim.controller->commandLog().size(), requests); // nothing but the mask requests

    sim.controller->clearCommandLog();
    QVERIFY(cells.writeDataToDevice(sim.device.get()));
    sent = sim.commands("fec");
    QCOMPARE(sent.size(), requests);
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(sent.at(i).payload.left(4), QByteArray("bs") + QByteArray::number(i).rightJustified(2, '0'));
    // Writes do not wait for the answer.
    QCOMPARE(sim.controller->getFeatureCount(), 0);
}

void TestCells::maskRoundTrip_data()
{
    QTest::addColumn<int>("product");
    QTest::newRow("ORVA KESTO") << 2;
    QTest::newRow("ORVA TWINTAP") << 12;
    QTest::newRow("PALVO 70") << 10;
}

void TestCells::maskRoundTrip()
{
    QFETCH(int, product);

    FeatureSim source(product, QString(), 1);
    FeatureSim target(product, QString(), 2);
    // The mask size is taken from the device's own frame size so the pattern matches the sensor.
    const QSize size = source.device->d_func()->frameSize;
    const QByteArray mask = patternMask(size);
    source.controller->setCellMask(mask);
    QCOMPARE(source.controller->cellMask(), mask);

    VTNFrameEnableCells cells(source.device.get());
    QCOMPARE(cells.frameSize(), size);
    QCOMPARE(cells.bufferCells(), mask);
    // Fully-off row 3 and column 5 read false, while row 4 and column 6, which have only their
    // every-seventh cells off, stay true.
    QVERIFY(!cells.constEnableRows().at(3));
    QVERIFY(!cells.constEnableCols().at(5));
    QVERIFY(cells.constEnableRows().at(4));
    QVERIFY(cells.constEnableCols().at(6));

    // The target starts with every cell on, so any change after the write comes from it.
    QCOMPARE(target.controller->cellMask(), QByteArray(mask.size(), '\1'));
    QVERIFY(cells.writeDataToDevice(target.device.get()));
    QCOMPARE(target.controller->cellMask(), mask);

    // And back to all cells on.
    cells.clearDataOnDevice(target.device.get());
    QCOMPARE(target.controller->cellMask(), QByteArray(mask.size(), '\1'));
    QCOMPARE(cells.bufferCells(), mask); // the object keeps its mask
}

void TestCells::binaryAndTextAgree()
{
    FeatureSim sim(2);
    // Text commands first: a row, a column and a cell off.
    QCOMPARE(sim.ask("fec", "r2 0"), QStringLiteral("0"));
    QCOMPARE(sim.ask("fec", "c7 0"), QStringLiteral("0"));
    QCOMPARE(sim.ask("fec", "r9 c9 0"), QStringLiteral("0"));

    VTNFrameEnableCells cells(sim.device.get());
    const QByteArray mask = cells.bufferCells();
    const int w = 168;
    QCOMPARE(mask.at(0 + 2 * w), '\0');
    // Column 7 is checked in an unrelated row, 50, to show the whole column went off.
    QCOMPARE(mask.at(7 + 50 * w), '\0');
    QCOMPARE(mask.at(9 + 9 * w), '\0');
    // The neighbour of the switched-off cell at row 9 stays on.
    QCOMPARE(mask.at(8 + 9 * w), '\1');
    // Row 2 is 168 cells, column 7 is 96, the cell where they cross is counted once, and the
    // single cell adds one: 168 + 96 - 1 + 1 = 264.
    QCOMPARE(mask.count('\0'), w + 96 - 1 + 1);

    // A binary write is seen by the text queries.
    QByteArray next(mask.size(), '\1');
    for (int c = 0; c < w; ++c)
        next[c + 40 * w] = '\0';
    next[11 + 12 * w] = '\0';
    QVERIFY(cells.setCellsArea(next));
    QVERIFY(cells.writeDataToDevice(sim.device.get()));
    QCOMPARE(sim.ask("fec", "r40"), QStringLiteral("0"));
    // Row 2 and column 7 read back on after the write, which shows the binary write overwrote the
    // whole mask and did not merge with it.
    QCOMPARE(sim.ask("fec", "r2"), QStringLiteral("1"));
    QCOMPARE(sim.ask("fec", "c7"), QStringLiteral("1"));
    // Giving both a row and a column queries one cell, here the one switched off at row 12, column
    // 11.
    QCOMPARE(sim.ask("fec", "r12 c11"), QStringLiteral("0"));
    QCOMPARE(sim.controller->cellMask(), next);
}

void TestCells::columnZeroOnly()
{
    FeatureSim sim(2);
    const QSize size(168, 96);
    // Every cell starts off and only column 0 is switched on, one cell per row.
    QByteArray mask(size.width() * size.height(), '\0');
    for (int r = 0; r < size.height(); ++r)
        mask[r * size.width()] = '\1';
    sim.controller->setCellMask(mask);

    VTNFrameEnableCells cells(sim.device.get());
    QCOMPARE(cells.bufferCells(), mask);
    // Although each row still has one cell on, every row flag reads false, so a row flag is not
    // simply whether any of its cells is on.
    QCOMPARE(cells.constEnableRows(), flags(size.height(), false));
    QList<bool> columns = flags(size.width(), false);
    columns[0] = true;
    QCOMPARE(cells.constEnableCols(), columns);
}

void TestCells::setEnableCols()
{
    // Product 12 has a 56 x 32 sensor.
    FeatureSim sim(12); // 56 x 32
    const int w = 56;
    const int h = 32;
    VTNFrameEnableCells cells(sim.device.get());
    QCOMPARE(cells.bufferCells(), QByteArray(w * h, '\1'));

    // Row 4 is off beforehand: it stays off whatever the columns say.
    QList<bool> rows = flags(h, true);
    rows[4] = false;
    QVERIFY(cells.setEnableRows(rows));
    QList<bool> columns = flags(w, true);
    columns[10] = false;
    columns[0] = false;
    QVERIFY(cells.setEnableCols(columns));
    QCOMPARE(cells.constEnableCols(), columns);
    const QByteArray mask = cells.bufferCells();
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // A cell is on only when neither its row nor its column is off.
            const bool on = r != 4 && c != 10 && c != 0;
            QCOMPARE(mask.at(c + r * w) != 0, on);
        }
    }
    QVERIFY(cells.writeDataToDevice(sim.device.get()));
    QCOMPARE(sim.controller->cellMask(), mask);
    // Column 10 and row 4 answer 0 over the text command too, so the binary write matches what the
    // controller reports.
    QCOMPARE(sim.ask("fec", "c10"), QStringLiteral("0"));
    QCOMPARE(sim.ask("fec", "r4"), QStringLiteral("0"));
}

void TestCells::setEnableRows()
{
    FeatureSim sim(12);
    const int w = 56;
    const int h = 32;
    VTNFrameEnableCells cells(sim.device.get());
    QList<bool> columns = flags(w, true);
    // Column 3 is switched off first, before any rows change.
    columns[3] = false;
    QVERIFY(cells.setEnableCols(columns));

    QList<bool> rows = flags(h, true);
    rows[0] = false;
    rows[31] = false;
    QVERIFY(cells.setEnableRows(rows));
    QCOMPARE(cells.constEnableRows(), rows);
    QByteArray mask = cells.bufferCells();
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c)
            QCOMPARE(mask.at(c + r * w) != 0, r != 0 && r != 31 && c != 3);
    }

    // Switched on again, the rows take the column flags back.
    QVERIFY(cells.setEnableRows(flags(h, true)));
    mask = cells.bufferCells();
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c)
            QCOMPARE(mask.at(c + r * w) != 0, c != 3);
    }
}

void TestCells::settersRefuseWrongSizes()
{
    // A default-constructed object has no frame size, so it refuses any buffer, even an empty flag
    // list.
    VTNFrameEnableCells empty;
    QVERIFY(!empty.setCellsArea(QByteArray(10, '\1')));
    QVERIFY(!empty.setEnableCols(flags(0, true)));
    QVERIFY(!empty.setEnableRows(flags(0, true)));

    FeatureSim sim(12);
    VTNFrameEnableCells cells(sim.device.get());
    const QByteArray before = cells.bufferCells();
    // Against 56 x 32, one byte short, 55 columns and 33 rows are each refused, and the buffer is
    // left as it was.
    QVERIFY(!cells.setCellsArea(QByteArray(56 * 32 - 1, '\0')));
    QVERIFY(!cells.setEnableCols(flags(55, false)));
    QVERIFY(!cells.setEnableRows(flags(33, false)));
    QCOMPARE(cells.bufferCells(), before);
}

void TestCells::frameSizeChangeRefusesWrite()
{
    FeatureSim kesto(2);
    FeatureSim lumo(4);
    VTNFrameEnableCells cells(kesto.device.get());
    QCOMPARE(cells.frameSize(), QSize(168, 96));
    // A mask read from 168 x 96 is refused by an 84 x 48 controller before any fec command is
    // sent, and its mask stays all on.
    QVERIFY(!cells.writeDataToDevice(lumo.device.get()));
    QVERIFY(lumo.commands("fec").isEmpty());
    QCOMPARE(lumo.controller->cellMask(), QByteArray(84 * 48, '\1'));

    // Nor do factors read from another sensor width reach the controller.
    VTNFrameColsFactor factors;
    QVERIFY(factors.readDataFromDevice(kesto.device.get()));
    lumo.controller->clearCommandLog();
    // Factors read from 168 columns are refused by the 84-column controller without a single
    // fcolsf command.
    QVERIFY(!factors.writeDataToDevice(lumo.device.get()));
    QVERIFY(lumo.commands("fcolsf").isEmpty());
}

void TestCells::clearEnablesTheWholeSensor_data()
{
    QTest::addColumn<int>("product");
    // Zero means a default-constructed object that never read a mask.
    QTest::addColumn<int>("readFrom"); // product whose mask the object read; 0: none

    QTest::newRow("never read, ORVA KESTO") << 2 << 0;
    QTest::newRow("never read, Palvo 55") << 32 << 0;
    QTest::newRow("read from a larger sensor") << 4 << 2;
    QTest::newRow("read from a smaller sensor") << 2 << 4;
}

void TestCells::clearEnablesTheWholeSensor()
{
    QFETCH(int, product);
    QFETCH(int, readFrom);

    FeatureSim sim(product, QString(), 1);
    const QSize size = sim.hid()->frameSize;
    // The pattern is put on the controller first so that clearing has something to undo.
    sim.controller->setCellMask(patternMask(size));
    std::unique_ptr<FeatureSim> other;
    std::unique_ptr<VTNFrameEnableCells> cells;
    if (readFrom) {
        other = std::make_unique<FeatureSim>(readFrom, QString(), 2);
        cells = std::make_unique<VTNFrameEnableCells>(other->device.get());
        // The object holds a mask of another size, so clearing must not depend on its buffer.
        QVERIFY(cells->frameSize() != size);
    } else {
        cells = std::make_unique<VTNFrameEnableCells>();
        QVERIFY(cells->bufferCells().isEmpty());
    }
    const QByteArray held = cells->bufferCells();
    sim.controller->clearCommandLog();
    cells->clearDataOnDevice(sim.device.get());
    QCOMPARE(sim.controller->cellMask(), QByteArray(size.width() * size.height(), '\1'));
    // The request count follows the target's cell count, not the object's: for 84 x 48, 4032 cells
    // give 9 requests even when 168 x 96 is held.
    QCOMPARE(sim.commands("fec").size(), VTNFrameEnableCells::requestCount(size.width() * size.height()));
    // The object's buffer, empty or from the other sensor, is unchanged by the clear.
    QCOMPARE(cells->bufferCells(), held);
}

void TestCells::refusedOrLostReads_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("controller without the binary command") << QByteArray("unknown");
    QTest::newRow("answers that never come") << QByteArray("silent");
    QTest::newRow("failing transfers") << QByteArray("transfers");
}

void TestCells::refusedOrLostReads()
{
    QFETCH(QByteArray, fault);

    FeatureSim sim(12);
    // Three faults: the controller answers fec with its unknown-command text, it does not answer,
    // or its transfers fail (1000 failures, more than the test uses).
    if (fault == "unknown")
        sim.controller->setAnswerOverride("fec", "fec: " + VTNSimController::kUnknownCommand);
    else if (fault == "silent")
        sim.controller->setSilent("fec", VTNSimController::Silence::FailingGet);
    else
        sim.controller->failNextTransfers(1000);
    sim.controller->clearCommandLog();
    VTNFrameEnableCells cells;
    // Every fault makes the mask read fail.
    QVERIFY(!cells.readDataFromDevice(sim.device.get()));
    // A controller that does not answer is asked for no further block.
    if (fault != "unknown")
        QVERIFY(sim.commands("fec").size() <= 1);

    // In the failing-transfers case the remaining failures also hit the fcolsf read.
    if (fault == "unknown")
        sim.controller->setAnswerOverride("fcolsf", "fcolsf: " + VTNSimController::kUnknownCommand);
    else if (fault == "silent")
        sim.controller->setSilent("fcolsf", VTNSimController::Silence::FailingGet);
    VTNFrameColsFactor factors;
    // A controller that refuses reads as factors of 0 (as every refused
    // value does); one that does not answer is a failed read.
    QCOMPARE(factors.readDataFromDevice(sim.device.get()), fault == "unknown");
}

void TestCells::nonHidDevice()
{
    VTNFrameEnableCells cells;
    // Without a device each read, write and feature check returns false.
    QVERIFY(!cells.readDataFromDevice(nullptr));
    QVERIFY(!cells.writeDataToDevice(nullptr));
    QVERIFY(!cells.deviceHasFeature(nullptr));
    VTNFrameColsFactor factors;
    QVERIFY(!factors.readDataFromDevice(nullptr));
    QVERIFY(!factors.writeDataToDevice(nullptr));
    QVERIFY(!factors.deviceHasFeature(nullptr));
}

// --- column factors ----------------------------------------------------------------------

void TestCells::factorClamping_data()
{
    QTest::addColumn<bool>("percent"); // setColsFactorPCent instead of setColsFactor
    QTest::addColumn<double>("input");
    QTest::addColumn<int>("stored");

    // Real factors are stored as whole percent from 0 to 199: 2.5 and 2.0 clamp to 199, and -1
    // clamps to 0.
    QTest::newRow("2.5") << false << 2.5 << 199;
    QTest::newRow("-1") << false << -1.0 << 0;
    QTest::newRow("2.0") << false << 2.0 << 199;
    QTest::newRow("1.99") << false << 1.99 << 199;
    // 0.555 times 100 is about 55.5, and the fraction is dropped, giving 55.
    QTest::newRow("0.555 truncated") << false << 0.555 << 55;
    QTest::newRow("1.0") << false << 1.0 << 100;
    // Percent input clamps the same way: 200 and 255 become 199.
    QTest::newRow("percent 200") << true << 200.0 << 199;
    QTest::newRow("percent 255") << true << 255.0 << 199;
    QTest::newRow("percent 150") << true << 150.0 << 150;
    QTest::newRow("percent 0") << true << 0.0 << 0;
}

void TestCells::factorClamping()
{
    QFETCH(bool, percent);
    QFETCH(double, input);
    QFETCH(int, stored);

    FeatureSim sim(12);
    VTNFrameColsFactor factors;
    // The read supplies the column count of 56; without it the setters have no size to match.
    QVERIFY(factors.readDataFromDevice(sim.device.get()));
    QCOMPARE(factors.columnCount(), 56);
    if (percent) {
        QByteArray values(56, char(100));
        // Percent values are bytes, so input up to 255 fits once cast through quint8.
        values[7] = char(quint8(input));
        QVERIFY(factors.setColsFactorPCent(values));
    } else {
        QList<qreal> values;
        for (int i = 0; i < 56; ++i)
            values << 1.0;
        values[7] = input;
        QVERIFY(factors.setColsFactor(values));
    }
    QCOMPARE(int(quint8(factors.colsFactorPCent().at(7))), stored);
    // The real view is the stored percent divided by 100, so an input of 2.5 reads back as 1.99.
    QCOMPARE(factors.colsFactor().at(7), stored / 100.0);
    QCOMPARE(int(quint8(factors.colsFactorPCent().at(6))), 100);

    // The wrong number of columns changes nothing.
    QVERIFY(!factors.setColsFactor(QList<qreal>{1.5}));
    QVERIFY(!factors.setColsFactorPCent(QByteArray(57, char(10))));
    QCOMPARE(int(quint8(factors.colsFactorPCent().at(7))), stored);
}

void TestCells::factorsRoundTrip_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("columns");
    QTest::newRow("ORVA KESTO") << 2 << 168;
    QTest::newRow("PALVO 70, wider than 168 columns") << 10 << 236;
}

void TestCells::factorsRoundTrip()
{
    QFETCH(int, product);
    QFETCH(int, columns);

    FeatureSim source(product, QString(), 1);
    FeatureSim target(product, QString(), 2);
    // Every third column gets 50 + c % 150, which stays within 50 to 199 for columns up to 235;
    // the answer echoes the value set.
    for (int c = 0; c < columns; c += 3)
        QCOMPARE(source.ask("fcolsf", QStringLiteral("c%1 %2").arg(c).arg(50 + c % 150)),
                 QString::number(50 + c % 150));
    // Value "1" switches the factors on.
    QCOMPARE(source.ask("fcolsf", QStringLiteral("1")), QStringLiteral("1"));

    VTNFrameColsFactor factors;
    QVERIFY(factors.deviceHasFeature(source.device.get()));
    QVERIFY(factors.readDataFromDevice(source.device.get()));
    QCOMPARE(factors.columnCount(), columns);
    QVERIFY(factors.colsFactorEnable());
    // For both rows the last column (167 or 235) is not a multiple of three, so the default 100 is
    // expected.
    QCOMPARE(int(quint8(factors.colsFactorPCent().at(columns - 1))), (columns - 1) % 3 == 0 ? 50 + (columns - 1) % 150 : 100);

    QVERIFY(factors.writeDataToDevice(target.device.get()));
    // Each column's text answer on the target must match the source's.
    for (int c = 0; c < columns; ++c)
        QCOMPARE(target.ask("fcolsf", QStringLiteral("c%1").arg(c)), source.ask("fcolsf", QStringLiteral("c%1").arg(c)));
    QCOMPARE(target.ask("fcolsf"), QStringLiteral("1"));

    // The file block carries all of them.
    VTNFrameColsFactorPrivate block;
    QVERIFY(block.pullFromDevice(target.device->d_func()));
    QCOMPARE(block.dataSize(), std::size_t(columns + 2));
    QByteArray bytes(int(block.dataSize()), '\0');
    block.copyTo(reinterpret_cast<std::uint8_t*>(bytes.data()));
    QCOMPARE(int(quint8(bytes.at(0))), columns);
    QCOMPARE(bytes.at(1), '\1');
    QCOMPARE(bytes.mid(2), factors.colsFactorPCent());
}

void TestCells::factorsClear()
{
    FeatureSim sim(12);
    sim.ask("fcolsf", QStringLiteral("c4 120"));
    sim.ask("fcolsf", QStringLiteral("1"));
    VTNFrameColsFactor factors;
    QVERIFY(factors.readDataFromDevice(sim.device.get()));
    sim.controller->clearCommandLog();
    // Clearing sends exactly two commands: "r" to reset the factors, then "0" to switch them off.
    factors.clearDataOnDevice(sim.device.get());
    QStringList sent;
    for (const VTNSimCommand& c : sim.controller->commandLog())
        sent << QString::fromLatin1(c.name + ' ' + c.value);
    QCOMPARE(sent, (QStringList{"fcolsf r", "fcolsf 0"}));
    // The reset puts column 4 back to the default 100 and switches the factors off.
    QCOMPARE(sim.ask("fcolsf", QStringLiteral("c4")), QStringLiteral("100"));
    QCOMPARE(sim.ask("fcolsf"), QStringLiteral("0"));
    // The object keeps its 120 after the clear.
    QCOMPARE(int(quint8(factors.colsFactorPCent().at(4))), 120); // the object keeps its values
}

void TestCells::factorsTraffic()
{
    FeatureSim sim(12);
    VTNFrameColsFactor factors;
    QVERIFY(factors.readDataFromDevice(sim.device.get()));
    QList<VTNSimCommand> sent = sim.commands("fcolsf");
    // A read is one switch query plus one query per column: 1 + 56 = 57.
    QCOMPARE(sent.size(), 57);
    QCOMPARE(sent.first().value, QByteArray());
    // Index 0 is the switch query with an empty value, so index 3 is column c2.
    QCOMPARE(sent.at(3).value, QByteArray("c2"));

    sim.controller->clearCommandLog();
    factors.setColsFactorEnable(true);
    QVERIFY(factors.writeDataToDevice(sim.device.get()));
    sent = sim.commands("fcolsf");
    // A write sends 56 column values and then the switch, again 57 commands.
    QCOMPARE(sent.size(), 57);
    QCOMPARE(sent.at(2).value, QByteArray("c2 100"));
    // The switch is sent last, after every column value.
    QCOMPARE(sent.last().value, QByteArray("1"));
}

// --- file blocks ------------------------------------------------------------------------

void TestCells::checkedBlocks_data()
{
    QTest::addColumn<QByteArray>("block"); // cells, factors or touch
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");

    // A cell block is a width byte, a height byte, then width * height mask bytes: 2 + 100 = 102
    // for 10 x 10.
    const QByteArray cells10x10 = QByteArray("\x0a\x0a", 2) + QByteArray(100, '\1');
    QTest::newRow("cells: whole") << QByteArray("cells") << cells10x10 << true;
    QTest::newRow("cells: one byte short") << QByteArray("cells") << cells10x10.left(101) << false;
    QTest::newRow("cells: half") << QByteArray("cells") << cells10x10.left(52) << false;
    QTest::newRow("cells: size bytes only") << QByteArray("cells") << cells10x10.left(2) << false;
    QTest::newRow("cells: one byte") << QByteArray("cells") << cells10x10.left(1) << false;
    QTest::newRow("cells: nothing") << QByteArray("cells") << QByteArray() << false;
    // A claimed 255 x 255 needs 65025 mask bytes, but only 1000 follow.
    QTest::newRow("cells: 255 x 255 claimed") << QByteArray("cells") << QByteArray("\xff\xff", 2) + QByteArray(1000, '\1')
                                              << false;

    // Per the row names, 236 factors follow the count and enable bytes, 238 bytes in all; every
    // shorter length is refused.
    const QByteArray factors236 = QByteArray("\xec\x01", 2) + QByteArray(236, char(100));
    QTest::newRow("factors: 236 whole") << QByteArray("factors") << factors236 << true;
    QTest::newRow("factors: one short") << QByteArray("factors") << factors236.left(237) << false;
    QTest::newRow("factors: 100 of 236") << QByteArray("factors") << factors236.left(102) << false;
    QTest::newRow("factors: one byte") << QByteArray("factors") << factors236.left(1) << false;

    // A touch block must be 80 bytes; 79 is refused.
    QTest::newRow("touch: 80") << QByteArray("touch") << QByteArray(80, '\0') << true;
    QTest::newRow("touch: 79") << QByteArray("touch") << QByteArray(79, '\0') << false;
}

void TestCells::checkedBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);

    // A copy of exactly the given length, so that reading past it is caught
    // by the sanitisers.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::size_t(qMax(1, bytes.size()))]);
    std::memcpy(buffer.get(), bytes.constData(), std::size_t(bytes.size()));
    // Empty input is passed as a null pointer with length 0.
    const std::uint8_t* data = bytes.isEmpty() ? nullptr : buffer.get();

    if (block == "cells") {
        VTNFrameEnableCellsPrivate cells;
        // The fields are preset to a 2 x 1 mask so that a rejected block can be seen to leave them
        // untouched.
        cells.size = QSize(2, 1);
        cells.mask = QByteArray("\1\0", 2);
        QCOMPARE(cells.copyFromChecked(data, std::size_t(bytes.size())), accepted);
        if (accepted) {
            QCOMPARE(cells.size, QSize(10, 10));
            QCOMPARE(cells.mask, bytes.mid(2));
            // An accepted block also rebuilds the derived row flags, one per row.
            QCOMPARE(cells.rows.size(), 10);
        } else {
            QCOMPARE(cells.size, QSize(2, 1)); // unchanged
            QCOMPARE(cells.mask, QByteArray("\1\0", 2));
        }
    } else if (block == "factors") {
        VTNFrameColsFactorPrivate factors;
        factors.factors = QByteArray(3, char(7));
        QCOMPARE(factors.copyFromChecked(data, std::size_t(bytes.size())), accepted);
        QCOMPARE(factors.factors, accepted ? bytes.mid(2) : QByteArray(3, char(7)));
        // The enable flag follows the accepted block's enable byte; a rejected block leaves it
        // false.
        QCOMPARE(factors.enable, accepted);
    } else {
        VTNTouchParamPrivate touch;
        touch.threshold = 33;
        QCOMPARE(touch.copyFromChecked(data, std::size_t(bytes.size())), accepted);
        // The accepted touch block is all zeros, so the threshold becomes 0; a rejected one keeps
        // 33.
        QCOMPARE(touch.threshold, accepted ? 0 : 33);
    }
}

// --- the simulator's side -----------------------------------------------------------------

void TestCells::simulatedFactorCommands_data()
{
    QTest::addColumn<QStringList>("values"); // sent in order
    QTest::addColumn<QStringList>("answers");

    QTest::newRow("switch off by default") << QStringList{""} << QStringList{"0"};
    QTest::newRow("switch on and off") << QStringList{"1", "", "0", ""} << QStringList{"1", "1", "0", "0"};
    QTest::newRow("factor defaults to 100") << QStringList{"c0", "c167"} << QStringList{"100", "100"};
    QTest::newRow("set a factor") << QStringList{"c3 120", "c3", "c4"} << QStringList{"120", "120", "100"};
    QTest::newRow("199 is the largest") << QStringList{"c3 199", "c3 200", "c3"}
                                        << QStringList{"199", "Error: value out of range", "199"};
    QTest::newRow("column beyond the sensor") << QStringList{"c168", "c168 50"}
                                              << QStringList{"Error: value out of range", "Error: value out of range"};
    // "r" answers "ok" and returns every column, including ones set to 0, to 100.
    QTest::newRow("reset") << QStringList{"c3 10", "c9 0", "r", "c3", "c9"} << QStringList{"10", "0", "ok", "100", "100"};
    QTest::newRow("garbage") << QStringList{"x", "c", "c3 a"}
                             << QStringList{"Error: invalid value", "Error: invalid value", "Error: invalid value"};
}

void TestCells::simulatedFactorCommands()
{
    QFETCH(QStringList, values);
    QFETCH(QStringList, answers);
    FeatureSim sim(2);
    QStringList got;
    for (const QString& value : values)
        got << sim.ask(QStringLiteral("fcolsf"), value);
    QCOMPARE(got, answers);
}

void TestCells::simulatedMaskRequestOutOfRange()
{
    // 1792 / 480 = 3.7, so 3 + 1 = 4 requests, numbered 0 to 3.
    FeatureSim sim(12); // 1792 cells: requests 0..3
    // The payload is 64 bytes, starting with "bg03", the last valid read request; the remaining
    // bytes are zero.
    std::uint8_t payload[64] = {'b', 'g', '0', '3'};
    std::uint8_t reply[64] = {};
    QVERIFY(sim.hid()->requestBlock(QStringLiteral("fec"), payload, reply));
    // A valid request's reply starts by echoing the four header bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), 4), QByteArray("bg03"));
    payload[3] = '4';
    // Request 4 is past the end: the transfer itself still succeeds, but the reply carries an
    // error text.
    QVERIFY(sim.hid()->requestBlock(QStringLiteral("fec"), payload, reply));
    QVERIFY(QByteArray(reinterpret_cast<const char*>(reply)).contains("error"));
    // Text requests stay text requests.
    QCOMPARE(sim.ask("fec", "r1 c1 0"), QStringLiteral("0"));
    QCOMPARE(sim.controller->cellMask().count('\0'), 1);
}

// These tests use no screen, so no GUI application is created.
QTEST_GUILESS_MAIN(TestCells)
#include "tst_cells.moc"
