// The frame controller and the frame view on simulated controllers: the
// geometry and format a load learns, captured frames, refused formats, the
// hidden column of the Kesto family and the colour picture the view uploads.

#include "settingrig.h"
#include "vtndeviceclient.h"
#include "vtndevicereadframe.h"
#include "vtndevicehid_p.h"
#include "vtnframecolors.h"
#include "vtnframecontroller.h"
#include "vtnframeview.h"
#include "vtnsimframes.h"

#include <QSignalSpy>
#include <QtTest>

class TestFrameView : public QObject
{
    Q_OBJECT

private:
    SettingRig rig;

    // Attaches a simulated controller of the given product, installs simulated frames with the
    // given config and turns the reader's thread off, so that a capture() ends before it returns
    // and the counts right after it hold. The command log is cleared last, so counts start after
    // the attach.
    void attach(int productId, const VTNSimFrameConfig& config = {})
    {
        QVERIFY(rig.attach(SettingRig::config(productId)));
        VTNSimFrames::install(*rig.sim, nullptr, &rig.clock, config);
        rig.device->d_func()->valid = true;
        rig.device->d_func()->reader.setThreaded(false);
        rig.sim->clearCommandLog();
    }

private slots:
    // Each row gives the device's answer to finfo, whether the controller then becomes active, and
    // the size and bytes per cell it should learn. The last three rows are refused: too few
    // fields, an empty field between two spaces, and a size far beyond the bounds the controller
    // reports.
    void loadsGeometryAndFormat_data()
    {
        QTest::addColumn<QByteArray>("finfo");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("raw");
        QTest::newRow("two bytes, raw as normal") << QByteArray("48 27 2 0") << true << QSize(48, 27) << 2 << 2;
        // An answer that starts with an error, in any case, is not refused: the controller falls
        // back to a 168 by 96 frame with one byte per cell in both formats.
        QTest::newRow("error in any case") << QByteArray("eRRor! Unknow") << true << QSize(168, 96) << 1 << 1;
        QTest::newRow("three fields") << QByteArray("48 27 2") << false << QSize() << 0 << 0;
        QTest::newRow("double space") << QByteArray("48  27 2 0") << false << QSize() << 0 << 0;
        QTest::newRow("huge") << QByteArray("20000 20000 4 0") << false << QSize() << 0 << 0;
    }

    // Before a device is set, the format reads "unknow". setDevice() loads at once, so isActive()
    // can be checked without waiting. Rows that end inactive stop there, because their size and
    // formats are not checked.
    void loadsGeometryAndFormat()
    {
        QFETCH(QByteArray, finfo);
        QFETCH(bool, active);
        attach(2);
        rig.sim->setAnswerOverride("finfo", finfo);
        VTNFrameController controller;
        QCOMPARE(controller.format(), QStringLiteral("unknow"));
        controller.setDevice(rig.device.get());
        QCOMPARE(controller.isActive(), active);
        if (!active)
            return;
        QTEST(controller.frameSize(), "size");
        QTEST(controller.bytesPerCell("normal"), "normal");
        QTEST(controller.bytesPerCell("raw"), "raw");
        // The bounds stay the same for every accepted row, whatever size the answer gave.
        QCOMPARE(controller.bounds(), QSize(8200, 4650));
        QCOMPARE(controller.format(), QStringLiteral("normal"));
        QVERIFY(controller.isEnable());
    }

    // One byte per cell gives an 8-bit grey image. Two bytes give a 16-bit image, so the second
    // byte is kept and not cut down to 8 bits.
    void capturesWholeFrames_data()
    {
        QTest::addColumn<int>("normalBytes");
        QTest::addColumn<int>("format");
        QTest::newRow("one byte") << 1 << int(QImage::Format_Grayscale8);
        QTest::newRow("two bytes kept whole") << 2 << int(QImage::Format_Grayscale16);
    }

    // Product 32 gives a 174 by 98 frame. deadRow makes row 5 of every simulated frame zero, so
    // the pixel read at (10, 5) must have value 0 in both formats. One capture sends exactly one
    // frirf and emits frameChanged once.
    void capturesWholeFrames()
    {
        QFETCH(int, normalBytes);
        VTNSimFrameConfig config;
        config.normalBytesPerCell = normalBytes;
        config.deadRow = 5;
        attach(32, config);
        VTNFrameController controller;
        controller.setDevice(rig.device.get());
        QSignalSpy changed(&controller, &VTNFrameController::frameChanged);
        controller.capture();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.count("frirf"), 1);
        const QImage frame = controller.frame();
        QTEST(int(frame.format()), "format");
        QCOMPARE(frame.size(), QSize(174, 98));
        QCOMPARE(frame.pixelColor(10, 5).value(), 0); // the dead row

