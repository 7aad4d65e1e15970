// The sensor tests: the foil-health line screening from the controller's
// cell bitmap and the grid test's frame analysis as tables of cases, and
// both runs against a simulated controller with broken lines - the device
// lock, the settings the grid test changes and puts back, bounded polling,
// stops from anywhere, and tests that go away while running.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnmanualclock.h"
#include "vtnsensortest.h"
#include "vtnsensortestcontroller.h"
#include "vtnsimcontroller.h"
#include "vtnsimdevice.h"
#include "vtnsimframes.h"
#include "vtnsimhidbackend.h"
#include "vtnsimsensortest.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The answer a device request gets while another holder has the device locked.
const QString blocked = QStringLiteral("Error: device blocked");

// A cell map from text rows: '.' good, 'x' bad.
QByteArray cellMap(const QStringList& rows)
{
    // One byte per cell, row by row: 1 for '.' and 0 for anything else. For example, {"..", "x."}
    // gives 1, 1, 0, 1.
    QByteArray cells;
    for (const QString& row : rows) {
        for (QChar c : row)
            cells.append(c == QLatin1Char('.') ? '\1' : '\0');
    }
    return cells;
}

QList<int> bad(const std::vector<VTNSensorLineInfo>& lines)
{
    QList<int> list;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].isBad())
            list << int(i);
    }
    return list;
}

// A grid frame of w x h from a value per (x, y).
template <typename F>
QByteArray gridFrame(int w, int h, F value)
{
    // Row-major frame with cell (x, y) at x + y * w. Each value is narrowed to one char, so
    // callers keep values within 0 to 255.
    QByteArray frame(w * h, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            frame[x + y * w] = char(value(x, y));
    }
    return frame;
}

// Lively columns that alternate between rows, a low and a high line around
// a middle one.
int threeColumnPattern(int x, int y)
{
    // Columns 1 to 3 hold one value on every row and never change between rows. Columns 0, 4 and 6
    // alternate 60 and 100, and column 5 alternates the other way round. The analysis table
    // expects columns 1, 2 and 3 as bad.
    switch (x) {
    case 1:
        return 10;
    case 2:
        return 120;
    case 3:
        return 250;
    case 5:
        return y % 2 ? 60 : 100;
    default:
        return y % 2 ? 100 : 60;
    }
}

} // namespace

class TestSensorTest : public QObject
{
    Q_OBJECT

private:
    // Drives the device, the simulated controller, the sensor tests and the frame source. Their
    // timed steps run only when a test advances it.
    VTNManualClock clock;
    std::unique_ptr<VTNSimHidBackend> backend;
    std::shared_ptr<VTNSimController> controller;
    std::unique_ptr<VTNDeviceHID> device;

    void attach(const VTNSimSensorConfig& sensor, bool frames = false)
    {
        // The old device is released before the backend it was opened on is replaced.
        device.reset();
        backend = std::make_unique<VTNSimHidBackend>();
        // Each attach builds a fresh backend with one controller of product 12.
        controller = backend->addController(VTNSimControllerConfig::forProduct(12));
        QVERIFY(controller);
        // Raw frames of one byte per cell, on the test clock. Only the grid test and the
        // controller tests ask for them.
        if (frames) {
            VTNSimFrameConfig config;
            config.rawBytesPerCell = 1;
            VTNSimFrames::install(*controller, nullptr, &clock, config);
        }
        device = openSimulatedHid(*backend, &clock);
        QVERIFY(device);
        device->d_func()->valid = true;
        // Device work then happens on the calling thread, inside clock.advance or the event
        // processing the tests trigger.
        device->d_func()->reader.setThreaded(false);
        // The simulated sensor test gets the device's frame size as its cell grid. Broken rows and
        // columns then fall within the same grid the tests read back.
        VTNSimSensorConfig withSize = sensor;
        withSize.cells = device->frameSize();
        VTNSimSensorTest::install(*controller, withSize);
        // Commands sent while attaching are cleared, so count sees only what the test itself
        // causes.
        controller->clearCommandLog();
    }

    // Any answer other than the blocked text counts as free, an error answer included.
    bool deviceIsFree() const { return device->d_func()->request(QStringLiteral("dfps")) != blocked; }

