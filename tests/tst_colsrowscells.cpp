// The rows, columns and cells editor against simulated controllers: areas
// and lines (also outside the sensor), the round trip of a line through the
// controller's mask, failed writes, the deferred save, one write per drawn
// stroke, and loading devices with and without the cell-enable feature.

#include "settingrig.h"
#include "vtncolsrowscells.h"
#include "vtndisablecellsview.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Exercises the rows, columns and cells editor against a SettingRig whose simulated controller
// holds the cell mask, and also the view's static tick and colour helpers. Most slots first call
// bind(), which rebuilds the editor on a freshly attached device and clears the command log, so
// the write counts start at zero in each test. Each edit is checked twice: against the simulator's
// own mask, and against the editor's cols, rows, cells and cellMap, which must agree with that
// mask. The two free helpers count the disabled cells in a mask and the mask writes in the
// simulator's log.
int disabled(const QByteArray& mask)
{
    // A disabled cell is a zero byte and an enabled one is '\1', as the comparisons below show, so
    // counting '\0' gives the number of disabled cells.
    return mask.count('\0');
}

// Only "fec" commands whose payload starts with "bs00" are counted, so other "fec" payloads do not
// add to the count of mask writes.
int fecWrites(const VTNSimController& sim)
{
    int n = 0;
    // The bool adds 0 or 1 to the count.
    for (const VTNSimCommand& c : sim.commandLog())
        n += c.name == "fec" && c.payload.startsWith("bs00");
    return n;
}

} // namespace

// QtTest runs every slot on one instance, so rig and editor carry over between slots unless bind()
// or a slot replaces them.
class TestColsRowsCells : public QObject
{
    Q_OBJECT

private:
    SettingRig rig;
    // Kept in a unique_ptr so bind() and the feature test can destroy the editor before its device
    // is replaced or goes out of scope.
    std::unique_ptr<VTNColsRowsCellsController> editor;

    void bind(int productId = 12)
    {
        // The old editor is destroyed before the rig attaches a new configuration, so it never
        // refers to the device that is being replaced.
        editor.reset();
        QVERIFY(rig.attach(SettingRig::config(productId)));
        editor = std::make_unique<VTNColsRowsCellsController>();
        editor->setDevice(rig.device.get());
        QVERIFY(editor->isActive());
        // The log is cleared after setDevice, so reads made while the editor loads are not seen by
        // fecWrites or the "ssave" checks.
        rig.sim->clearCommandLog();
    }

private slots:
    void loads();
    void areaIsAnyCornerOrder();
    void areaIsCutToTheSensor_data();
    void areaIsCutToTheSensor();
    void linesOutsideAreRefused_data();
    void linesOutsideAreRefused();
    void lineRoundTrip();
    void enablingAColumnKeepsDisabledRows();
    void invert();
    void failedWriteIsReported_data();
    void failedWriteIsReported();
    void failedWriteRecovers();
    void editArmsTheDeferredSave();
    void strokeWritesOnce();
    void deviceWithoutTheFeatureLeavesNothingStale();
    void resetAnnouncesEveryList();
    void inactiveEditorChangesNothing();
    void viewTicks();
    void viewColours();
};

void TestColsRowsCells::loads()
{
    bind(12);
    const QSize size = rig.device->frameSize();
    // The editor's frame size is the device's, with one column entry per pixel of width and one
    // row entry per pixel of height.
    QCOMPARE(editor->frameSize(), size);
    QCOMPARE(editor->cols().size(), size.width());
    QCOMPARE(editor->rows().size(), size.height());
    // A freshly attached simulator has no disabled cells.
    QVERIFY(editor->cells().isEmpty());
    // Not product 32: column 0 is hidden.
    QVERIFY(!editor->firstColumnShown());
    QVERIFY(!editor->cols().first()->isVisible());
    QVERIFY(editor->cols().at(1)->isVisible());
}

void TestColsRowsCells::areaIsAnyCornerOrder()
{
    bind();
    // The corners are given far corner first, and the area still spans x 2..5 and y 1..3, which is
    // 4 x 3 = 12 cells.
    QVERIFY(editor->setCellsArea(QPoint(5, 3), QPoint(2, 1), VTNColsRowsCellsController::Disable));
    const QByteArray mask = rig.sim->cellMask();
    QCOMPARE(disabled(mask), 12);
    const int w = editor->frameSize().width();
    // The mask is row-major, so cell (x, y) sits at x + y * width.
    QCOMPARE(mask.at(2 + 1 * w), '\0');
    QCOMPARE(mask.at(5 + 3 * w), '\0');
    // (6, 3) lies just right of the area and stays enabled.
    QCOMPARE(mask.at(6 + 3 * w), '\1');
    QCOMPARE(editor->cells().size(), 12);
    // The editor's own map must match the controller's mask byte for byte.
    QCOMPARE(editor->cellMap(), mask);
}