        // A transfer that breaks off leaves the last good frame.
        rig.sim->failNextTransfers(1, VTNSimController::GetFeature);
        controller.capture();
        QCOMPARE(controller.frame(), frame);
        QCOMPARE(controller.droppedFrames(), 1);
    }

    // The first fmode answer is an error. The controller keeps "normal" and the device's fmode
    // stays "normal", so captures stay 8-bit. Asking again succeeds, and the next capture is
    // 16-bit.
    void refusedFormat()
    {
        attach(2);
        VTNFrameController controller;
        controller.setDevice(rig.device.get());
        rig.sim->setAnswerOverride("fmode", "Error: device blocked", 1);
        controller.setFormat("raw");
        QCOMPARE(controller.format(), QStringLiteral("normal"));
        QCOMPARE(rig.value("fmode"), QStringLiteral("normal"));
        controller.capture();
        QCOMPARE(controller.frame().format(), QImage::Format_Grayscale8); // one byte, as the controller sends
        controller.setFormat("raw");
        QCOMPARE(controller.format(), QStringLiteral("raw"));
        controller.capture();
        QCOMPARE(controller.frame().format(), QImage::Format_Grayscale16);
    }

    // A view that opens in raw mode asks before the controller is loaded:
    // the controller is switched once it is.
    void formatAskedBeforeTheLoad()
    {
        attach(2);
        VTNFrameController controller;
        controller.setFormat("raw");
        controller.setDevice(rig.device.get());
        // Polled, since the switch to raw may only be done after the load.
        QTRY_VERIFY(controller.isActive());
        QCOMPARE(controller.format(), QStringLiteral("raw"));
        // Checked on the device as well: the request reached the controller, not only the
        // controller object's own field.
        QCOMPARE(rig.value("fmode"), QStringLiteral("raw"));
        controller.capture();
        QCOMPARE(controller.frame().format(), QImage::Format_Grayscale16);
    }

    void noCaptureBeforeALoad()
    {
        attach(2);
        // Reading fmode fails without an answer, so the load during setDevice() fails and the
        // controller stays inactive.
        rig.sim->setSilent("fmode", VTNSimController::Silence::FailingGet);
        VTNFrameController controller;
        controller.setDevice(rig.device.get());
        QVERIFY(!controller.isActive());
        // Cleared here, so the one fmode counted below is the reload that capture() starts in
        // place of a frame request.
        rig.sim->clearCommandLog();
        controller.capture();
        QCOMPARE(rig.count("frirf"), 0);
        QCOMPARE(rig.count("fmode"), 1); // it loads again instead
    }

    // Product 2 (Kesto) shows 9 of the 10 source columns and product 32 (Palvo) shows all 10.
    void kestoHidesColumnZero_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<int>("shownColumns");
        QTest::newRow("Kesto family") << 2 << 9;
        QTest::newRow("Palvo family") << 32 << 10;
    }

    void kestoHidesColumnZero()
    {
        QFETCH(int, productId);
        QFETCH(int, shownColumns);
        attach(productId);
        // Each source pixel holds x * 20, so column 0 is 0 and column 9 is 180.
        QImage frame(10, 3, QImage::Format_Grayscale8);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 10; ++x)
                frame.scanLine(y)[x] = uchar(x * 20);
        }
        VTNFrameView view;
        view.setDevice(rig.device.get());
        view.setColorSchema(VTNFrameColors::Black);
        view.setFrame(frame);
        QCOMPARE(view.shownSize(), QSize(shownColumns, 3));
        const QImage colors = view.colorImage();
        QCOMPARE(colors.size(), QSize(shownColumns, 3));
        // first is the index of the first source column shown: 1 for Kesto and 0 for Palvo. Shown
        // column 0 therefore has red 20 for Kesto and 0 for Palvo, and the last shown column is
        // always source column 9, with red 180.
        const int first = 10 - shownColumns;
        QCOMPARE(QColor(colors.pixel(0, 1)).red(), first * 20);
        QCOMPARE(QColor(colors.pixel(shownColumns - 1, 2)).red(), 180);
        view.setColorSchema(VTNFrameColors::Heat);
        // colors was taken before the schema changed, and the heat image keeps its size. Shown
        // column 4 maps to source column 4 + first, for example 5 * 20 = 100 for Kesto.
        QCOMPARE(colors.size(), view.colorImage().size());
        QCOMPARE(view.colorImage().pixel(4, 0), VTNFrameColors::heatColor((4 + first) * 20).rgb());
    }

    // A controller's client makes its exchanges as a write and a read on the
    // window's thread: the frame request of the reader thread waits for it.
    void frameRequestWaitsForAClient()
    {
        attach(2);
        // Unlike the other tests, the frame request runs on the reader's thread here.
        rig.device->d_func()->reader.setThreaded(true);
        VTNFrameController controller;
        controller.setDevice(rig.device.get());
        QVERIFY(controller.isActive());
        QSignalSpy changed(&controller, &VTNFrameController::frameChanged);
        rig.sim->clearCommandLog();
        {
            // The block bounds the client's life, so it is gone before the frame is awaited below.
            VTNDeviceClient client(&controller, 0, false);
            QVERIFY(client.write("th", QString()));
            controller.capture();
            QTest::qWait(100);
            // 100 ms after capture(), frirf has still not been sent, because the client's write
            // has begun an exchange that is not over.
            QCOMPARE(rig.count("frirf"), 0);
            QVERIFY(client.read("th"));
            QCOMPARE(client.answer(), rig.value("th"));
        }
        QTRY_COMPARE(changed.count(), 1);
        // The log shows the order: the client's th first, then the frame request.
        QCOMPARE(rig.sim->commandNames(), QByteArrayList({"th", "frirf"}));
    }
};

QTEST_MAIN(TestFrameView)
#include "tst_frameview.moc"