    // Counts log entries whose name and value both match exactly. Each comparison adds 0 or 1.
    int count(const QByteArray& command, const QByteArray& value) const
    {
        int n = 0;
        for (const VTNSimCommand& c : controller->commandLog())
            n += c.name == command && c.value == value;
        return n;
    }

private slots:
    // Each slot ending in _data fills the table of rows that QtTest runs its partner slot with.
    void screenLines_data();
    void screenLines();
    void blockCount_data();
    void blockCount();
    void shortBitmapMarksTheRestBad();
    void foilHealthFeature_data();
    void foilHealthFeature();
    void foilHealthRun();
    void foilHealthStatusAnswers_data();
    void foilHealthStatusAnswers();
    void foilHealthStopsAnywhere();
    void foilHealthDestroyedWhileRunning();
    void foilHealthDeviceRemoved();

    void gridAnalysis_data();
    void gridAnalysis();
    void gridRun();
    void gridRestoreFailureIsTold();
    void gridFramesNeverCome();
    void gridDestroyedWhileRunning();
    void gridDeviceRemoved();

    void controllerPicksTheTest_data();
    void controllerPicksTheTest();
    void controllerReplacesARunningTest();
    void controllerDestroyedWhileRunning();
    void controllerUnboundWhileRunning_data();
    void controllerUnboundWhileRunning();
    void controllerTellsAndRetriesTheRestore();
};

// --- foil health ----------------------------------------------------------------------

void TestSensorTest::screenLines_data()
{
    QTest::addColumn<QStringList>("map");
    QTest::addColumn<QList<int>>("badCols");
    QTest::addColumn<QList<int>>("badRows");
    QTest::addColumn<bool>("ok");

    // Here screenLines returns true exactly when no column and no row is bad.
    QTest::newRow("all good") << QStringList{"......", "......", "......", "......"} << QList<int>{}
                              << QList<int>{} << true;
    // Row 1 starts with two bad cells and stays good.
    QTest::newRow("first good cell at column 2 is good")
        << QStringList{"......", "xx....", "......", "......"} << QList<int>{} << QList<int>{} << true;
    // With three leading bad cells, row 1 is marked bad.
    QTest::newRow("first good cell at column 3 is suspect, then bad")
        << QStringList{"......", "xxx...", "......", "......"} << QList<int>{} << QList<int>{1} << false;
    // Column 1 is bad on rows 0 to 2, but its good bottom cell keeps it good.
    QTest::newRow("bottom cell good keeps the column good")
        << QStringList{".x....", ".x....", ".x....", "......"} << QList<int>{} << QList<int>{} << true;
    // Column 1 is bad on all four rows, so only the column is marked bad.
    QTest::newRow("fully broken column") << QStringList{".x....", ".x....", ".x....", ".x...."} << QList<int>{1}
                                         << QList<int>{} << false;
    QTest::newRow("fully broken row") << QStringList{"......", "xxxxxx", "......", "......"} << QList<int>{}
                                      << QList<int>{1} << false;
    // Every row starts with three bad cells. The broken columns 0 to 2 account for them, so no row
    // is marked.
    QTest::newRow("suspect rows explained by broken columns")
        << QStringList{"xxx...", "xxx...", "xxx...", "xxx..."} << QList<int>{0, 1, 2} << QList<int>{} << false;
    // Every column is bad on rows 2 and 3. The broken rows account for that, so no column is
    // marked.
    QTest::newRow("suspect columns explained by broken rows")
        << QStringList{"......", "......", "xxxxxx", "xxxxxx"} << QList<int>{} << QList<int>{2, 3} << false;
    // Column 2 is bad on rows 1 to 3, but those rows are otherwise good, so the column alone is
    // marked.
    QTest::newRow("suspect column not explained by its rows")
        << QStringList{"......", "..x...", "..x...", "..x..."} << QList<int>{2} << QList<int>{} << false;
    // A single column, good only on row 0: rows 1 and 2 are marked bad, the column is not.
    QTest::newRow("one column") << QStringList{".", "x", "x"} << QList<int>{} << QList<int>{1, 2} << false;
}