void TestColsRowsCells::areaIsCutToTheSensor_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("cells");
    // On the 56 x 32 sensor, (-5,-5)..(2,2) is cut to x 0..2 and y 0..2, giving 9 cells.
    // (54,30)..(500,500) is cut to x 54..55 and y 30..31, giving 4 cells. Areas with no cell on
    // the sensor are refused.
    QTest::newRow("negative corner") << QPoint(-5, -5) << QPoint(2, 2) << true << 9;
    QTest::newRow("beyond the far corner") << QPoint(54, 30) << QPoint(500, 500) << true << 4;
    QTest::newRow("wholly outside") << QPoint(100, 100) << QPoint(200, 200) << false << 0;
    QTest::newRow("wholly left") << QPoint(-9, 0) << QPoint(-1, 5) << false << 0;
}

void TestColsRowsCells::areaIsCutToTheSensor()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    QFETCH(bool, result);
    QFETCH(int, cells);
    bind(); // 56 x 32
    QCOMPARE(editor->setCellsArea(start, end, VTNColsRowsCellsController::Disable), result);
    QCOMPARE(disabled(rig.sim->cellMask()), cells);
    // Even when an area is refused, the map keeps its full 56 * 32 = 1792 bytes.
    QCOMPARE(editor->cellMap().size(), 56 * 32);
    // A refused area must not send a mask write.
    if (!result)
        QCOMPARE(fecWrites(*rig.sim), 0);
}

void TestColsRowsCells::linesOutsideAreRefused_data()
{
    QTest::addColumn<bool>("column");
    QTest::addColumn<int>("index");
    // These are the first indices outside the sensor on each side: -1 and 56 for columns, -1 and
    // 32 for rows.
    QTest::newRow("column -1") << true << -1;
    QTest::newRow("column 56") << true << 56;
    QTest::newRow("row -1") << false << -1;
    QTest::newRow("row 32") << false << 32;
}

void TestColsRowsCells::linesOutsideAreRefused()
{
    QFETCH(bool, column);
    QFETCH(int, index);
    bind();
    // The single-line form and the list form must both refuse.
    QVERIFY(!(column ? editor->setCol(index, VTNColsRowsCellsController::Disable)
                     : editor->setRow(index, VTNColsRowsCellsController::Disable)));
    // Both refusals must leave the controller and the map untouched.
    QVERIFY(!(column ? editor->setCols({index}) : editor->setRows({index})));
    QCOMPARE(fecWrites(*rig.sim), 0);
    QCOMPARE(disabled(editor->cellMap()), 0);
}

void TestColsRowsCells::lineRoundTrip()
{
    bind();
    const int w = editor->frameSize().width();
    const int h = editor->frameSize().height();
    // Disabling column 7 disables exactly one cell per row, h in total.
    QVERIFY(editor->setCol(7, VTNColsRowsCellsController::Disable));
    QByteArray mask = rig.sim->cellMask();
    QCOMPARE(disabled(mask), h);
    for (int y = 0; y < h; ++y)
        QCOMPARE(mask.at(7 + y * w), '\0');
    // Once the column is disabled, its entry is reported inactive.
    QVERIFY(!editor->cols().at(7)->isActive());
    QCOMPARE(editor->cells().size(), h);

    // A fresh editor reads the same state back from the controller.
    VTNColsRowsCellsController other;
    other.setDevice(rig.device.get());
    QVERIFY(!other.cols().at(7)->isActive());
    QCOMPARE(other.cellMap(), mask);

    // Toggling the line object turns the column back on, and the controller's mask follows at
    // once.
    editor->cols().at(7)->toggle();
    QCOMPARE(disabled(rig.sim->cellMask()), 0);
    QVERIFY(editor->cols().at(7)->isActive());
    // A ruler click: the same toggle by number; numbers outside do nothing.
    editor->toggleRow(6);
    QCOMPARE(disabled(rig.sim->cellMask()), w);
    editor->toggleRow(6);
    // Indices -1 and w lie outside the 56 columns, so they are ignored.
    editor->toggleCol(-1);
    editor->toggleCol(w);
    QCOMPARE(disabled(rig.sim->cellMask()), 0);

    // With no mode given, setRows disables, so two rows give 2 * w disabled cells.
    QVERIFY(editor->setRows({2, 4}));
    mask = rig.sim->cellMask();
    QCOMPARE(disabled(mask), 2 * w);
    QVERIFY(!editor->rows().at(4)->isActive());
    QVERIFY(editor->setRows({2, 4}, VTNColsRowsCellsController::Enable));
    QCOMPARE(disabled(rig.sim->cellMask()), 0);
}

