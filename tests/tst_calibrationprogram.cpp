// The window's calibration launch mode with a simulated technician, end to
// end: "-simulate 2 -simulate-technician -calibration --close" calibrates,
// saves and quits with 0, and the calibration kept in the controller's flash
// puts touches made through the technician's sensor mounting back where
// they were aimed.
#include "vtnapplication.h"
#include "vtncalibration.h"
#include "vtncalibration_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "hid/vtnhidtransport.h"
#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimtechnician.h"
#include "vtnsimulationlist.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class TestCalibrationProgram : public QObject
{
    Q_OBJECT

private slots:
    void calibratesSavesAndQuits()
    {
        QTemporaryDir state;
        QVERIFY(state.isValid());
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        // The program path comes from the VTN_PROGRAM build definition; the temporary directory is
        // passed as the simulated controller's state directory, so whatever the program saves to
        // flash lands there and can be reloaded below.
        program.start(QStringLiteral(VTN_PROGRAM),
                      {"-simulate", "2", "-simulate-state", state.path(), "-simulate-technician", "-software",
                       "-calibration", "--close"});
        QVERIFY(program.waitForStarted());
        // Four targets, each held and followed by the procedure's pause.
        QVERIFY2(program.waitForFinished(120000), program.readAll().constData());
        const QByteArray output = program.readAll();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, output.constData());

        // The controller again, from the flash it kept.
        VTNSimBus bus(VTNSimulationList::parse(QStringLiteral("2")).configs);
        // The state directory must be set before enumerating, so that the controller comes back
        // with the flash the program wrote rather than a fresh one.
        bus.setStateDirectory(state.path());
        std::unique_ptr<VTNDeviceHID> device;
        // If more than one interface is accepted, the last one opened is kept.
        for (const VTNHidInterfaceInfo& info : bus.hid().enumerate()) {
            if (VTNDeviceOpener::acceptsHidInterface(info))
                device = VTNDeviceOpener::openHid(bus.hid(), info);
        }
        QVERIFY(device);
        VTNCalibration stored(QPoint(0, 0), device.get());
        QVERIFY(stored.valid());
        QCOMPARE(stored.zoneCount(), 1);
        QCOMPARE(stored.flipX(), 1);

        // QTEST_MAIN below creates a QGuiApplication, which gives this test a primary screen.
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QSize range = VTNProducts::find(device->productID())->hidReportFrameSize;
        const VTNSimInstallation installation = VTNApplication::technicianInstallation();
        // The zone matrix is read as nine values: h[0], h[3], h[6] give x, h[1], h[4], h[7] give
        // y, and h[2], h[5], h[8] give the projective divisor w.
        const auto& h = stored.d_func()->zones.first().matrix.h;
        // Four points: 150 pixels in from the top-left and bottom-right corners, the centre, and
        // one near the bottom-left.
        for (const QPointF aimed : {QPointF(150, 150), QPointF(screen.width() / 2.0, screen.height() / 2.0),
                                    QPointF(screen.width() - 150.0, screen.height() - 150.0),
                                    QPointF(200, screen.height() - 120.0)}) {
            // The aimed pixel goes through the technician's mounting into raw device coordinates,
            // as the controller would report a touch there.
            const QPointF t = installation.toDevice(aimed, screen, range);
            const double w = t.x() * h[2] + t.y() * h[5] + h[8];
            const QPointF mapped((t.x() * h[0] + t.y() * h[3] + h[6]) / w, (t.x() * h[1] + t.y() * h[4] + h[7]) / w);
            // The stored calibration yields device units, so they are scaled back to pixels; with
            // a 4096-wide range on a 1920-wide screen, 2048 would become 960.
            const QPointF pixels(mapped.x() * screen.width() / range.width(),
                                 mapped.y() * screen.height() / range.height());
            // The round trip must land within 4 pixels of where the technician aimed.
            QVERIFY2(QLineF(pixels, aimed).length() < 4.0,
                     qPrintable(QStringLiteral("%1,%2 came back at %3,%4")
                                    .arg(aimed.x()).arg(aimed.y()).arg(pixels.x()).arg(pixels.y())));
        }
    }
};

// A GUI application is needed for the primary screen size used above.
QTEST_MAIN(TestCalibrationProgram)
#include "tst_calibrationprogram.moc"