void TestSensorTest::screenLines()
{
    QFETCH(QStringList, map);
    QFETCH(QList<int>, badCols);
    QFETCH(QList<int>, badRows);
    QFETCH(bool, ok);

    // Width comes from the first row, so every row of the table must have the same length.
    const QSize size(map.first().size(), map.size());
    std::vector<VTNSensorLineInfo> cols;
    std::vector<VTNSensorLineInfo> rows;
    QCOMPARE(VTNFoilHealth::screenLines(cellMap(map), size, cols, rows), ok);
    QCOMPARE(bad(cols), badCols);
    QCOMPARE(bad(rows), badRows);

    // A map of the wrong size marks nothing.
    QVERIFY(!VTNFoilHealth::screenLines(cellMap(map).chopped(1), size, cols, rows));
    // The same vectors are reused, yet no line stays marked from the first call.
    QVERIFY(bad(cols).isEmpty() && bad(rows).isEmpty());
}

void TestSensorTest::blockCount_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("blocks");
    // Sizes and their block counts as the foil test's block fetch must see them. A zero width
    // gives no blocks.
    QTest::newRow("10 x 10") << QSize(10, 10) << 1;
    QTest::newRow("48 x 20") << QSize(48, 20) << 3;
    QTest::newRow("56 x 32") << QSize(56, 32) << 4;
    QTest::newRow("empty") << QSize(0, 20) << 0;
}

void TestSensorTest::blockCount()
{
    QFETCH(QSize, size);
    QFETCH(int, blocks);
    QCOMPARE(VTNFoilHealth::blockCount(size), blocks);
}

void TestSensorTest::shortBitmapMarksTheRestBad()
{
    // Two bitmap bytes for a 10 x 10 grid of 100 cells. 0xff has eight bits set and 0x01 one, so
    // nine cells are good. Because the first nine cells are the good ones, the lowest bit of the
    // second byte maps to cell 8. Cells beyond the bitmap's bits are bad.
    const QByteArray cells = VTNFoilHealth::cellsFromBitmap(QByteArray("\xff\x01", 2), QSize(10, 10));
    QCOMPARE(cells.size(), 100);
    QCOMPARE(cells.count('\1'), 9);
    QCOMPARE(cells.left(9), QByteArray(9, '\1'));
}

void TestSensorTest::foilHealthFeature_data()
{
    QTest::addColumn<bool>("install");
    QTest::addColumn<QByteArray>("statusOverride");
    QTest::addColumn<bool>("has");
    // With the simulated foil test installed, the feature check passes.
    QTest::newRow("foil health") << true << QByteArray() << true;
    // Without it, the controller does not know the foilh command and the feature check fails.
    QTest::newRow("unknown command") << false << QByteArray() << false;
    // The status answer alone decides: 3 and an unreadable answer both mean no feature.
    QTest::newRow("status 3") << true << QByteArray("3") << false;
    QTest::newRow("status garbage") << true << QByteArray("what") << false;
}

void TestSensorTest::foilHealthFeature()
{
    QFETCH(bool, install);
    QFETCH(QByteArray, statusOverride);
    QFETCH(bool, has);
    VTNSimSensorConfig sensor;
    sensor.foilHealth = install;
    attach(sensor);
    if (!statusOverride.isEmpty()) {
        // Answers only the status query with the row's value. Every other foilh value gets "1".
        controller->setCommandHandler("foilh", [statusOverride](const QByteArray& v) -> QByteArray {
            return v == "status" ? statusOverride : QByteArray("1");
        });
    }
    VTNFoilHealth test;
    QCOMPARE(test.deviceHasFeature(device.get()), has);
    // A null device never has the feature.
    QVERIFY(!test.deviceHasFeature(nullptr));
}