void TestColsRowsCells::enablingAColumnKeepsDisabledRows()
{
    bind();
    const int w = editor->frameSize().width();
    // Row 3 and column 9 meet at (9, 3).
    QVERIFY(editor->setRow(3, VTNColsRowsCellsController::Disable));
    QVERIFY(editor->setCol(9, VTNColsRowsCellsController::Disable));
    // After column 9 is enabled again, (9, 3) stays off because row 3 is still disabled, while (9,
    // 4) comes back. Only row 3's w cells remain disabled.
    QVERIFY(editor->setCol(9, VTNColsRowsCellsController::Enable));
    const QByteArray mask = rig.sim->cellMask();
    QCOMPARE(mask.at(9 + 3 * w), '\0');
    QCOMPARE(mask.at(9 + 4 * w), '\1');
    QCOMPARE(disabled(mask), w);
}

void TestColsRowsCells::invert()
{
    bind();
    const int w = editor->frameSize().width();
    // Row 5 starts fully enabled, so Invert disables all w of its cells, and a second Invert
    // enables them again.
    QVERIFY(editor->setRow(5, VTNColsRowsCellsController::Invert));
    QVERIFY(!editor->rows().at(5)->isActive());
    QCOMPARE(disabled(rig.sim->cellMask()), w);
    QVERIFY(editor->setRow(5, VTNColsRowsCellsController::Invert));
    QVERIFY(editor->rows().at(5)->isActive());
    QCOMPARE(disabled(rig.sim->cellMask()), 0);

    // A column inverts cell by cell and counts as active.
    QVERIFY(editor->setCellsArea(QPoint(2, 0), QPoint(2, 1), VTNColsRowsCellsController::Disable));
    // Each cell of the column is flipped. (2,0) and (2,1) turn on and the other 30 of its 32 cells
    // turn off, yet the column entry is still reported active.
    QVERIFY(editor->setCol(2, VTNColsRowsCellsController::Invert));
    const QByteArray mask = rig.sim->cellMask();
    QCOMPARE(mask.at(2), '\1');
    QCOMPARE(mask.at(2 + 2 * w), '\0');
    QVERIFY(editor->cols().at(2)->isActive());
}

void TestColsRowsCells::failedWriteIsReported_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("transfers fail") << "transfers";
    QTest::newRow("the controller refuses the mask") << "refusal";
}

void TestColsRowsCells::failedWriteIsReported()
{
    QFETCH(QString, fault);
    bind();
    QSignalSpy failed(editor.get(), &VTNColsRowsCellsController::writeFailed);
    if (fault == QLatin1String("transfers")) {
        // Makes the simulator's following transfers fail.
        rig.sim->failNextTransfers(100);
    } else {
        // Here the transfers go through, but the answer to "fec" is an error, so the controller
        // refuses the mask.
        rig.sim->setAnswerOverride("fec", "error: mask locked");
    }
    QVERIFY(!editor->setCol(4, VTNColsRowsCellsController::Disable));
    // Exactly one writeFailed per failed edit.
    QCOMPARE(failed.count(), 1);
    // The editor shows what the controller holds, not the refused edit.
    QCOMPARE(disabled(editor->cellMap()), 0);
    QVERIFY(editor->cols().at(4)->isActive());
    QVERIFY(editor->cells().isEmpty());
    QVERIFY(!editor->setCellsArea(QPoint(3, 3), QPoint(4, 4), VTNColsRowsCellsController::Disable));
    // A second failed edit emits the signal again.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(disabled(rig.sim->cellMask()), 0);
    QCOMPARE(disabled(editor->cellMap()), 0);
    // Nothing stays armed for a save of a mask that was not taken.
    rig.clock.advance(60000);
    QVERIFY(!rig.sim->commandNames().contains("ssave"));

    // The rig outlives this slot, so the simulator's faults are undone for the slots that follow.
    rig.sim->failNextTransfers(0);
    rig.sim->clearAnswerOverride("fec");
}

