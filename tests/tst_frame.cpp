// One sensor frame: allocation in whole report payloads, cell indexing in
// both buffers, copies and images.

#include "vtnframe.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void allocation_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("gray");
        QTest::addColumn<int>("rgb");

        // The gray buffer is the report ID byte plus whole 4032-byte report payloads, so 16 cell
        // bytes still take one payload: 4033. The rows expect the RGB buffer to be three bytes per
        // cell byte plus the report ID, but never less than one payload's worth: 4 x 4 gives 4032
        // * 3 + 1.
        QTest::newRow("4 x 4") << QSize(4, 4) << 1 << true << 4033 << 4032 * 3 + 1;
        // 100 x 60 x 2 = 12000 cell bytes need three payloads (12096) in gray, and 12000 * 3 + 1 =
        // 36001 bytes in RGB.
        QTest::newRow("100 x 60, 2 bytes") << QSize(100, 60) << 2 << true << 3 * 4032 + 1 << 12000 * 3 + 1;
        QTest::newRow("exactly one payload") << QSize(84, 48) << 1 << true << 4033 << 4032 * 3 + 1;
        // 4033 bytes overflow the first payload by one and take a second one.
        QTest::newRow("one byte over") << QSize(4033, 1) << 1 << true << 2 * 4032 + 1 << 4033 * 3 + 1;
        QTest::newRow("palvo 70") << QSize(236, 134) << 1 << true << 8 * 4032 + 1 << 31624 * 3 + 1;
        // Zero or negative sizes leave the frame invalid with both buffers at size 0.
        QTest::newRow("no columns") << QSize(0, 5) << 1 << false << 0 << 0;
        QTest::newRow("negative") << QSize(-3, 5) << 1 << false << 0 << 0;
    }

    void allocation()
    {
        QFETCH(QSize, size);
        QFETCH(int, pixelSize);
        QFETCH(bool, valid);
        QFETCH(int, gray);
        QFETCH(int, rgb);
        VTNFrame frame(size, unsigned(pixelSize));
        QCOMPARE(frame.valid(), valid);
        QCOMPARE(frame.bufferSizeGray(), gray);
        QCOMPARE(frame.bufferSizeRGB(), rgb);
        // A new frame starts at zero in both buffers.
        if (valid) {
            QCOMPARE(frame.value(0u), uchar(0));
            QCOMPARE(frame.valueRGB(QPoint(size.width() - 1, size.height() - 1)), QColor(0, 0, 0));
        }
    }

    void resizeMakesValid()
    {
        VTNFrame frame(QSize(0, 5), 1);
        QVERIFY(!frame.valid());
        QVERIFY(!frame.dataGray());
        frame.setSize(QSize(3, 5));
        QVERIFY(frame.valid());
        // A pixel size of 0 is raised to 1.
        frame.setPixelSize(0);
        QCOMPARE(frame.pixelSize(), 1u);
        frame.setPixelSize(4);
        QCOMPARE(frame.pixelSize(), 4u);
        // sizeAbsoluteGray counts cell bytes only, without the report ID: 3 x 5 x 4 = 60.
        QCOMPARE(frame.sizeAbsoluteGray(), 60u);
    }

    void cellIndexing()
    {
        VTNFrame frame(QSize(5, 3), 1);
        // (2, 1) in a 5-wide frame is cell 7. Gray byte 0 is the report ID, so the cell sits at 8,
        // and in RGB it sits at 1 + 7 * 3 = 22 to 24. setValue writes the gray value into all
        // three channels.
        frame.setValue(QPoint(2, 1), 7);
        QCOMPARE(frame.bufferGray()[8], uchar(7));
        const unsigned char* rgb = frame.constBufferRGB();
        QCOMPARE(rgb[22], uchar(7));
        QCOMPARE(rgb[23], uchar(7));
        QCOMPARE(rgb[24], uchar(7));
        QCOMPARE(frame.value(7u), uchar(7));

        // RGB positions are byte offsets: 3 is the red byte of cell 1.
        frame.setValueRGB(QPoint(1, 0), QColor(10, 20, 30));
        QCOMPARE(frame.valueR(3), uchar(10));
        QCOMPARE(frame.valueG(3), uchar(20));
        QCOMPARE(frame.valueB(3), uchar(30));
        QCOMPARE(frame.valueR(1, 0), uchar(10));
        QCOMPARE(frame.valueRGB(3u), QColor(10, 20, 30, 255));
    }

    void widerCells()
    {
        VTNFrame frame(QSize(4, 2), 2);
        frame.setValueGray(QPoint(3, 1), 9); // cell 7, first byte at 1 + 14
        QCOMPARE(frame.bufferGray()[15], uchar(9));
        QCOMPARE(frame.valueGray(7u), uchar(9));
    }

    void reportId()
    {
        VTNFrame frame(QSize(2, 2), 1);
        frame.setValue(0u, 5);
        frame.setReportID(9);
        QCOMPARE(frame.reportID(), uchar(9));
        // Byte 0 of the RGB buffer carries the report ID too, and cell 0 keeps its value.
        QCOMPARE(frame.constBufferRGB()[0], uchar(9));
        QCOMPARE(frame.value(0u), uchar(5));
    }

    void rowsAndColumns()
    {
        VTNFrame frame(QSize(4, 3), 1);
        // setRowValue writes both buffers, so row 1 reads 50 in gray and (50, 50, 50) in RGB.
        // setColumnValueRGB writes only the RGB buffer.
        frame.setRowValue(1, 50);
        frame.setColumnValueRGB(2, QColor(Qt::red));
        frame.setColumnValueGray(0, 8);
        QCOMPARE(frame.value(QPoint(3, 1)), uchar(50));
        QCOMPARE(frame.value(QPoint(3, 0)), uchar(0));
        QCOMPARE(frame.value(QPoint(0, 2)), uchar(8));
        QCOMPARE(frame.valueRGB(QPoint(0, 2)), QColor(0, 0, 0)); // gray only
        QCOMPARE(frame.valueRGB(QPoint(2, 2)), QColor(255, 0, 0));
        QCOMPARE(frame.valueRGB(QPoint(1, 1)), QColor(50, 50, 50));
    }

    void outsideTheFrame()
    {
        VTNFrame frame(QSize(3, 3), 1);
        // Snapshot of the whole RGB buffer. Every write below is out of range and must leave it
        // unchanged.
        const QByteArray before(reinterpret_cast<const char*>(frame.constBufferRGB()), frame.bufferSizeRGB());
        frame.setValue(9u, 1);
        frame.setValue(QPoint(3, 0), 1); // would wrap to the next row
        frame.setValue(QPoint(0, 3), 1);
        // RGB positions are byte offsets, so 27 = 9 cells * 3 is one past the end of a 3 x 3
        // frame.
        frame.setValueRGB(27u, QColor(Qt::white));
        frame.setValueRGB(QPoint(-1, 0), QColor(Qt::white));
        QCOMPARE(frame.value(QPoint(0, 1)), uchar(0));
        QCOMPARE(frame.value(100u), uchar(0));
        QCOMPARE(frame.valueR(27), uchar(0));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame.constBufferRGB()), frame.bufferSizeRGB()), before);
    }

    void bulkAndCopies()
    {
        const unsigned char cells[6] = {1, 2, 3, 4, 5, 6};
        VTNFrame frame;
        // setData sizes the frame and copies the six cells row by row, filling the RGB buffer as
        // gray.
        frame.setData(QSize(3, 2), cells);
        QCOMPARE(frame.value(QPoint(2, 1)), uchar(6));
        QCOMPARE(frame.valueRGB(QPoint(1, 0)), QColor(2, 2, 2));
        frame.setReportID(9);

        VTNFrame copied(frame);
        QCOMPARE(copied.size(), QSize(3, 2));
        QCOMPARE(copied.value(QPoint(2, 1)), uchar(6));
        QCOMPARE(copied.valueRGB(QPoint(1, 0)), QColor(2, 2, 2));
        QVERIFY(copied.reportID() != 9); // the report ID is not a cell

        VTNFrame wide(QSize(2, 1), 2);
        wide.dataGray()[1] = 0x12;
        wide.dataGray()[3] = 0x34;
        VTNFrame other(QSize(5, 5), 1);
        // Assignment takes the pixel size and both bytes of each two-byte cell from the source,
        // replacing the 5 x 5 frame.
        other = wide;
        QCOMPARE(other.pixelSize(), 2u);
        QCOMPARE(other.dataGray()[1], uchar(0x12));
        QCOMPARE(other.dataGray()[3], uchar(0x34)); // every byte of a wide cell
    }

    void images()
    {
        QTemporaryDir dir;
        VTNFrame frame(QSize(4, 2), 1);
        frame.setValueGray(QPoint(1, 1), 200);
        frame.setValueRGB(QPoint(3, 0), QColor(1, 2, 3));
        QVERIFY(frame.saveToFileGray(dir.filePath("gray.png")));
        QVERIFY(frame.saveToFileRGB(dir.filePath("rgb.png")));
        const QImage gray(dir.filePath("gray.png"));
        QCOMPARE(gray.size(), QSize(4, 2));
        QCOMPARE(qGray(gray.pixel(1, 1)), 200);
        const QImage rgb(dir.filePath("rgb.png"));
        QCOMPARE(QColor(rgb.pixel(3, 0)), QColor(1, 2, 3));
        // A default frame has no cells, so nothing is saved.
        QVERIFY(!VTNFrame().saveToFileGray(dir.filePath("none.png")));
    }
};

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