void TestSensorTest::foilHealthRun()
{
    VTNSimSensorConfig sensor;
    // One broken row and one broken column, which the run must find back.
    sensor.brokenRows = {3};
    sensor.brokenColumns = {5};
    attach(sensor);

    VTNFoilHealth test;
    QSignalSpy terminated(&test, &VTNSensorTest::hasTerminated);
    QSignalSpy stopped(&test, &VTNSensorTest::stopped);
    QSignalSpy failed(&test, &VTNSensorTest::failed);
    // The run takes the device lock at once, so the dfps probe is blocked.
    QVERIFY(test.readDataFromDevice(device.get()));
    QVERIFY(test.isRunning());
    QVERIFY(!deviceIsFree());

    // Ten polls plus the fetch delay give the simulated test time to finish and its blocks time to
    // be fetched.
    clock.advance(10 * VTNFoilHealth::kPollMs + VTNFoilHealth::kFetchDelayMs);
    QCOMPARE(terminated.count(), 1);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!test.isRunning());
    QVERIFY(deviceIsFree());
    QCOMPARE(test.badColumns(), QList<int>{5});
    QCOMPARE(test.badRows(), QList<int>{3});
    QVERIFY(!test.foilIsOK());
    // One stop is sent when the run ends.
    QCOMPARE(count("foilh", "stop"), 1);
    // Each block is fetched once, as "bg" plus its index padded to two digits. Block 3, for
    // example, is "bg03".
    for (int b = 0; b < VTNFoilHealth::blockCount(device->frameSize()); ++b)
        QCOMPARE(count("foilh", QByteArray("bg") + QByteArray::number(b).rightJustified(2, '0')), 1);
    QCOMPARE(test.resultFrame()->size(), device->frameSize());
    // In the result frame, a cell of broken column 5 is red, while its neighbour in column 4 has
    // the good colour.
    QCOMPARE(test.resultFrame()->valueRGB(QPoint(5, 0)), QColor(255, 0, 0));
    QCOMPARE(test.resultFrame()->valueRGB(QPoint(4, 0)), QColor(42, 193, 33));

    // A second stop does nothing.
    test.stop();
    QCOMPARE(stopped.count(), 1);
}

void TestSensorTest::foilHealthStatusAnswers_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("result");
    // Both "1" and "0" let the run finish with a result. An error answer, "3", or a "2" that never
    // ends gives one failure.
    QTest::newRow("done") << QByteArray("1") << true;
    QTest::newRow("idle") << QByteArray("0") << true;
    QTest::newRow("error") << QByteArray("error: busy") << false;
    QTest::newRow("no test") << QByteArray("3") << false;
    QTest::newRow("running forever") << QByteArray("2") << false;
}

void TestSensorTest::foilHealthStatusAnswers()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, result);
    attach({});
    // Every block fetch answers with 64 bytes of 0xff, that is all cells good. Other commands get
    // "1".
    controller->setCommandHandler("foilh", [status](const QByteArray& v) -> QByteArray {
        if (v == "status")
            return status;
        // Block fetches carry "bg" followed by the block number.
        if (v.startsWith("bg"))
            return QByteArray(64, '\xff');
        return "1";
    });
    VTNFoilHealth test;
    QSignalSpy terminated(&test, &VTNSensorTest::hasTerminated);
    QSignalSpy failed(&test, &VTNSensorTest::failed);
    test.start(device.get());
    // The run is bounded: it ends one way or the other within its limit.
    clock.advance(VTNFoilHealth::kMaxRunMs + 2 * VTNFoilHealth::kPollMs + VTNFoilHealth::kFetchDelayMs);
    // Exactly one of the two signals fires, and the device is free again in both cases.
    QCOMPARE(terminated.count(), result ? 1 : 0);
    QCOMPARE(failed.count(), result ? 0 : 1);
    QVERIFY(!test.isRunning());
    QVERIFY(deviceIsFree());
}

void TestSensorTest::foilHealthStopsAnywhere()
{
    attach({});
    VTNFoilHealth test;
    QSignalSpy stopped(&test, &VTNSensorTest::stopped);
    // stop runs from inside start, when started is emitted.
    connect(&test, &VTNSensorTest::started, &test, &VTNSensorTest::stop);
    // stop is also called again from inside its own stopped signal. A single stopped emission
    // shows that the nested call does nothing.
    connect(&test, &VTNSensorTest::stopped, &test, &VTNSensorTest::stop);
    test.start(device.get());
    QCOMPARE(stopped.count(), 1);
    QVERIFY(deviceIsFree());
    // Nothing polls a stopped test.
    controller->clearCommandLog();
    clock.advance(5000);
    QCOMPARE(count("foilh", "status"), 0);

    // A start that the controller refuses fails and leaves the device free.
    controller->setCommandHandler("foilh", [](const QByteArray&) -> QByteArray { return "0"; });
    // Here every foilh command, the start included, is answered with "0".
    QSignalSpy failed(&test, &VTNSensorTest::failed);
    test.start(device.get());
    QCOMPARE(failed.count(), 1);
    QVERIFY(!test.isRunning());
    QVERIFY(deviceIsFree());
}