void TestColsRowsCells::failedWriteRecovers()
{
    bind();
    QSignalSpy failed(editor.get(), &VTNColsRowsCellsController::writeFailed);
    rig.sim->failNextTransfers(100);
    // The first write fails; once transfers work again, the same edit succeeds and takes effect.
    QVERIFY(!editor->setCol(4, VTNColsRowsCellsController::Disable));
    rig.sim->failNextTransfers(0);
    QVERIFY(editor->setCol(4, VTNColsRowsCellsController::Disable));
    // The later success adds no writeFailed, so the count stays at the earlier one.
    QCOMPARE(failed.count(), 1);
    QVERIFY(!editor->cols().at(4)->isActive());
}

void TestColsRowsCells::editArmsTheDeferredSave()
{
    bind();
    QVERIFY(editor->setCol(4, VTNColsRowsCellsController::Disable));
    // The edit reaches the controller at once, but the save to flash is deferred until the clock
    // advances.
    QVERIFY(!rig.sim->commandNames().contains("ssave"));
    rig.clock.advance(60000);
    QVERIFY(rig.sim->commandNames().contains("ssave"));
}

void TestColsRowsCells::strokeWritesOnce()
{
    bind();
    QSignalSpy cellsChanged(editor.get(), &VTNColsRowsCellsController::cellsChanged);
    // Seven single-cell areas x = 3..9 on row 2, each with the trailing false, update only the
    // editor and send no mask write.
    for (int x = 3; x < 10; ++x)
        QVERIFY(editor->setCellsArea(QPoint(x, 2), QPoint(x, 2), VTNColsRowsCellsController::Disable, false));
    QCOMPARE(fecWrites(*rig.sim), 0);
    QCOMPARE(editor->cells().size(), 7);
    // cellsChanged fires at least once per drawn cell.
    QVERIFY(cellsChanged.count() >= 7);
    // writeToDevice then sends all seven in a single mask write.
    QVERIFY(editor->writeToDevice());
    QCOMPARE(fecWrites(*rig.sim), 1);
    QCOMPARE(disabled(rig.sim->cellMask()), 7);
}

void TestColsRowsCells::deviceWithoutTheFeatureLeavesNothingStale()
{
    // The editor first holds a disabled column on product 12.
    bind(12);
    QVERIFY(editor->setCol(4, VTNColsRowsCellsController::Disable));
    QVERIFY(!editor->cells().isEmpty());
    SettingRig old;
    // A second rig is attached with product 2, other settings and the version set below. The
    // editor must treat it as a device without the cell-enable feature.
    QVERIFY(old.attach(SettingRig::config(2, QStringLiteral("20"), 0x1030)));
    old.sim->setValue("sversion", "1.900");
    QSignalSpy colsChanged(editor.get(), &VTNColsRowsCellsController::colsChanged);
    QSignalSpy cellsChanged(editor.get(), &VTNColsRowsCellsController::cellsChanged);
    // Switching devices must empty every list and the frame size, and announce it, so nothing from
    // product 12 remains.
    editor->setDevice(old.device.get());
    QVERIFY(editor->cols().isEmpty());
    QVERIFY(editor->rows().isEmpty());
    QVERIFY(editor->cells().isEmpty());
    QVERIFY(editor->frameSize().isEmpty());
    QVERIFY(colsChanged.count() >= 1);
    QVERIFY(cellsChanged.count() >= 1);
    // With no frame, no column index is inside the sensor.
    QVERIFY(!editor->setCol(1, VTNColsRowsCellsController::Disable));
    // old is local and is destroyed at the end of this slot, so the member editor, which points at
    // its device, is destroyed first.
    editor.reset();
}

void TestColsRowsCells::resetAnnouncesEveryList()
{
    bind();
    QSignalSpy cols(editor.get(), &VTNColsRowsCellsController::colsChanged);
    QSignalSpy rows(editor.get(), &VTNColsRowsCellsController::rowsChanged);
    QSignalSpy cells(editor.get(), &VTNColsRowsCellsController::cellsChanged);
    // Detaching clears columns and rows and emits each list's changed signal.
    editor->setDevice(nullptr);
    QVERIFY(cols.count() >= 1);
    QVERIFY(rows.count() >= 1);
    QVERIFY(cells.count() >= 1);
    QVERIFY(editor->cols().isEmpty() && editor->rows().isEmpty());
}

void TestColsRowsCells::inactiveEditorChangesNothing()
{
    // An editor that was never given a device refuses every edit and every write, including the
    // area form with its default mode.
    VTNColsRowsCellsController unbound;
    QVERIFY(!unbound.setCol(0, VTNColsRowsCellsController::Disable));
    QVERIFY(!unbound.setRow(0, VTNColsRowsCellsController::Disable));
    QVERIFY(!unbound.setCellsArea(QPoint(0, 0), QPoint(1, 1)));
    QVERIFY(!unbound.writeToDevice());
}