void TestSensorTest::foilHealthDestroyedWhileRunning()
{
    attach({});
    auto test = std::make_unique<VTNFoilHealth>();
    test->start(device.get());
    QVERIFY(!deviceIsFree());
    // The destructor alone sends the stop and releases the lock.
    test.reset();
    QVERIFY(deviceIsFree());
    QCOMPARE(count("foilh", "stop"), 1);
    // The clock moves on after the test object is gone.
    clock.advance(5000);
}

void TestSensorTest::foilHealthDeviceRemoved()
{
    attach({});
    VTNFoilHealth test;
    QSignalSpy terminated(&test, &VTNSensorTest::hasTerminated);
    test.start(device.get());
    // The signal is emitted by hand. No controller is actually unplugged.
    emit device->deviceRemoved(device.get());
    QVERIFY(!test.isRunning());
    // After the removal nothing is sent to the controller, and no result is reported.
    controller->clearCommandLog();
    clock.advance(5000);
    QCOMPARE(terminated.count(), 0);
    QVERIFY(controller->commandLog().isEmpty());
}

// --- grid test ------------------------------------------------------------------------

void TestSensorTest::gridAnalysis_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("badCols");
    QTest::addColumn<QList<int>>("badRows");

    const QSize size(7, 10);
    // Frames from threeColumnPattern. Only the columns that never change between rows are marked
    // bad.
    QTest::newRow("middle line between low and high") << gridFrame(7, 10, threeColumnPattern) << size
                                                      << QList<int>{1, 2, 3} << QList<int>{};
    // Row 4 reads 0 everywhere and is marked dead on top of the three flat columns.
    QTest::newRow("dead row") << gridFrame(7, 10, [](int x, int y) { return y == 4 ? 0 : threeColumnPattern(x, y); })
                              << size << QList<int>{1, 2, 3} << QList<int>{4};
    // A flat frame has no differences at all: every row lacks signal, and
    // nothing divides by zero.
    QTest::newRow("flat") << gridFrame(7, 10, [](int, int) { return 60; }) << size
                          << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Differences of 30 stretched by 255 / (130 - 0): 58 each, a row mean
    // of 52 - above the 51 of a dead row. With the stretch factor cut to a
    // whole number they would stay 30 and eight good rows would read dead.
    QTest::newRow("stretch in floating point")
        << gridFrame(10, 10, [](int x, int y) { return x % 2 == 0 ? 60 : y < 8 ? 90 : 190; }) << QSize(10, 10)
        << QList<int>{} << QList<int>{};
    // Five bytes cannot fill 7 x 10, so no line is marked.
    QTest::newRow("wrong size") << QByteArray(5, '\1') << size << QList<int>{} << QList<int>{};
    QTest::newRow("empty") << QByteArray() << QSize() << QList<int>{} << QList<int>{};
}

void TestSensorTest::gridAnalysis()
{
    QFETCH(QByteArray, frame);
    QFETCH(QSize, size);
    QFETCH(QList<int>, badCols);
    QFETCH(QList<int>, badRows);
    std::vector<VTNSensorLineInfo> cols;
    std::vector<VTNSensorLineInfo> rows;
    // The results come back only through the two vectors.
    VTNGridTest::analyse(frame, size, cols, rows);
    QCOMPARE(bad(cols), badCols);
    QCOMPARE(bad(rows), badRows);
}

void TestSensorTest::gridRun()
{
    attach({}, true);
    // Settings the grid test must change and later put back.
    controller->setValue("gain", "3");
    controller->setValue("fmode", "normal");
    device->d_func()->request(QStringLiteral("capmode"), QStringLiteral("2"));
    device->d_func()->gainCache = -1;

    VTNGridTest test;
    QSignalSpy terminated(&test, &VTNSensorTest::hasTerminated);
    QSignalSpy stopped(&test, &VTNSensorTest::stopped);
    QSignalSpy failed(&test, &VTNSensorTest::failed);
    // Starting switches the controller to gain 0, raw frames and capture mode 0.
    test.start(device.get());
    QVERIFY(test.isRunning());
    QCOMPARE(controller->value("gain"), QByteArray("0"));
    QCOMPARE(controller->value("fmode"), QByteArray("raw"));
    // The request is made on the test's behalf while it holds the lock. The plain dfps probe just
    // after it gets the blocked answer.
    QCOMPARE(device->d_func()->request(QStringLiteral("capmode"), QString(), true, &test), QStringLiteral("0"));
    QVERIFY(!deviceIsFree());

    // One frame interval is enough for the single frame the run needs. QTRY then processes events
    // for up to 5 s until it finishes.
    clock.advance(VTNGridTest::kFrameIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(terminated.count(), 1, 5000);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(deviceIsFree());
    // All three settings are back at the values from before the run.
    QCOMPARE(controller->value("gain"), QByteArray("3"));
    QCOMPARE(controller->value("fmode"), QByteArray("normal"));
    QCOMPARE(device->d_func()->request(QStringLiteral("capmode")), QStringLiteral("2"));
    QVERIFY(test.unrestoredSettings().isEmpty());
    QCOMPARE(test.resultFrame()->size(), device->frameSize());
}

void TestSensorTest::gridRestoreFailureIsTold()
{
    attach({}, true);
    controller->setValue("gain", "3");
    VTNGridTest test;
    QSignalSpy failed(&test, &VTNSensorTest::failed);
    QSignalSpy restoreFailed(&test, &VTNGridTest::restoreFailed);
    test.start(device.get());
    QVERIFY(test.isRunning());
    // From now on the controller answers every gain command with an error, so the restore of gain
    // fails.
    controller->setAnswerOverride("gain", "error: busy");
    test.stop();
    // The second stop adds no second failure or restore report.
    test.stop();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(restoreFailed.count(), 1);
    QCOMPARE(test.unrestoredSettings(), QStringList{QStringLiteral("gain")});
    QVERIFY(deviceIsFree());
    // fmode is restored even though gain failed. The lock is released anyway.
    QCOMPARE(controller->value("fmode"), QByteArray("normal"));

    // Once the controller answers again the restore is tried anew.
    controller->clearAnswerOverride("gain");
    // The retry takes the device again, restores gain and leaves the device free.
    QVERIFY(test.retryRestore(device.get()));
    QCOMPARE(controller->value("gain"), QByteArray("3"));
    QVERIFY(test.unrestoredSettings().isEmpty());
    QVERIFY(deviceIsFree());
}

void TestSensorTest::gridFramesNeverCome()
{
    attach({}, true);
    // The frame source yields empty data, so no frame ever arrives.
    controller->setReportSource(VTNSimFrames::kReportId, [] { return QByteArray(); });
    VTNGridTest test;
    QSignalSpy failed(&test, &VTNSensorTest::failed);
    QSignalSpy terminated(&test, &VTNSensorTest::hasTerminated);
    test.start(device.get());
    // Two intervals past the request limit. The qint64 cast keeps the product in 64-bit
    // arithmetic.
    clock.advance(qint64(VTNGridTest::kMaxFrameRequests + 2) * VTNGridTest::kFrameIntervalMs);
    QCoreApplication::processEvents();
    QCOMPARE(terminated.count(), 0);
    // At least one failure: more than one is allowed here.
    QVERIFY(failed.count() >= 1);
    QVERIFY(!test.isRunning());
    QVERIFY(deviceIsFree());
}

void TestSensorTest::gridDestroyedWhileRunning()
{
    attach({}, true);
    controller->setValue("gain", "5");
    auto test = std::make_unique<VTNGridTest>();
    test->start(device.get());
    QVERIFY(!deviceIsFree());
    // Destroying the running test puts gain back to 5 and frees the device.
    test.reset();
    QVERIFY(deviceIsFree());
    QCOMPARE(controller->value("gain"), QByteArray("5"));
    clock.advance(1000);
    QCoreApplication::processEvents();
}

void TestSensorTest::gridDeviceRemoved()
{
    attach({}, true);
    VTNGridTest test;
    QSignalSpy failed(&test, &VTNSensorTest::failed);
    QSignalSpy terminated(&test, &VTNSensorTest::hasTerminated);
    test.start(device.get());
    QVERIFY(test.isRunning());
    // As in the foil test, the removal signal is emitted by hand.
    emit device->deviceRemoved(device.get());
    QVERIFY(!test.isRunning());
    // The settings cannot go back to a controller that is gone: one failure.
    QCOMPARE(failed.count(), 1);
    // After the removal no command reaches the controller and no result arrives.
    controller->clearCommandLog();
    clock.advance(1000);
    QCoreApplication::processEvents();
    QCOMPARE(terminated.count(), 0);
    QVERIFY(controller->commandLog().isEmpty());
    // A later stop reports no second failure.
    test.stop();
    QCOMPARE(failed.count(), 1);
}

// --- controller -----------------------------------------------------------------------

void TestSensorTest::controllerPicksTheTest_data()
{
    QTest::addColumn<bool>("foil");
    QTest::addColumn<int>("process");
    QTest::addColumn<QList<int>>("cols");
    QTest::addColumn<QList<int>>("rows");
    // Process 0 is the foil test. It reports columns {2, 7} sorted, although the config lists 7
    // first.
    QTest::newRow("foil health") << true << 0 << QList<int>{2, 7} << QList<int>{4};
    // Without foil health the controller chooses the grid test. On these simulated frames the grid
    // test marks no line.
    QTest::newRow("grid test") << false << 1 << QList<int>{} << QList<int>{};
}

void TestSensorTest::controllerPicksTheTest()
{
    QFETCH(bool, foil);
    QFETCH(int, process);
    QFETCH(QList<int>, cols);
    QFETCH(QList<int>, rows);
    VTNSimSensorConfig sensor;
    sensor.foilHealth = foil;
    sensor.brokenColumns = {7, 2};
    sensor.brokenRows = {4};
    attach(sensor, true);
    VTNSensorTestController controller;
    controller.setDevice(device.get());
    QSignalSpy finish(&controller, &VTNSensorTestController::finish);
    QSignalSpy colsChanged(&controller, &VTNSensorTestController::colsChanged);
    controller.start();
    QCOMPARE(controller.process(), process);
    QVERIFY(controller.isRunning());
    // The same advance serves both processes. QTRY then gives the grid run's event handling time.
    clock.advance(10 * VTNFoilHealth::kPollMs + VTNFoilHealth::kFetchDelayMs);
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 5000);
    // Columns change once, when the results arrive.
    QCOMPARE(colsChanged.count(), 1);
    QCOMPARE(controller.cols(), cols);
    QCOMPARE(controller.rows(), rows);
    QVERIFY(!controller.isRunning());
    QVERIFY(deviceIsFree());

    // Clearing empties both lists and signals the change once more.
    controller.clear();
    QVERIFY(controller.cols().isEmpty() && controller.rows().isEmpty());
    QCOMPARE(colsChanged.count(), 2);
}