void TestColsRowsCells::viewTicks()
{
    const qreal m = VTNDisableCellsView::kMargin;
    // The item is the grid plus one margin on each side, with 10 x 6 cells of 10 x 10 pixels.
    const QSizeF item(2 * m + 100, 2 * m + 60); // 10 x 6 cells of 10 x 10
    const QVector<QRectF> ticks = VTNDisableCellsView::ticks(QSize(10, 6), item, true);
    // Each column has a top and a bottom tick, and each row has a left and a right tick, so there
    // are 2 * 10 + 2 * 6 = 32. Index 2c is column c's top tick, 2c + 1 its bottom tick, and the
    // row ticks start at index 20.
    QCOMPARE(ticks.size(), 2 * 10 + 2 * 6);
    // Columns 0, 5: full margin; the others a third, next to the grid.
    QCOMPARE(ticks.at(0), QRectF(m, 0, 1, m));
    QCOMPARE(ticks.at(2 * 5), QRectF(m + 50, 0, 1, m));
    QCOMPARE(ticks.at(2 * 3), QRectF(m + 30, m - m / 3, 1, m / 3));
    // The bottom tick starts at the lower grid edge, item.height() - m.
    QCOMPARE(ticks.at(2 * 3 + 1), QRectF(m + 30, item.height() - m, 1, m / 3));
    // Rows: left tick ends at the grid, right tick starts after it.
    QCOMPARE(ticks.at(2 * 10 + 2 * 5), QRectF(0, m + 50, m, 1));
    // Index 20 + 2 * 2 + 1 is row 2's right tick, which starts at the right grid edge.
    QCOMPARE(ticks.at(2 * 10 + 2 * 2 + 1), QRectF(item.width() - m, m + 20, m / 3, 1));
    // Column 0 not shown: left ticks move right by one cell.
    const QVector<QRectF> hidden = VTNDisableCellsView::ticks(QSize(10, 6), item, false);
    // Index 20 is row 0's left tick, which starts one cell width, 10, in.
    QCOMPARE(hidden.at(2 * 10).left(), 10.0);
    // Nothing for an empty frame or an item without room.
    QVERIFY(VTNDisableCellsView::ticks(QSize(), item, true).isEmpty());
    QVERIFY(VTNDisableCellsView::ticks(QSize(10, 6), QSizeF(40, 40), true).isEmpty());
}

void TestColsRowsCells::viewColours()
{
    QImage frame(3, 2, QImage::Format_Grayscale8);
    // The 3 x 2 grey frame is all 0 except (1, 0), which is 200.
    frame.fill(0);
    frame.scanLine(0)[1] = 200;
    const QImage heat = VTNDisableCellsView::colorImage(frame, false, false);
    // In the heat colouring, a value of 0 has hue 100 and a value of 200 has hue 0.
    QCOMPARE(QColor(heat.pixel(2, 1)).hue(), 100);
    QCOMPARE(QColor(heat.pixel(1, 0)).hue(), 0);
    // With the third argument true ("kesto"), a 0 value maps to grey 0x4d.
    const QImage kesto = VTNDisableCellsView::colorImage(frame, false, true);
    QCOMPARE(QColor(kesto.pixel(0, 1)), QColor(0x4d, 0x4d, 0x4d));
    // With the second argument true, the grey value passes through unchanged.
    const QImage inspector = VTNDisableCellsView::colorImage(frame, true, false);
    QCOMPARE(qGray(inspector.pixel(1, 0)), 200);
    // Raw counts (16 bits) are shown up to the frame's highest: not black.
    QImage raw(3, 2, QImage::Format_Grayscale16);
    raw.fill(0);
    // The 16-bit frame's highest count is 900.
    reinterpret_cast<quint16*>(raw.scanLine(1))[2] = 900;
    reinterpret_cast<quint16*>(raw.scanLine(0))[1] = 450;
    const QImage counts = VTNDisableCellsView::colorImage(raw, true, false);
    // Counts scale to that highest count: 900 gives 255, 450 * 255 / 900 = 127.5 is shown as 127,
    // and 0 stays 0.
    QCOMPARE(qGray(counts.pixel(2, 1)), 255);
    QCOMPARE(qGray(counts.pixel(1, 0)), 127);
    QCOMPARE(qGray(counts.pixel(0, 0)), 0);
    // A null image in gives a null image out.
    QVERIFY(VTNDisableCellsView::colorImage(QImage(), false, false).isNull());

    VTNDisableCellsView view;
    QVERIFY(!view.canDraw()); // no device, no frame
}

QTEST_MAIN(TestColsRowsCells)
#include "tst_colsrowscells.moc"