void TestSensorTest::controllerReplacesARunningTest()
{
    VTNSimSensorConfig sensor;
    sensor.brokenRows = {1};
    attach(sensor, true);
    VTNSensorTestController controller;
    controller.setDevice(device.get());
    QSignalSpy finish(&controller, &VTNSensorTestController::finish);
    controller.startProcess(VTNSensorTestController::FoilHealth);
    // A QPointer turns null when the first test is deleted.
    QPointer<VTNSensorTest> first = controller.test();
    QVERIFY(first && first->isRunning());

    // The first test is still polling: it stops, says it finished, and the
    // second one gets the device.
    controller.startProcess(VTNSensorTestController::FoilHealth);
    // Replacing the running test reports the first one as finished.
    QCOMPARE(finish.count(), 1);
    QVERIFY(controller.test() != first);
    QVERIFY(controller.isRunning());
    QVERIFY(!deviceIsFree());
    // The replaced test is deleted through a deferred delete. Only after these events run does the
    // QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    clock.advance(10 * VTNFoilHealth::kPollMs + VTNFoilHealth::kFetchDelayMs);
    // Only the second test's run reports the broken row.
    QCOMPARE(finish.count(), 2);
    QCOMPARE(controller.rows(), QList<int>{1});
    QVERIFY(deviceIsFree());
}

void TestSensorTest::controllerDestroyedWhileRunning()
{
    attach({}, true);
    controller->setValue("gain", "4");
    auto sensorController = std::make_unique<VTNSensorTestController>();
    sensorController->setDevice(device.get());
    sensorController->startProcess(VTNSensorTestController::GridTest);
    QVERIFY(!deviceIsFree());
    sensorController.reset();
    // The tests the controller held go with its deferred deletes. Only then is the device free and
    // gain restored.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(deviceIsFree());
    QCOMPARE(controller->value("gain"), QByteArray("4"));
}

void TestSensorTest::controllerUnboundWhileRunning_data()
{
    QTest::addColumn<int>("process");
    QTest::newRow("foil health") << int(VTNSensorTestController::FoilHealth);
    QTest::newRow("grid test") << int(VTNSensorTestController::GridTest);
}

// The sensor tools closed (or another controller chosen) during a test.
void TestSensorTest::controllerUnboundWhileRunning()
{
    // The row holds the process as an int and is turned back into ProcessType below.
    QFETCH(int, process);
    VTNSimSensorConfig sensor;
    sensor.brokenRows = {2};
    attach(sensor, true);
    controller->setValue("gain", "5");
    VTNSensorTestController sensorController;
    sensorController.setDevice(device.get());
    QSignalSpy finish(&sensorController, &VTNSensorTestController::finish);
    sensorController.startProcess(VTNSensorTestController::ProcessType(process));
    QVERIFY(sensorController.isRunning());
    QVERIFY(!deviceIsFree());

    // Dropping the device stops the run, reports it finished once, frees the device and leaves no
    // results.
    sensorController.setDevice(nullptr);
    QVERIFY(!sensorController.isRunning());
    QVERIFY(deviceIsFree());
    QCOMPARE(finish.count(), 1);
    QVERIFY(sensorController.rows().isEmpty() && sensorController.cols().isEmpty());
    QCOMPARE(controller->value("gain"), QByteArray("5"));
    // Only the foil test sends a stop command to the controller.
    if (process == VTNSensorTestController::FoilHealth)
        QCOMPARE(count("foilh", "stop"), 1);
    // Nothing of the old run comes back later.
    clock.advance(10 * VTNFoilHealth::kPollMs + VTNFoilHealth::kFetchDelayMs);
    // Events are processed, yet no late finish or result of the dropped run shows up.
    QCoreApplication::processEvents();
    QCOMPARE(finish.count(), 1);
    QVERIFY(sensorController.rows().isEmpty());
}

void TestSensorTest::controllerTellsAndRetriesTheRestore()
{
    attach({}, true);
    controller->setValue("gain", "6");
    VTNSensorTestController sensorController;
    sensorController.setDevice(device.get());
    QSignalSpy told(&sensorController, &VTNSensorTestController::restoreFailed);
    QSignalSpy finish(&sensorController, &VTNSensorTestController::finish);
    sensorController.startProcess(VTNSensorTestController::GridTest);
    // Every gain answer fails from here on, so the grid test's restore of gain fails at the end of
    // the run.
    controller->setAnswerOverride("gain", "error: busy");
    clock.advance(VTNGridTest::kFrameIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 5000);
    QCOMPARE(told.count(), 1);
    QCOMPARE(sensorController.unrestoredSettings(), QStringList{QStringLiteral("gain")});
    QVERIFY(deviceIsFree());
    // A retry while gain still fails returns false and reports the failure a second time.
    QVERIFY(!sensorController.retryRestore());
    QCOMPARE(told.count(), 2);

    controller->clearAnswerOverride("gain");
    QVERIFY(sensorController.retryRestore());
    QCOMPARE(controller->value("gain"), QByteArray("6"));
    QVERIFY(sensorController.unrestoredSettings().isEmpty());
    // With nothing left to restore, a retry still returns true.
    QVERIFY(sensorController.retryRestore());
}

QTEST_MAIN(TestSensorTest)
#include "tst_sensortest.moc"
