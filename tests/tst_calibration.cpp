// The calibration feature: targets, zones, the projective matrices with the
// orientation and flips they imply, the file block, the PALVO refinement, the
// variant choice, and reading and writing a simulated controller (whose
// calibration store is tested here as well).

#include "vtncalibration.h"
#include "vtncalibration_p.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndeviceopener.h"
#include "vtnmanualclock.h"
#include "vtnsimhidbackend.h"
#include "vtnteststubs.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// The screen size most tests use. With 100-pixel margins its targets span 100 to 1820 across and
// 100 to 980 down.
const QPoint kScreen(1920, 1080);

// Members are destroyed in reverse order, so the device goes before the controller and the backend
// it was opened through.
struct Simulated
{
    std::unique_ptr<VTNSimHidBackend> backend;
    std::shared_ptr<VTNSimController> controller;
    std::unique_ptr<VTNDeviceHID> device;
};

// Starts from the product's default config. A zero release or an empty settings string keeps the
// default, then completed() finishes the config.
VTNSimControllerConfig configFor(int productId, quint16 release = 0, const QString& settings = QString())
{
    VTNSimControllerConfig config = VTNSimControllerConfig::forProduct(productId);
    if (release)
        config.firmwareRelease = release;
    if (!settings.isEmpty())
        config.settingsVersion = settings;
    return config.completed();
}

QList<QPointF> toF(const QList<QPoint>& points)
{
    QList<QPointF> list;
    for (const QPoint& p : points)
        list.append(QPointF(p));
    return list;
}

// r starts as NaN. Should map() leave it unwritten, any distance taken from it is NaN and every "<
// 0.5" check fails.
QPointF mapped(const VTNMatrix3& m, const QPointF& p)
{
    QPointF r(std::numeric_limits<double>::quiet_NaN(), 0);
    m.map(p, &r);
    return r;
}

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The matrix scaled to h8 = 1.
VTNMatrix3 normalised(const VTNMatrix3& m)
{
    VTNMatrix3 n = m;
    // Dividing by h[8] removes the free scale of a projective matrix, so two matrices for the same
    // mapping can be compared element by element.
    for (double& h : n.h)
        h /= m.h[8];
    return n;
}

// A projective distortion in the row-vector convention.
VTNMatrix3 homography(double m11, double m12, double m13, double m21, double m22, double m23, double m31, double m32)
{
    VTNMatrix3 m;
    // In the row-vector convention the last row carries the translation: m31 and m32 shift points,
    // while m13 and m23 add perspective. h[8] is fixed at 1.
    m.h = {{m11, m12, m13, m21, m22, m23, m31, m32, 1}};
    return m;
}

// Where a rotated screen's pixel lands in controller coordinates, written out
// for each quarter turn.
QPointF rotatedToDevice(int rotation, const QPoint& s, const QSize& device)
{
    // Worked example, rotation 1 on an 8200 x 4650 range: screen pixel (100, 100) lands at x = 100
    // * 8200 / 1080 ≈ 759.3 and y = (1920 - 100) * 4650 / 1920 ≈ 4407.8.
    const double w = kScreen.x(), h = kScreen.y(), dw = device.width(), dh = device.height();
    switch (rotation) {
    case 1:
        return QPointF(s.y() * dw / h, (w - s.x()) * dh / w);
    case 2:
        return QPointF((w - s.x()) * dw / w, (h - s.y()) * dh / h);
    case 3:
        return QPointF((h - s.y()) * dw / h, s.x() * dh / w);
    default:
        return QPointF(s.x() * dw / w, s.y() * dh / h);
    }
}

// Reads a little-endian float by copying its bits into a float rather than casting the pointer,
// which keeps to the aliasing rules. doubleAt() does the same for doubles.
float floatAt(const QByteArray& bytes, int offset)
{
    const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + offset);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

qint32 int32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

double doubleAt(const QByteArray& bytes, int offset)
{
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + offset);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void putInt32(QByteArray& bytes, int offset, qint32 v)
{
    qToLittleEndian<qint32>(v, bytes.data() + offset);
}

// The inverse of doubleAt(). The corruption rows use it to plant NaN or infinity at an exact
// offset.
void putDouble(QByteArray& bytes, int offset, double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    qToLittleEndian<quint64>(bits, bytes.data() + offset);
}

QByteArray fileBlock(const VTNCalibration& calibration)
{
    const VTNCalibrationPrivate* d = calibration.d_func();
    // The 0x55 filler shows in any byte that copyTo() leaves unwritten. The layout test's check
    // that unused slots are zero therefore proves that copyTo() writes them.
    QByteArray block(int(d->dataSize()), '\x55');
    d->copyTo(reinterpret_cast<std::uint8_t*>(block.data()));
    return block;
}

void loadBlock(VTNCalibration& calibration, const QByteArray& block)
{
    // copyFrom() takes no length, so callers pass a whole block of dataSize() bytes, as
    // fileBlock() makes.
    calibration.d_func()->copyFrom(reinterpret_cast<const std::uint8_t*>(block.constData()));
}

// Keeps the logged commands with the given name, in the order they were sent.
QList<VTNSimCommand> commandsNamed(const VTNSimController& controller, const QByteArray& name)
{
    QList<VTNSimCommand> found;
    for (const VTNSimCommand& command : controller.commandLog()) {
        if (command.name == name)
            found.append(command);
    }
    return found;
}

// How orientationAndFlips bends the ideal touches before setting them.
enum class Touches { Ideal, MirrorX, MirrorY, MirrorBoth, Transposed, Rotated };

} // namespace

using Corruption = std::function<void(QByteArray&)>;

Q_DECLARE_METATYPE(Touches)
Q_DECLARE_METATYPE(VTNMatrix3)
Q_DECLARE_METATYPE(Corruption)

class TestCalibration : public QObject
{
    Q_OBJECT

private:
    // The fixture's manual clock, which attach() hands to each device it opens.
    VTNManualClock clock;

    // Opens each HID interface the opener accepts, using the fixture's clock. It then clears the
    // command log, so a test sees only the commands it causes itself.
    Simulated attach(const VTNSimControllerConfig& config)
    {
        Simulated s;
        s.backend = std::make_unique<VTNSimHidBackend>();
        s.controller = s.backend->addController(config);
        for (const VTNHidInterfaceInfo& info : s.backend->enumerate()) {
            if (VTNDeviceOpener::acceptsHidInterface(info))
                s.device = VTNDeviceOpener::openHid(*s.backend, info, nullptr, &clock);
        }
        if (s.controller)
            s.controller->clearCommandLog();
        return s;
    }

    // The controller's coordinate range, onto which the device points are scaled.
    QSize rangeOf(const Simulated& s) { return s.device->d_func()->HIDReportFrameSize; }

    // A multi-zone calibration on `s` whose touched points are the device
    // points moved by `distortion`.
    std::unique_ptr<VTNCalibrationMultiZone> calibrated(const Simulated& s, int zones, const VTNMatrix3& distortion,
                                                        bool mirrorX = false)
    {
        auto calibration = std::make_unique<VTNCalibrationMultiZone>(kScreen, s.device.get());
        calibration->setNumZones(zones);
        QList<QPointF> touched;
        const int dw = rangeOf(s).width();
        // Every device point is moved by the distortion, and mirrored across the range width if
        // asked. This gives one touched point per target, in target order.
        for (const QPoint& p : calibration->devicePoints()) {
            QPointF t = mapped(distortion, QPointF(p));
            if (mirrorX)
                t.setX(dw - t.x());
            touched.append(t);
        }
        calibration->setTouchPoints(touched);
        return calibration;
    }

    static VTNMatrix3 mildDistortion()
    {
        // A small shear, scale, translation (40, -25) and perspective. That is enough to need a
        // real projective fit while staying near identity.
        return homography(1.03, 0.02, 2e-6, -0.015, 0.97, -1.5e-6, 40, -25);
    }

private slots:
    // --- targets ------------------------------------------------------------

    void targets_data()
    {
        QTest::addColumn<int>("requested"); // 0: the one-zone base class
        QTest::addColumn<int>("zones");
        QTest::addColumn<QList<int>>("xs");
        QTest::addColumn<QList<int>>("ys");

        // Each row lists the target columns and rows; targets run row by row. For 9 zones, the
        // 1720 pixels between the margins split into integer steps of 573, giving 100, 673, 1246,
        // 1819, one short of 1820. The 880 vertical pixels give steps of 293.
        const QList<int> corners = {100, 1820};
        QTest::newRow("base class: one zone") << 0 << 1 << corners << QList<int>{100, 980};
        QTest::newRow("1") << 1 << 1 << corners << QList<int>{100, 980};
        QTest::newRow("4") << 4 << 4 << QList<int>{100, 960, 1820} << QList<int>{100, 540, 980};
        // Per the rows, requests round down to a square count: 8 to 4, 10 to 9, 24 to 16 and 30 to
        // 25. Zero and negative requests become one zone.
        QTest::newRow("8 gives 4") << 8 << 4 << QList<int>{100, 960, 1820} << QList<int>{100, 540, 980};
        QTest::newRow("10 gives 9") << 10 << 9 << QList<int>{100, 673, 1246, 1819} << QList<int>{100, 393, 686, 979};
        QTest::newRow("24 gives 16") << 24 << 16 << QList<int>{100, 530, 960, 1390, 1820}
                                     << QList<int>{100, 320, 540, 760, 980};
        QTest::newRow("30 gives 25") << 30 << 25 << QList<int>{100, 444, 788, 1132, 1476, 1820}
                                     << QList<int>{100, 276, 452, 628, 804, 980};
        QTest::newRow("0 gives 1") << -1 << 1 << corners << QList<int>{100, 980};
        QTest::newRow("-5 gives 1") << -5 << 1 << corners << QList<int>{100, 980};
    }

    void targets()
    {
        QFETCH(int, requested);
        QFETCH(int, zones);
        QFETCH(QList<int>, xs);
        QFETCH(QList<int>, ys);

        std::unique_ptr<VTNCalibration> calibration;
        if (requested == 0) {
            calibration = std::make_unique<VTNCalibration>(kScreen, nullptr);
        } else {
            auto multi = std::make_unique<VTNCalibrationMultiZone>(kScreen, nullptr);
            // A requested value of -1 stands for setNumZones(0), because 0 in that column selects
            // the base class.
            multi->setNumZones(requested == -1 ? 0 : requested);
            QCOMPARE(multi->numZones(), zones);
            calibration = std::move(multi);
        }
        QList<QPoint> expected;
        for (int y : ys) {
            for (int x : xs)
                expected.append(QPoint(x, y));
        }
        QCOMPARE(calibration->screenPoints(), expected);
        QCOMPARE(calibration->d_func()->numZones, zones);
    }

    void devicePointsAreScaledTargets()
    {
        const Simulated s = attach(configFor(2)); // 8200 x 4650
        // Worked example: 100 * 8200 / 1920 = 427.08 and 100 * 4650 / 1080 = 430.56 become 427 and
        // 430. Likewise 1820 * 8200 / 1920 = 7772.9 becomes 7772, so device points are truncated,
        // not rounded.
        VTNCalibration calibration(kScreen, s.device.get());
        QCOMPARE(calibration.screenPoints(),
                 (QList<QPoint>{{100, 100}, {1820, 100}, {100, 980}, {1820, 980}}));
        QCOMPARE(calibration.devicePoints(),
                 (QList<QPoint>{{427, 430}, {7772, 430}, {427, 4219}, {7772, 4219}}));
    }

    void repositionPoints()
    {
        const Simulated s = attach(configFor(2));
        VTNCalibrationMultiZone calibration(kScreen, s.device.get());
        calibration.setNumZones(9);
        // The corners are given bottom-right first, yet the targets come out as the rectangle
        // 300,200 to 1500,800. The grid falls back to one zone.
        calibration.repositionPoints(QPoint(1500, 800), QPoint(300, 200));

        QCOMPARE(calibration.numZones(), 1);
        QVERIFY(calibration.d_func()->repositioned);
        QCOMPARE(calibration.screenPoints(), (QList<QPoint>{{300, 200}, {1500, 200}, {300, 800}, {1500, 800}}));
        // The same truncation applies: 300 * 8200 / 1920 = 1281.25 gives 1281, and 800 * 4650 /
        // 1080 = 3444.4 gives 3444.
        QCOMPARE(calibration.devicePoints(),
                 (QList<QPoint>{{1281, 861}, {6406, 861}, {1281, 3444}, {6406, 3444}}));

        QVERIFY(calibration.setTouchPoints(toF(calibration.devicePoints())));
        const VTNCalibrationZone& zone = calibration.d_func()->zones.first();
        // The single zone reaches the edges of the controller's range.
        QCOMPARE(zone.corners[0].devicePoint, QPoint(0, 0));
        QCOMPARE(zone.corners[3].devicePoint, QPoint(8200, 4650));
        QCOMPARE(calibration.orientation(), 0);

        // A new grid forgets the rectangle.
        calibration.setNumZones(4);
        QVERIFY(!calibration.d_func()->repositioned);
        // Four zones make a 3 x 3 grid, hence 9 targets.
        QCOMPARE(calibration.screenPoints().size(), 9);
    }

    void screensTooSmallForTargets_data()
    {
        QTest::addColumn<QPoint>("screen");
        QTest::addColumn<int>("zones");
        QTest::addColumn<int>("targets");

        // A screen no larger than the two 100-pixel margins leaves nothing between them and gets
        // no targets.
        QTest::newRow("exactly the margins") << QPoint(200, 200) << 1 << 0;
        QTest::newRow("narrower than the margins") << QPoint(150, 1080) << 1 << 0;
        QTest::newRow("empty") << QPoint(0, 0) << 1 << 0;
        QTest::newRow("negative") << QPoint(-10, 500) << 4 << 0;
        // 203 pixels leave 3 between the margins; spread over 5 zones that is a step of 0, so
        // there are no targets. In the next row, 14 pixels over 5 zones gives a step of 2.
        // Stepping 2 from 100 to 114 yields 8 columns, so there are 8 x 8 = 64 targets rather than
        // 36.
        QTest::newRow("too few pixels per zone") << QPoint(203, 203) << 25 << 0;
        // A step of 2 pixels for 5 zones runs past 6 columns.
        QTest::newRow("not a grid of the zones") << QPoint(214, 214) << 25 << 64;
    }

    void screensTooSmallForTargets()
    {
        QFETCH(QPoint, screen);
        QFETCH(int, zones);
        QFETCH(int, targets);
        const Simulated s = attach(configFor(2));
        VTNCalibrationMultiZone calibration(screen, s.device.get());
        calibration.setNumZones(zones);
        QCOMPARE(calibration.screenPoints().size(), targets);

        // Whatever targets exist get distinct touches, so any refusal comes from the screen and
        // not from the points.
        QList<QPointF> touched;
        for (int i = 0; i < targets; ++i)
            touched.append(QPointF(100 + 97 * i, 200 + 61 * (i % 7)));
        // Both the fit and the write must refuse such a calibration.
        QVERIFY(!calibration.setTouchPoints(touched));
        QVERIFY(!calibration.valid());
        QVERIFY(!calibration.writeDataToDevice(s.device.get()));
    }

    // --- matrices, orientation and flips -------------------------------------

    void identityFromIdealTouches_data()
    {
        QTest::addColumn<int>("zones");
        // One row for each square zone count up to 25.
        for (int zones : {1, 4, 9, 16, 25})
            QTest::addRow("%d", zones) << zones;
    }

    void identityFromIdealTouches()
    {
        QFETCH(int, zones);
        const Simulated s = attach(configFor(2));
        VTNCalibrationMultiZone calibration(kScreen, s.device.get());
        calibration.setNumZones(zones);

        // Touching exactly at the device points leaves nothing to correct. Each zone's matrix,
        // scaled to h8 = 1, must therefore equal identity within 1e-9.
        QVERIFY(calibration.setTouchPoints(toF(calibration.devicePoints())));
        QVERIFY(calibration.valid());
        QCOMPARE(calibration.zoneCount(), zones);
        QCOMPARE(calibration.orientation(), 0);
        QCOMPARE(calibration.flipX(), 0);
        QCOMPARE(calibration.flipY(), 0);
        for (const VTNCalibrationZone& zone : calibration.d_func()->zones) {
            QVERIFY(zone.usable);
            const VTNMatrix3 m = normalised(zone.matrix);
            const VTNMatrix3 identity;
            for (int i = 0; i < 9; ++i)
                QVERIFY2(std::abs(m.h[std::size_t(i)] - identity.h[std::size_t(i)]) < 1e-9,
                         qPrintable(QString::number(i)));
        }
        // matrix() hands out the first zone's matrix as it is stored.
        const QMatrix3x3 first = calibration.matrix();
        const VTNMatrix3& stored = calibration.d_func()->zones.first().matrix;
        // The QMatrix3x3 is indexed (row, column) over h in row order, so (1,1) is h[4] and (2,0)
        // is h[6].
        QCOMPARE(first(1, 1), float(stored.h[4]));
        QCOMPARE(first(2, 0), float(stored.h[6]));
        // The stored matrix is not normalised, so the off-diagonal and diagonal terms are checked
        // relative to (2,2).
        QVERIFY(std::abs(first(0, 1)) <= 1e-9f * std::abs(first(2, 2)));
        QVERIFY(std::abs(first(0, 0) / first(2, 2) - 1.0f) < 1e-6f);
    }

    void withoutAControllerNothingIsCalibrated()
    {
        // Targets are laid out, but without the controller's range there is
        // nothing to map them onto.
        VTNCalibration calibration(kScreen, nullptr);
        QVERIFY(calibration.matrix().isIdentity());
        QCOMPARE(calibration.zoneCount(), 0);
        // Without a range every target scales to (0, 0), and the four touches then cannot be
        // fitted.
        QCOMPARE(calibration.devicePoints(), (QList<QPoint>{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
        QVERIFY(!calibration.setTouchPoints({{427, 430}, {7772, 430}, {427, 4219}, {7772, 4219}}));
        QVERIFY(!calibration.valid());
        QVERIFY(!calibration.readDataFromDevice(nullptr));
        QVERIFY(!calibration.writeDataToDevice(nullptr));
        QVERIFY(!calibration.deviceHasFeature(nullptr));
    }

    void orientationAndFlips_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<Touches>("touches");
        QTest::addColumn<int>("zones");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("flipX");
        QTest::addColumn<int>("flipY");

        // Column order: screen rotation, how the touches are bent, zone count, then the expected
        // orientation, flipX and flipY.
        QTest::newRow("ideal") << 0 << Touches::Ideal << 1 << 0 << 0 << 0;
        QTest::newRow("mirrored left to right") << 0 << Touches::MirrorX << 1 << 0 << 1 << 0;
        QTest::newRow("mirrored left to right, 4 zones") << 0 << Touches::MirrorX << 4 << 0 << 1 << 0;
        QTest::newRow("mirrored top to bottom") << 0 << Touches::MirrorY << 1 << 0 << 0 << 1;
        QTest::newRow("mirrored top to bottom, 9 zones") << 0 << Touches::MirrorY << 9 << 0 << 0 << 1;
        // Mirroring both axes is read as orientation 2, a half turn, with neither flip set.
        QTest::newRow("mirrored both ways: a half turn") << 0 << Touches::MirrorBoth << 1 << 2 << 0 << 0;
        // Swapped axes (slightly skewed, as real touches are: exactly swapped
        // axes leave a zero diagonal, which the usability test refuses).
        QTest::newRow("axes swapped") << 0 << Touches::Transposed << 1 << 1 << 0 << 1;
        QTest::newRow("axes swapped, 4 zones") << 0 << Touches::Transposed << 4 << 1 << 0 << 1;
        // Touches placed where the rotated screen would put them must give an orientation equal to
        // the rotation, with no flip set.
        for (int zones : {1, 4}) {
            for (int rotation = 0; rotation < 4; ++rotation)
                QTest::addRow("screen rotated %d, %d zones", rotation, zones)
                    << rotation << Touches::Rotated << zones << rotation << 0 << 0;
        }
    }

    void orientationAndFlips()
    {
        QFETCH(int, rotation);
        QFETCH(Touches, touches);
        QFETCH(int, zones);
        QFETCH(int, orientation);
        QFETCH(int, flipX);
        QFETCH(int, flipY);

        const Simulated s = attach(configFor(2));
        const QSize range = rangeOf(s);
        VTNCalibrationMultiZone calibration(kScreen, s.device.get());
        calibration.setNumZones(zones);
        calibration.setScreenRotation(rotation);
        QCOMPARE(calibration.screenRotation(), rotation);

        QList<QPointF> touched;
        const QList<QPoint> screen = calibration.screenPoints();
        const QList<QPoint> device = calibration.devicePoints();
        for (int i = 0; i < screen.size(); ++i) {
            const QPointF p(device.at(i));
            switch (touches) {
            case Touches::Ideal: touched.append(p); break;
            case Touches::MirrorX: touched.append(QPointF(range.width() - p.x(), p.y())); break;
            case Touches::MirrorY: touched.append(QPointF(p.x(), range.height() - p.y())); break;
            case Touches::MirrorBoth: touched.append(QPointF(range.width() - p.x(), range.height() - p.y())); break;
            case Touches::Transposed: {
                // Swaps the axes: screen y is scaled to the device width and screen x to the
                // height. Each coordinate then picks up a little of the other, 0.02 and 0.03.
                const double a = screen.at(i).y() * double(range.width()) / kScreen.y();
                const double b = screen.at(i).x() * double(range.height()) / kScreen.x();
                touched.append(QPointF(a + 0.02 * b, b + 0.03 * a));
                break;
            }
            case Touches::Rotated: touched.append(rotatedToDevice(rotation, screen.at(i), range)); break;
            }
        }
        QVERIFY(calibration.setTouchPoints(touched));
        QCOMPARE(calibration.orientation(), orientation);
        QCOMPARE(calibration.flipX(), flipX);
        QCOMPARE(calibration.flipY(), flipY);

        // Every zone carries its touched corners onto the screen corners in
        // controller units: the screen mapped for its rotation.
        for (const VTNCalibrationZone& zone : calibration.d_func()->zones) {
            for (const VTNCalibrationTarget& corner : zone.corners)
                QVERIFY(distance(mapped(zone.matrix, corner.touchedPoint), QPointF(corner.screenPoint)) < 0.5);
        }
        if (touches == Touches::Rotated) {
            // Touches where the rotated screen puts them need no correction.
            const VTNMatrix3 m = normalised(calibration.d_func()->zones.first().matrix);
            // Diagonal near 1 and off-diagonal terms near 0, within 1e-3.
            QVERIFY(std::abs(m.h[0] - 1) < 1e-3 && std::abs(m.h[4] - 1) < 1e-3);
            QVERIFY(std::abs(m.h[1]) < 1e-3 && std::abs(m.h[3]) < 1e-3);
        }
    }

    void projectiveDistortionIsRecovered_data()
    {
        QTest::addColumn<int>("zones");
        QTest::addColumn<int>("product");
        for (int zones : {1, 4, 9})
            QTest::addRow("%d zones", zones) << zones << 2;
        // The last row repeats 9 zones on product 4's range.
        QTest::newRow("9 zones, ORVA LUMO") << 9 << 4;
    }

    void projectiveDistortionIsRecovered()
    {
        QFETCH(int, zones);
        QFETCH(int, product);
        const Simulated s = attach(configFor(product));
        const VTNMatrix3 distortion = mildDistortion();
        auto calibration = calibrated(s, zones, distortion);
        QVERIFY(calibration->valid());
        QCOMPARE(calibration->zoneCount(), zones);
        QCOMPARE(calibration->orientation(), 0);
        QCOMPARE(calibration->flipX() + calibration->flipY(), 0);

        for (const VTNCalibrationZone& zone : calibration->d_func()->zones) {
            QVERIFY(zone.usable);
            // The corners land on the expected points...
            for (const VTNCalibrationTarget& corner : zone.corners) {
                const QPointF expected(corner.screenPoint);
                QVERIFY2(distance(mapped(zone.matrix, corner.touchedPoint), expected) < 0.5,
                         qPrintable(QStringLiteral("corner at %1,%2").arg(expected.x()).arg(expected.y())));
            }
            // ...and so does the inside of the zone: the distortion is undone.
            const QPointF a(zone.corners[0].screenPoint);
            const QPointF d(zone.corners[3].screenPoint);
            const QPointF span = d - a;
            // Three points inside the zone are distorted and mapped back: its centre, a point a
            // quarter of the way across, and one off the diagonal. Landing within 0.5 shows that
            // the fit undoes the distortion between the corners, not only at them.
            for (const QPointF& p : {a + span / 2, a + span * 0.25, a + QPointF(span.x() * 0.8, span.y() * 0.3)}) {
                const QPointF back = mapped(zone.matrix, mapped(distortion, p));
                QVERIFY2(distance(back, p) < 0.5, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
            }
        }
    }

    void zonesAreSortedAndInverted()
    {
        // Touched points mirrored left to right: the sensor is inverted in x,
        // the zones' device points are mirrored and sorted by their first corner.
        const Simulated s = attach(configFor(2));
        auto calibration = calibrated(s, 4, VTNMatrix3(), true);
        QVERIFY(calibration->valid());
        const auto& zones = calibration->d_func()->zones;
        QCOMPARE(zones.size(), 4);
        QList<QPoint> firstCorners;
        for (const VTNCalibrationZone& zone : zones)
            firstCorners.append(zone.corners[0].devicePoint);
        // Grid zone (0, 1) had device x 4100..8200, mirrored to 0..4100: it sorts first.
        QCOMPARE(firstCorners, (QList<QPoint>{{0, 0}, {4100, 0}, {0, 2325}, {4100, 2325}}));
        // After mirroring, the first zone's second corner is its right-hand one at 4100. Its first
        // touched x is 8200 - 4100, the mirrored grid line.
        QCOMPARE(zones.at(0).corners[1].devicePoint, QPoint(4100, 0));
        QCOMPARE(zones.at(0).corners[0].touchedPoint.x(), 8200.0 - 4100);
    }

    void invalidTouches_data()
    {
        QTest::addColumn<QList<QPointF>>("touched");

        // Each row must be refused, and the refusal also drops the good calibration set before it.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("three of four") << QList<QPointF>{{427, 430}, {7772, 430}, {427, 4219}};
        QTest::newRow("five of four") << QList<QPointF>{{427, 430}, {7772, 430}, {427, 4219}, {7772, 4219}, {1, 1}};
        QTest::newRow("none") << QList<QPointF>{};
        QTest::newRow("duplicate") << QList<QPointF>{{427, 430}, {7772, 430}, {427, 430}, {7772, 4219}};
        // Points closer together than the duplicate tolerance count as the same touch.
        QTest::newRow("duplicate within 1e-12")
            << QList<QPointF>{{427, 430}, {7772, 430}, {427 + 1e-13, 430 - 1e-13}, {7772, 4219}};
        // Collinear points leave no projective mapping, whether all four or three of them lie on
        // one line.
        QTest::newRow("all on one line") << QList<QPointF>{{1000, 1000}, {3000, 1000}, {5000, 1000}, {7000, 1000}};
        QTest::newRow("all on a slanted line")
            << QList<QPointF>{{1000, 1000}, {3000, 2000}, {5000, 3000}, {7000, 4000}};
        QTest::newRow("three on one line") << QList<QPointF>{{1000, 1000}, {7000, 1000}, {4000, 1000}, {7000, 4000}};
        QTest::newRow("not a number") << QList<QPointF>{{427, 430}, {nan, 430}, {427, 4219}, {7772, 4219}};
        // (-1, -1) marks a skipped target; with every target skipped there is nothing to fit.
        QTest::newRow("every target skipped") << QList<QPointF>{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    }

    void invalidTouches()
    {
        QFETCH(QList<QPointF>, touched);
        const Simulated s = attach(configFor(2));
        VTNCalibrationMultiZone calibration(kScreen, s.device.get());
        // A valid calibration is set first, so the test shows that a bad set replaces it rather
        // than being ignored.
        QVERIFY(calibration.setTouchPoints(toF(calibration.devicePoints())));
        QVERIFY(calibration.valid());

        QVERIFY(!calibration.setTouchPoints(touched));
        QVERIFY(!calibration.valid());
        s.controller->clearCommandLog();
        QVERIFY(!calibration.writeDataToDevice(s.device.get()));
        // A refused calibration sends nothing at all to the controller.
        QVERIFY(s.controller->commandLog().isEmpty());
    }

    void skippedTargets_data()
    {
        QTest::addColumn<QList<int>>("skipped");
        QTest::addColumn<int>("zones");

        // Targets are numbered row by row over the 3 x 3 grid of a 4-zone calibration. Target 0 is
        // the top-left corner, 8 the bottom-right, 1 the top edge's middle, and 4 the centre that
        // all four zones share.
        QTest::newRow("none") << QList<int>{} << 4;
        QTest::newRow("a corner of the screen") << QList<int>{0} << 3;
        // Both skipped targets are (-1, -1), yet they are not refused as duplicates of each other.
        QTest::newRow("two corners (equal points are not duplicates)") << QList<int>{0, 8} << 2;
        QTest::newRow("an edge middle") << QList<int>{1} << 2;
        // The centre belongs to every zone, so skipping it loses all four zones and the fit fails.
        QTest::newRow("the centre") << QList<int>{4} << 0;
    }

    void skippedTargets()
    {
        QFETCH(QList<int>, skipped);
        QFETCH(int, zones);
        const Simulated s = attach(configFor(2));
        VTNCalibrationMultiZone calibration(kScreen, s.device.get());
        calibration.setNumZones(4);
        QList<QPointF> touched = toF(calibration.devicePoints());
        for (int i : skipped)
            touched[i] = QPointF(-1, -1);
        // setTouchPoints() succeeds exactly when at least one zone keeps all four of its corners.
        QCOMPARE(calibration.setTouchPoints(touched), zones > 0);
        QCOMPARE(calibration.zoneCount(), zones);
        QCOMPARE(calibration.valid(), zones > 0);
    }

    // --- the file block ---------------------------------------------------------

    void fileBlockLayout()
    {
        const Simulated s = attach(configFor(2));
        auto calibration = calibrated(s, 9, mildDistortion(), true);
        QVERIFY(calibration->valid());
        const QByteArray block = fileBlock(*calibration);
        // 5240 bytes: a 40-byte header and 25 zone records of 208 bytes each.
        QCOMPARE(block.size(), 5240);

        // The header as checked here, all little-endian: zone count at 0, screen width and height
        // at 4 and 8, device range at 12 and 16, rotation at 20, orientation at 24, flipX at 28,
        // flipY at 32, and a valid byte at 36.
        QCOMPARE(int32At(block, 0), 9);
        QCOMPARE(int32At(block, 4), 1920);
        QCOMPARE(int32At(block, 8), 1080);
        QCOMPARE(int32At(block, 12), 8200);
        QCOMPARE(int32At(block, 16), 4650);
        QCOMPARE(int32At(block, 20), 0);
        QCOMPARE(int32At(block, 24), 0);
        // The mirror in x shows up as flipX 1.
        QCOMPARE(int32At(block, 28), 1);
        QCOMPARE(int32At(block, 32), 0);
        QCOMPARE(block.mid(36, 4), QByteArray("\x01\x00\x00\x00", 4));

        const VTNCalibrationZone& zone = calibration->d_func()->zones.first();
        // Each record holds four 32-byte corners. A corner has its device point as two int32 at 0,
        // its screen point as two int32 at 8, and its touched point as two doubles at 16. After
        // the corners come nine matrix doubles at 128, a usable byte at 200 and 7 zero bytes.
        QCOMPARE(int32At(block, 40), zone.corners[0].devicePoint.x());
        QCOMPARE(int32At(block, 48), zone.corners[0].screenPoint.x());
        QCOMPARE(doubleAt(block, 56), zone.corners[0].touchedPoint.x());
        // Corner 3's touched y sits at 3 * 32 + 16 + 8 inside the first record.
        QCOMPARE(doubleAt(block, 40 + 3 * 32 + 16 + 8), zone.corners[3].touchedPoint.y());
        for (int i = 0; i < 9; ++i)
            QCOMPARE(doubleAt(block, 40 + 128 + 8 * i), zone.matrix.h[std::size_t(i)]);
        // With 9 zones in use, the 16 unused slots of 208 bytes start at 40 + 9 * 208.
        QCOMPARE(block.at(40 + 200), '\x01');
        QCOMPARE(block.mid(40 + 201, 7), QByteArray(7, '\0'));
        // Unused slots are zero.
        QCOMPARE(block.mid(40 + 9 * 208), QByteArray(16 * 208, '\0'));
    }

    void fileBlockRoundTrip_data()
    {
        QTest::addColumn<int>("zones");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("mirrorX");
        // The rows cover one zone, a mirrored grid, the full 25 zones and a rotated screen.
        QTest::newRow("1 zone") << 1 << 0 << false;
        QTest::newRow("9 zones, mirrored") << 9 << 0 << true;
        QTest::newRow("25 zones") << 25 << 0 << false;
        QTest::newRow("4 zones, rotated") << 4 << 3 << false;
    }

    void fileBlockRoundTrip()
    {
        QFETCH(int, zones);
        QFETCH(int, rotation);
        QFETCH(bool, mirrorX);
        const Simulated s = attach(configFor(2));
        auto calibration = std::make_unique<VTNCalibrationMultiZone>(kScreen, s.device.get());
        calibration->setNumZones(zones);
        calibration->setScreenRotation(rotation);
        QList<QPointF> touched;
        for (const QPoint& p : calibration->screenPoints()) {
            // Touches are placed where the rotated screen puts them, then distorted, then mirrored
            // across the 8200-wide range if asked.
            QPointF t = mapped(mildDistortion(), rotatedToDevice(rotation, p, rangeOf(s)));
            touched.append(mirrorX ? QPointF(8200 - t.x(), t.y()) : t);
        }
        QVERIFY(calibration->setTouchPoints(touched));
        const QByteArray block = fileBlock(*calibration);

        // Made with no screen and no device, so everything the restored object holds comes from
        // the block.
        VTNCalibration restored(QPoint(0, 0), nullptr);
        loadBlock(restored, block);
        const VTNCalibrationPrivate* a = calibration->d_func();
        const VTNCalibrationPrivate* b = restored.d_func();
        QCOMPARE(b->numZones, a->numZones);
        QCOMPARE(b->screenSize, a->screenSize);
        QCOMPARE(b->deviceWidth, a->deviceWidth);
        QCOMPARE(b->deviceHeight, a->deviceHeight);
        QCOMPARE(b->screenRotation, rotation);
        QCOMPARE(restored.orientation(), calibration->orientation());
        QCOMPARE(restored.flipX(), calibration->flipX());
        QCOMPARE(restored.flipY(), calibration->flipY());
        QVERIFY(restored.valid());
        QCOMPARE(restored.zoneCount(), zones);
        for (int i = 0; i < zones; ++i) {
            const VTNCalibrationZone& x = a->zones.at(i);
            const VTNCalibrationZone& y = b->zones.at(i);
            QCOMPARE(y.matrix.h, x.matrix.h);
            QCOMPARE(y.usable, x.usable);
            for (int k = 0; k < 4; ++k) {
                QCOMPARE(y.corners[std::size_t(k)].devicePoint, x.corners[std::size_t(k)].devicePoint);
                QCOMPARE(y.corners[std::size_t(k)].screenPoint, x.corners[std::size_t(k)].screenPoint);
                QCOMPARE(y.corners[std::size_t(k)].touchedPoint, x.corners[std::size_t(k)].touchedPoint);
            }
        }
        // Serialising the restored object gives the same bytes, so the load loses nothing.
        QCOMPARE(fileBlock(restored), block);
        // The restored calibration can be written to the controller it was made for.
        QVERIFY(restored.writeDataToDevice(s.device.get()));
    }

    void corruptFileBlocks_data()
    {
        // Each row corrupts a good 4-zone block, using the offsets from fileBlockLayout.
        QTest::addColumn<Corruption>("corrupt");
        QTest::addColumn<int>("zones"); // zones kept; -1: not checked
        QTest::addColumn<bool>("checked"); // what the checked read makes of it
        QTest::addColumn<bool>("valid");   // the block as restored can be written

        using F = Corruption;
        // Header damage of each kind tested is refused by the checked read, leaves no zones and
        // sends nothing. The kinds are: zone counts of 0, 26 or negative; negative sizes; a range
        // wider than 16 bits; rotation 4 or -1; orientation 9; flipX 2; flipY -1.
        QTest::newRow("zero-filled") << F([](QByteArray& b) { b.fill('\0'); }) << 0 << false << false;
        QTest::newRow("0 zones") << F([](QByteArray& b) { putInt32(b, 0, 0); }) << 0 << false << false;
        QTest::newRow("26 zones") << F([](QByteArray& b) { putInt32(b, 0, 26); }) << 0 << false << false;
        QTest::newRow("negative zones") << F([](QByteArray& b) { putInt32(b, 0, -4); }) << 0 << false << false;
        // A count of 3 over four records still keeps 4 zones on the unchecked load, yet neither
        // read treats the block as usable.
        QTest::newRow("fewer zones counted than held")
            << F([](QByteArray& b) { putInt32(b, 0, 3); }) << 4 << false << false;
        QTest::newRow("negative screen") << F([](QByteArray& b) { putInt32(b, 8, -1080); }) << 0 << false << false;
        QTest::newRow("negative device width")
            << F([](QByteArray& b) { putInt32(b, 12, -8200); }) << 0 << false << false;
        QTest::newRow("device wider than 16 bits")
            << F([](QByteArray& b) { putInt32(b, 12, 70000); }) << 0 << false << false;
        QTest::newRow("rotation 4") << F([](QByteArray& b) { putInt32(b, 20, 4); }) << 0 << false << false;
        QTest::newRow("rotation -1") << F([](QByteArray& b) { putInt32(b, 20, -1); }) << 0 << false << false;
        QTest::newRow("orientation 9") << F([](QByteArray& b) { putInt32(b, 24, 9); }) << 0 << false << false;
        QTest::newRow("flipX 2") << F([](QByteArray& b) { putInt32(b, 28, 2); }) << 0 << false << false;
        QTest::newRow("flipY -1") << F([](QByteArray& b) { putInt32(b, 32, -1); }) << 0 << false << false;
        // With the valid byte at 36 cleared, the checked read accepts the block, but the result
        // cannot be written.
        QTest::newRow("not valid") << F([](QByteArray& b) { b[36] = 0; }) << 4 << true << false;
        // Offset 40 + 208 + 128 + 8 is h[1] of the second zone's matrix. The next row's 40 + 2 *
        // 208 + 128 + 32 is h[4], the diagonal, of the third zone.
        QTest::newRow("matrix element not a number")
            << F([](QByteArray& b) { putDouble(b, 40 + 208 + 128 + 8, std::numeric_limits<double>::quiet_NaN()); })
            << 4 << false << false;
        // A matrix the controller could not use loads, but is never written.
        QTest::newRow("matrix diagonal zero")
            << F([](QByteArray& b) { putDouble(b, 40 + 2 * 208 + 128 + 32, 0); }) << 4 << true << false;
        // Offset 40 + 16 is the first zone's first touched x. An infinite value there is refused
        // like NaN.
        QTest::newRow("touched point infinite")
            << F([](QByteArray& b) { putDouble(b, 40 + 16, std::numeric_limits<double>::infinity()); }) << 4 << false
            << false;
        // The usable byte repeats what the matrix says; files made from a
        // controller's zones leave it 0.
        QTest::newRow("usable flag cleared") << F([](QByteArray& b) { b[40 + 3 * 208 + 200] = 0; }) << 4 << true << true;
        // The usable byte sits at 200 in each record. Clearing it in every zone still loads and
        // writes.
        QTest::newRow("every usable flag cleared") << F([](QByteArray& b) {
            for (int zone = 0; zone < 4; ++zone)
                b[40 + zone * 208 + 200] = 0;
        }) << 4 << true << true;
        // Patterned bytes across the whole block break the header, so nothing loads.
        QTest::newRow("garbage") << F([](QByteArray& b) {
            for (int i = 0; i < b.size(); ++i)
                b[i] = char((i * 37 + 11) & 0xFF);
        }) << 0 << false << false;
        // Only the records get the pattern, so the number of zones that survive is not fixed and
        // is not compared. The block must still be refused and not written.
        QTest::newRow("garbage zones behind a sane header") << F([](QByteArray& b) {
            for (int i = 40; i < b.size(); ++i)
                b[i] = char((i * 53 + 7) & 0xFF);
        }) << -1 << false << false;
    }

    void corruptFileBlocks()
    {
        QFETCH(Corruption, corrupt);
        QFETCH(int, zones);
        QFETCH(bool, checked);
        QFETCH(bool, valid);
        const Simulated s = attach(configFor(2));
        auto source = calibrated(s, 4, mildDistortion());
        QVERIFY(source->valid());
        QByteArray block = fileBlock(*source);
        corrupt(block);

        VTNCalibration restored(kScreen, s.device.get());
        loadBlock(restored, block);
        // valid() after the unchecked load must match whether a write goes through. The command
        // log stays empty exactly when the write is refused.
        QCOMPARE(restored.valid(), valid);
        if (zones >= 0)
            QCOMPARE(restored.zoneCount(), zones);
        // Even a garbage count never leaves more than 25 zones.
        QVERIFY(restored.zoneCount() <= 25);
        s.controller->clearCommandLog();
        QCOMPARE(restored.writeDataToDevice(s.device.get()), valid);
        QCOMPARE(s.controller->commandLog().isEmpty(), !valid);
        // Whatever was restored can be serialised again without harm.
        QCOMPARE(fileBlock(restored).size(), 5240);

        // The checked read refuses the block and leaves the held calibration alone.
        const QByteArray before = fileBlock(*source);
        // copyFromChecked() is given the block's real length, and its result is the "checked"
        // column.
        QCOMPARE(source->d_func()->copyFromChecked(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                                   std::size_t(block.size())),
                 checked);
        if (!checked) {
            QCOMPARE(fileBlock(*source), before);
            QVERIFY(source->valid());
        } else {
            // An accepted block replaces the source's calibration, so the source's validity now
            // follows the block.
            QCOMPARE(source->valid(), valid);
        }
    }

    // What a controller without a calibration gives: "csize" 0 clamped to
    // one zone, no zone records, valid set. The block loads and writes
    // nothing.
    void uncalibratedControllerBlockLoads()
    {
        QByteArray block(5240, '\0');
        putInt32(block, 0, 1);
        putInt32(block, 12, 8200);
        putInt32(block, 16, 4600);
        block[36] = 1;
        const Simulated s = attach(configFor(2));
        VTNCalibration restored(QPoint(0, 0), nullptr);
        QVERIFY(restored.d_func()->copyFromChecked(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                                   std::size_t(block.size())));
        QCOMPARE(restored.zoneCount(), 0);
        QVERIFY(!restored.valid());
        s.controller->clearCommandLog();
        QVERIFY(!restored.writeDataToDevice(s.device.get()));
        QVERIFY(s.controller->commandLog().isEmpty());
    }

    void checkedReadNeedsTheWholeBlock()
    {
        const Simulated s = attach(configFor(2));
        auto source = calibrated(s, 4, mildDistortion());
        const QByteArray block = fileBlock(*source);
        VTNCalibration restored(QPoint(0, 0), nullptr);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.constData());
        // A block one byte short or a null pointer is refused, and the refused reads leave the
        // empty object with no zones.
        QVERIFY(!restored.d_func()->copyFromChecked(bytes, 5239));
        QVERIFY(!restored.d_func()->copyFromChecked(nullptr, 5240));
        QCOMPARE(restored.zoneCount(), 0);
        QVERIFY(restored.d_func()->copyFromChecked(bytes, 5240));
        QCOMPARE(restored.zoneCount(), 4);
        QVERIFY(restored.valid());
        // The accepted bytes serialise back unchanged.
        QCOMPARE(fileBlock(restored), block);
    }

    // --- the controller ---------------------------------------------------------

    void writeAndReadBack_data()
    {
        QTest::addColumn<int>("zones");
        QTest::addColumn<bool>("mirrorX");
        QTest::newRow("1 zone") << 1 << false;
        QTest::newRow("4 zones, mirrored") << 4 << true;
        QTest::newRow("9 zones") << 9 << false;
        QTest::newRow("25 zones, mirrored") << 25 << true;
    }

    void writeAndReadBack()
    {
        QFETCH(int, zones);
        QFETCH(bool, mirrorX);
        const Simulated s = attach(configFor(2));
        auto written = calibrated(s, zones, mildDistortion(), mirrorX);
        QVERIFY(written->valid());
        QCOMPARE(written->flipX(), mirrorX ? 1 : 0);
        s.device->d_func()->settingsVersion(); // asked once, by the variant check
        // Clearing after the version query keeps that query out of the expected command names.
        s.controller->clearCommandLog();
        QVERIFY(written->writeDataToDevice(s.device.get()));

        // Every zone as one block, then the flips and the switch.
        QByteArrayList expectedNames;
        for (int i = 0; i < zones; ++i)
            expectedNames << "cmatrix";
        expectedNames << "cfo" << "cenable";
        QCOMPARE(s.controller->commandNames(), expectedNames);
        const QList<VTNSimCommand> blocks = commandsNamed(*s.controller, "cmatrix");
        const auto& heldZones = written->d_func()->zones;
        for (int i = 0; i < zones; ++i) {
            const QByteArray payload = blocks.at(i).payload;
            // Each write payload starts with "bs ". Bytes 42 and 43, where reads put the zone
            // index, stay zero on writes.
            QCOMPARE(payload.left(3), QByteArray("bs "));
            QCOMPARE(payload.mid(42, 2), QByteArray(2, '\0'));
            // The nine matrix values are sent as 32-bit floats from byte 3, so only float
            // precision reaches the controller.
            for (int k = 0; k < 9; ++k)
                QCOMPARE(floatAt(payload, 3 + 4 * k), float(heldZones.at(i).matrix.h[std::size_t(k)]));
            const QPointF t = heldZones.at(i).corners[2].touchedPoint;
            // Touched corners follow from byte 44 as 16-bit pairs, four bytes per corner. Corner 2
            // sits at 44 + 8 and 44 + 10, truncated to whole units.
            QCOMPARE(int(qFromLittleEndian<quint16>(payload.constData() + 44 + 8)), int(t.x()));
            QCOMPARE(int(qFromLittleEndian<quint16>(payload.constData() + 44 + 10)), int(t.y()));
        }
        // cfo carries flipX, flipY and orientation in that order, so a mirror in x is "1 0 0".
        QCOMPARE(commandsNamed(*s.controller, "cfo").first().value, QByteArray(mirrorX ? "1 0 0" : "0 0 0"));
        QCOMPARE(commandsNamed(*s.controller, "cenable").first().value, QByteArray("1"));
        QCOMPARE(s.controller->value("cfo"), QByteArray(mirrorX ? "1 0 0" : "0 0 0"));

        // A new object reads the same calibration back.
        s.controller->clearCommandLog();
        // Constructing with a device reads the calibration from it.
        VTNCalibrationMultiZone read(kScreen, s.device.get());
        QVERIFY(read.valid());
        QCOMPARE(read.numZones(), zones);
        QCOMPARE(read.zoneCount(), zones);
        QCOMPARE(read.flipX(), written->flipX());
        QCOMPARE(read.flipY(), written->flipY());
        QCOMPARE(read.orientation(), written->orientation());
        for (int i = 0; i < zones; ++i) {
            const VTNCalibrationZone& a = heldZones.at(i);
            const VTNCalibrationZone& b = read.d_func()->zones.at(i);
            // Read-back matrices match to float precision, and touched points come back as the
            // truncated integers the write sent.
            for (int k = 0; k < 9; ++k)
                QCOMPARE(float(b.matrix.h[std::size_t(k)]), float(a.matrix.h[std::size_t(k)]));
            for (int k = 0; k < 4; ++k) {
                const QPointF t = a.corners[std::size_t(k)].touchedPoint;
                QCOMPARE(b.corners[std::size_t(k)].touchedPoint, QPointF(int(t.x()), int(t.y())));
            }
        }
        // The reads asked for each zone by index.
        const QList<VTNSimCommand> reads = commandsNamed(*s.controller, "cmatrix");
        QCOMPARE(reads.size(), zones);
        for (int i = 0; i < zones; ++i) {
            QCOMPARE(reads.at(i).payload.left(3), QByteArray("bg "));
            // Reads send "bg " with the zone index as a little-endian 16-bit value at byte 42.
            QCOMPARE(int(qFromLittleEndian<quint16>(reads.at(i).payload.constData() + 42)), i);
        }
        // The targets follow the zones read.
        QCOMPARE(read.screenPoints().size(), (read.d_func()->side() + 1) * (read.d_func()->side() + 1));

        // What was read can be written again and survives the file block.
        VTNCalibration filed(QPoint(0, 0), nullptr);
        loadBlock(filed, fileBlock(read));
        QCOMPARE(filed.zoneCount(), zones);
        QVERIFY(filed.valid());
        QVERIFY(filed.writeDataToDevice(s.device.get()));
        VTNCalibration again(kScreen, s.device.get());
        QCOMPARE(again.zoneCount(), zones);
        // Only the zone records from byte 40 on are compared, not the header.
        QCOMPARE(fileBlock(again).mid(40), fileBlock(read).mid(40));
    }

    void writeReplacesTheStoredZones()
    {
        const Simulated s = attach(configFor(2));
        // A write of 9 zones followed by one of 1 leaves csize at 1. A write therefore replaces
        // the stored zones rather than adding to them.
        QVERIFY(calibrated(s, 9, mildDistortion())->writeDataToDevice(s.device.get()));
        QCOMPARE(s.device->d_func()->request(QStringLiteral("csize")), QStringLiteral("9"));
        QVERIFY(calibrated(s, 1, mildDistortion())->writeDataToDevice(s.device.get()));
        QCOMPARE(s.device->d_func()->request(QStringLiteral("csize")), QStringLiteral("1"));
        VTNCalibration read(kScreen, s.device.get());
        QCOMPARE(read.zoneCount(), 1);
    }

    void writeRefused_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("nothing calibrated") << "empty";
        QTest::newRow("no device") << "null";
        // A calibration made on product 2 is offered to product 4 and its range.
        QTest::newRow("another controller's range") << "range";
        // Firmware 0x011E with settings 2.000, which variantSelection shows supports only the base
        // calibration.
        QTest::newRow("firmware without the variant") << "variant";
        // A stub process holds the device lock.
        QTest::newRow("device held by a process") << "locked";
    }

    void writeRefused()
    {
        QFETCH(QString, why);
        const Simulated s = attach(configFor(2));
        std::unique_ptr<VTNCalibrationMultiZone> calibration =
            why == "empty" ? std::make_unique<VTNCalibrationMultiZone>(kScreen, s.device.get())
                           : calibrated(s, 4, mildDistortion());
        Simulated target = attach(why == "range"     ? configFor(4)
                                      : why == "variant" ? configFor(2, 0x011E, QStringLiteral("2.000"))
                                                         : configFor(2));
        VTNStubProcess owner;
        if (why == "locked")
            target.device->lock(&owner);
        target.controller->clearCommandLog();

        // Whatever the reason for the refusal, none of the calibration commands may reach the
        // controller.
        QVERIFY(!calibration->writeDataToDevice(why == "null" ? nullptr : target.device.get()));
        const QByteArrayList sent = target.controller->commandNames();
        QVERIFY2(!sent.contains("cmatrix") && !sent.contains("cfo") && !sent.contains("cenable"),
                 sent.join(' ').constData());
    }

    void failedBlockIsNotEnabled()
    {
        const Simulated s = attach(configFor(2));
        auto calibration = calibrated(s, 4, mildDistortion());
        s.device->d_func()->settingsVersion(); // cached: the next transfer is the first block
        // The first SetFeature transfer is the first zone block. Its failure must stop the write
        // before "cenable", so a partly written calibration is never switched on.
        s.controller->failNextTransfers(1, VTNSimController::SetFeature);
        QVERIFY(!calibration->writeDataToDevice(s.device.get()));
        QVERIFY(!s.controller->commandNames().contains("cenable"));
    }

    void flipsFromTheController_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<int>>("flips"); // flipX, flipY, orientation

        // An answer is taken only as exactly three numbers separated by single spaces, with an
        // orientation in range; a trailing newline is allowed. Anything else leaves all three at
        // 0.
        QTest::newRow("three numbers") << QByteArray("1 0 3") << QList<int>{1, 0, 3};
        QTest::newRow("three numbers, trailing newline") << QByteArray("0 1 1\n") << QList<int>{0, 1, 1};
        QTest::newRow("two numbers") << QByteArray("1 1") << QList<int>{0, 0, 0};
        QTest::newRow("four numbers") << QByteArray("1 0 3 1") << QList<int>{0, 0, 0};
        QTest::newRow("double space") << QByteArray("1  0 3") << QList<int>{0, 0, 0};
        QTest::newRow("empty") << QByteArray("") << QList<int>{0, 0, 0};
        QTest::newRow("words") << QByteArray("Error! Unknow command!") << QList<int>{0, 0, 0};
        // Orientation 7 is out of range, while the first row accepts 3.
        QTest::newRow("orientation out of range") << QByteArray("1 0 7") << QList<int>{0, 0, 0};
    }

    void flipsFromTheController()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, flips);
        const Simulated s = attach(configFor(2));
        s.controller->setAnswerOverride("cfo", answer);
        VTNCalibration calibration(kScreen, s.device.get());
        // Compared in the order flipX, flipY, orientation, as read during construction.
        QCOMPARE((QList<int>{calibration.flipX(), calibration.flipY(), calibration.orientation()}), flips);
    }

    void clearOnDevice()
    {
        const Simulated s = attach(configFor(2));
        QVERIFY(calibrated(s, 4, mildDistortion(), true)->writeDataToDevice(s.device.get()));
        s.controller->clearCommandLog();
        VTNCalibration calibration(kScreen, nullptr);
        // clearDataOnDevice(nullptr) sends nothing, so the log holds just the one "cclear".
        calibration.clearDataOnDevice(s.device.get());
        calibration.clearDataOnDevice(nullptr);
        QCOMPARE(s.controller->commandNames(), QByteArrayList{"cclear"});
        QCOMPARE(s.device->d_func()->request(QStringLiteral("csize")), QStringLiteral("0"));

        VTNCalibration read(kScreen, nullptr);
        QVERIFY(read.readDataFromDevice(s.device.get())); // answered...
        QCOMPARE(read.zoneCount(), 0);
        QCOMPARE(read.d_func()->numZones, 1);
        QCOMPARE(read.flipX(), 1); // "cclear" leaves the flips
        QCOMPARE(read.screenPoints().size(), 4);
        // ...but without matrices there is nothing to write back: an empty
        // calibration must not be switched on elsewhere.
        QVERIFY(!read.valid());
        QVERIFY(!read.writeDataToDevice(s.device.get()));
    }

    void readWithoutAnswers()
    {
        const Simulated s = attach(configFor(2));
        // A mirrored 4-zone calibration is written first. Finding no zones and no flips afterwards
        // then shows that the failed read took nothing from the controller.
        QVERIFY(calibrated(s, 4, mildDistortion(), true)->writeDataToDevice(s.device.get()));
        s.controller->unplug();
        VTNCalibrationMultiZone calibration(kScreen, nullptr);
        QVERIFY(!calibration.readDataFromDevice(s.device.get()));
        QCOMPARE(calibration.numZones(), 1);
        QCOMPARE(calibration.zoneCount(), 0);
        QCOMPARE(calibration.flipX() + calibration.flipY() + calibration.orientation(), 0);
        QVERIFY(!calibration.valid());
        QVERIFY(!calibration.writeDataToDevice(s.device.get()));
    }

    void readWithLostZone()
    {
        // A zone whose answer never came is a failed read, not a calibration
        // with that zone missing.
        const Simulated s = attach(configFor(2));
        QVERIFY(calibrated(s, 4, mildDistortion(), true)->writeDataToDevice(s.device.get()));
        // FailingGet makes the cmatrix reads fail. The whole read fails and keeps no zone; once
        // the silence is cleared, the same object reads all four.
        s.controller->setSilent("cmatrix", VTNSimController::Silence::FailingGet);
        VTNCalibrationMultiZone calibration(kScreen, nullptr);
        QVERIFY(!calibration.readDataFromDevice(s.device.get()));
        QCOMPARE(calibration.zoneCount(), 0);
        QVERIFY(!calibration.valid());
        s.controller->clearSilent("cmatrix");
        QVERIFY(calibration.readDataFromDevice(s.device.get()));
        QCOMPARE(calibration.zoneCount(), 4);
        QVERIFY(calibration.valid());
    }

    void readFromFirmwareWithoutMatrices()
    {
        // A controller that does not know the commands answers text, which
        // must not be taken for a matrix.
        const Simulated s = attach(configFor(2));
        s.controller->setAnswerOverride("csize", "csize: Error! Unknow command!");
        // Both error answers must leave one zone and no matrices, even the long cmatrix text.
        s.controller->setAnswerOverride("cmatrix", "cmatrix: Error! Unknow command! xxxxxxxxxxxxxxxxxxxxxxxx");
        VTNCalibration calibration(kScreen, s.device.get());
        QCOMPARE(calibration.d_func()->numZones, 1);
        QCOMPARE(calibration.zoneCount(), 0);
    }

    void enableSwitch()
    {
        const Simulated s = attach(configFor(2));
        // The switch is the cenable value, "0" or "1". Both calls accept a null device, and
        // reading one gives off.
        VTNCalibration::setEnableCalibrationOnDevice(s.device.get(), false);
        QCOMPARE(s.controller->value("cenable"), QByteArray("0"));
        QVERIFY(!VTNCalibration::enableCalibrationOnDevice(s.device.get()));
        VTNCalibration::setEnableCalibrationOnDevice(s.device.get(), true);
        QCOMPARE(s.controller->value("cenable"), QByteArray("1"));
        QVERIFY(VTNCalibration::enableCalibrationOnDevice(s.device.get()));
        QVERIFY(!VTNCalibration::enableCalibrationOnDevice(nullptr));
        VTNCalibration::setEnableCalibrationOnDevice(nullptr, true);
    }

    // --- variants -------------------------------------------------------------------

    void variantSelection_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<quint16>("release");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("variant");

        // Products 6, 8, 10 and 32 get the Palvo variant whatever their versions.
        for (int product : {6, 8, 10, 32})
            QTest::addRow("product %d", product) << product << quint16(0) << QString() << "Palvo";
        QTest::newRow("product 32, settings 1.0") << 32 << quint16(0x0100) << "1.0" << "Palvo";
        QTest::newRow("product 8, old versions") << 8 << quint16(0x0100) << "1.5" << "Palvo";
        // Settings 2.001 gets MultiZone on firmware 1.007 and 1.006; at 1.005 only the base
        // calibration is left.
        QTest::newRow("2.001 on 1.007") << 2 << quint16(0x0107) << "2.001" << "MultiZone";
        // 1.006 reads as 1.0063, which is above 1.006.
        QTest::newRow("2.001 on 1.006") << 2 << quint16(0x0106) << "2.001" << "MultiZone";
        QTest::newRow("2.001 on 1.005") << 2 << quint16(0x0105) << "2.001" << "Calibration";
        // Settings 2.000 gets only the base calibration, even on current firmware.
        QTest::newRow("2.000 on current firmware") << 2 << quint16(0) << "2.000" << "Calibration";
        QTest::newRow("current ORVA KESTO") << 2 << quint16(0) << QString() << "MultiZone";
        QTest::newRow("current ORVA LUMO") << 4 << quint16(0) << QString() << "MultiZone";
        QTest::newRow("current ORVA TWINTAP") << 12 << quint16(0) << QString() << "MultiZone";
        // Settings below 2 get no calibration variant.
        QTest::newRow("settings 1.9") << 2 << quint16(0) << "1.9" << "none";
        QTest::newRow("settings 1.999") << 14 << quint16(0) << "1.999" << "none";
        QTest::newRow("no device") << 0 << quint16(0) << QString() << "none";
    }

    void variantSelection()
    {
        QFETCH(int, product);
        QFETCH(quint16, release);
        QFETCH(QString, settings);
        QFETCH(QString, variant);

        Simulated s;
        // Product 0 means no controller, so the device stays null.
        if (product)
            s = attach(configFor(product, release, settings));
        VTNDeviceHID* device = s.device.get();
        QVERIFY(!product || device);

        // The factory's probes: no device, screen (0, 0), newest variant first.
        QString chosen = QStringLiteral("none");
        if (VTNCalibrationPalvo(QPoint(0, 0), nullptr).deviceHasFeature(device))
            chosen = QStringLiteral("Palvo");
        else if (VTNCalibrationMultiZone(QPoint(0, 0), nullptr).deviceHasFeature(device))
            chosen = QStringLiteral("MultiZone");
        else if (VTNCalibration(QPoint(0, 0), nullptr).deviceHasFeature(device))
            chosen = QStringLiteral("Calibration");
        QCOMPARE(chosen, variant);
        // "sversion" is the only command any probe may leave in the log.
        if (s.controller) {
            // Probing asks for versions only.
            for (const QByteArray& name : s.controller->commandNames())
                QCOMPARE(name, QByteArray("sversion"));
        }
    }

    // --- PALVO ------------------------------------------------------------------------

    void palvoTakesTheRangeWithoutReading()
    {
        const Simulated s = attach(configFor(32)); // 8650 x 4850
        s.controller->clearCommandLog();
        VTNCalibrationPalvo calibration(kScreen, s.device.get());
        QVERIFY(s.controller->commandLog().isEmpty());
        // 100 * 8650 / 1920 = 450.5 and 1820 * 8650 / 1920 = 8199.5 truncate to 450 and 8199. 100
        // * 4850 / 1080 = 449.07 gives 449, and 980 * 4850 / 1080 = 4400.9 gives 4400.
        QCOMPARE(calibration.devicePoints(),
                 (QList<QPoint>{{450, 449}, {8199, 449}, {450, 4400}, {8199, 4400}}));
    }

    void palvoRefinementConverges_data()
    {
        QTest::addColumn<VTNMatrix3>("distortion");
        QTest::newRow("ideal") << VTNMatrix3();
        QTest::newRow("sheared") << homography(1, 0, 0, 0.03, 1, 0, 0, 0);
        // A turn of about one degree (0.01745 radians) with an offset of 60, -40.
        QTest::newRow("turned 1 degree") << homography(std::cos(0.01745), std::sin(0.01745), 0, -std::sin(0.01745),
                                                        std::cos(0.01745), 0, 60, -40);
        QTest::newRow("slight perspective") << homography(1.01, 0.01, 3e-6, -0.01, 0.99, -2e-6, 30, 20);
        QTest::newRow("skewed and offset") << homography(0.98, -0.02, 0, 0.025, 1.02, 0, -50, 35);
    }

    void palvoRefinementConverges()
    {
        QFETCH(VTNMatrix3, distortion);
        const Simulated s = attach(configFor(32));
        VTNCalibrationPalvo calibration(kScreen, s.device.get());
        QList<QPointF> touched;
        for (const QPoint& p : calibration.devicePoints())
            touched.append(mapped(distortion, QPointF(p)));
        QVERIFY(calibration.setTouchPoints(touched));

        // The private Palvo data records the outcome of the last refinement.
        const VTNCalibrationPalvoPrivate* d = static_cast<const VTNCalibrationPalvoPrivate*>(calibration.d_func());
        // The refinement must have run and succeeded, reaching a residual below 1e-4 in one to
        // five passes.
        QVERIFY(d->lastRefinement.attempted);
        QVERIFY(d->lastRefinement.succeeded);
        QVERIFY2(d->lastRefinement.residual < 1e-4, qPrintable(QString::number(d->lastRefinement.residual)));
        QVERIFY(d->lastRefinement.passes >= 1 && d->lastRefinement.passes <= 5);
        QVERIFY(calibration.valid());
        QCOMPARE(calibration.orientation(), 0);
        const VTNCalibrationZone& zone = d->zones.first();
        QVERIFY(zone.usable);
        // The zone keeps what was touched; the matrix carries the refined
        // corners onto the screen corners.
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(zone.corners[std::size_t(k)].touchedPoint, touched.at(k));
            QVERIFY(distance(mapped(zone.matrix, d->lastRefinement.points[std::size_t(k)]),
                             QPointF(zone.corners[std::size_t(k)].screenPoint))
                    < 0.5);
            // The refined corners stay near the touched ones.
            QVERIFY(distance(d->lastRefinement.points[std::size_t(k)], touched.at(k)) < 400);
        }
        // The refined corners form a rectangle of the screen's size.
        const auto& p = d->lastRefinement.points;
        // The refined quadrilateral's sides match the spacing of the screen corners within 1 unit.
        // Equal diagonals, p0 to p3 against p1 to p2, make it a rectangle rather than a
        // parallelogram.
        const QPointF s0(zone.corners[0].screenPoint), s1(zone.corners[1].screenPoint), s2(zone.corners[2].screenPoint);
        QVERIFY(std::abs(distance(p[1], p[0]) - distance(s1, s0)) < 1.0);
        QVERIFY(std::abs(distance(p[2], p[0]) - distance(s2, s0)) < 1.0);
        QVERIFY(std::abs(distance(p[3], p[0]) - distance(p[2], p[1])) < 1.0);
        QVERIFY(calibration.writeDataToDevice(s.device.get()));
    }

    void palvoRefinementFallsBack_data()
    {
        QTest::addColumn<QList<QPointF>>("touched");
        QTest::addColumn<bool>("valid"); // what the general computation makes of it

        // Corners so skewed that the rectangles they predict fall apart.
        QTest::newRow("strongly sheared")
            << QList<QPointF>{{450, 449}, {8199, 449}, {2400, 4400}, {10149, 4400}} << true;
        QTest::newRow("a kite")
            << QList<QPointF>{{450, 449}, {8199, 2000}, {1500, 4400}, {8199, 4400}} << true;
        // At the top-left corner the top edge runs right and the left edge
        // runs left: no bisector, and no projective mapping either.
        QTest::newRow("opposite edges at a corner")
            << QList<QPointF>{{4000, 449}, {8199, 449}, {450, 449}, {8199, 4400}} << false;
        QTest::newRow("all on one line")
            << QList<QPointF>{{450, 449}, {3000, 449}, {5000, 449}, {8199, 449}} << false;
    }

    void palvoRefinementFallsBack()
    {
        QFETCH(QList<QPointF>, touched);
        QFETCH(bool, valid);
        const Simulated s = attach(configFor(32));
        VTNCalibrationPalvo calibration(kScreen, s.device.get());
        QCOMPARE(calibration.setTouchPoints(touched), valid);
        QCOMPARE(calibration.valid(), valid);

        const VTNCalibrationPalvoPrivate* d = static_cast<const VTNCalibrationPalvoPrivate*>(calibration.d_func());
        QVERIFY(d->lastRefinement.attempted);
        // Every row attempts the refinement and sees it fail. Only the valid rows go on to check
        // the fallback.
        QVERIFY(!d->lastRefinement.succeeded);
        if (!valid)
            return;
        // The general computation: touched corners straight onto the screen
        // corners, which were put back before being mapped once.
        const VTNCalibrationZone& zone = d->zones.first();
        const QList<QPoint> devicePoints = calibration.devicePoints();
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(zone.corners[std::size_t(k)].screenPoint, devicePoints.at(k));
            QVERIFY(distance(mapped(zone.matrix, touched.at(k)), QPointF(devicePoints.at(k))) < 0.5);
        }
    }

    void bisector_data()
    {
        QTest::addColumn<QPointF>("horizontal"); // direction to the first neighbour
        QTest::addColumn<QPointF>("vertical");   // direction to the second neighbour
        QTest::addColumn<bool>("predicted");

        QTest::newRow("right angle") << QPointF(1, 0) << QPointF(0, 1) << true;
        QTest::newRow("obtuse") << QPointF(1, 0) << QPointF(-0.3, 1) << true;
        QTest::newRow("nearly opposite") << QPointF(1, 0) << QPointF(-1, 0.02) << true;
        QTest::newRow("exactly opposite") << QPointF(1, 0) << QPointF(-1, 0) << false;
        QTest::newRow("exactly opposite, slanted") << QPointF(3, 4) << QPointF(-3, -4) << false;
        QTest::newRow("no edge") << QPointF(0, 0) << QPointF(0, 1) << false;
    }

    void bisector()
    {
        QFETCH(QPointF, horizontal);
        QFETCH(QPointF, vertical);
        QFETCH(bool, predicted);
        // The corner is at (1000, 1000), with neighbours 300 and 200 away along the given
        // directions. The call asks for sides of 600 and 400.
        const QPointF x(1000, 1000);
        std::array<QPointF, 4> rectangle{};
        const bool ok =
            VTNCalibrationPalvoPrivate::predictRectangle(x, x + 300 * horizontal, x + 200 * vertical, 600, 400,
                                                         &rectangle);
        // No rectangle is predicted when the two edges point exactly opposite or when an edge has
        // no length. Nearly opposite edges still work.
        QCOMPARE(ok, predicted);
        if (!ok)
            return;
        for (const QPointF& p : rectangle)
            QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
        // A rectangle of the given sides, whatever the corner's angle.
        QCOMPARE(rectangle[0], x);
        QVERIFY(std::abs(distance(rectangle[1], x) - 600) < 1e-9);
        QVERIFY(std::abs(distance(rectangle[3], x) - 400) < 1e-9);
        // rectangle[1] and rectangle[3] end the two sides from rectangle[0]; a dot product near
        // zero makes those sides perpendicular.
        QVERIFY(std::abs(QPointF::dotProduct(rectangle[1] - x, rectangle[3] - x)) < 1e-6);
        if (horizontal == QPointF(1, 0) && vertical == QPointF(0, 1)) {
            // With axis-aligned edges the rectangle is exactly (1000,1000), (1600,1000),
            // (1600,1400), (1000,1400).
            QVERIFY(distance(rectangle[1], QPointF(1600, 1000)) < 1e-9);
            QVERIFY(distance(rectangle[2], QPointF(1600, 1400)) < 1e-9);
            QVERIFY(distance(rectangle[3], QPointF(1000, 1400)) < 1e-9);
        }
    }

    void palvoGridsAndRectanglesAreNotRefined_data()
    {
        QTest::addColumn<bool>("reposition");
        QTest::newRow("4 zones") << false;
        QTest::newRow("user rectangle") << true;
    }

    void palvoGridsAndRectanglesAreNotRefined()
    {
        QFETCH(bool, reposition);
        const Simulated s = attach(configFor(32));
        VTNCalibrationPalvo calibration(kScreen, s.device.get());
        if (reposition)
            calibration.repositionPoints(QPoint(200, 150), QPoint(1700, 900));
        else
            calibration.setNumZones(4);
        QVERIFY(calibration.setTouchPoints(toF(calibration.devicePoints())));
        QVERIFY(calibration.valid());
        // Refinement is only for the plain one-zone grid. A 4-zone grid or a repositioned
        // rectangle never attempts it.
        QVERIFY(!static_cast<const VTNCalibrationPalvoPrivate*>(calibration.d_func())->lastRefinement.attempted);
    }

    // --- the simulated controller's calibration store ------------------------------------

    void simulatorWriteSequences_data()
    {
        QTest::addColumn<QStringList>("steps"); // "bs", "bg <i>", or a text command
        QTest::addColumn<int>("zones");

        // Consecutive "bs" writes form a sequence, and the first write of a new sequence replaces
        // what was stored. Any other command in between ends the sequence: cfo, cenable, a read or
        // csize. cclear empties the store. Trace: in "bs, bs, cfo 0 0 0, bs" the last write starts
        // a new sequence and leaves 1 zone.
        QTest::newRow("three writes") << QStringList{"bs", "bs", "bs"} << 3;
        QTest::newRow("flips end a sequence") << QStringList{"bs", "bs", "cfo 0 0 0", "bs"} << 1;
        QTest::newRow("the switch ends a sequence") << QStringList{"bs", "cenable 1", "bs", "bs"} << 2;
        QTest::newRow("a read ends a sequence") << QStringList{"bs", "bs", "bg 0", "bs"} << 1;
        QTest::newRow("csize ends a sequence") << QStringList{"bs", "csize", "bs"} << 1;
        QTest::newRow("cleared") << QStringList{"bs", "bs", "cclear"} << 0;
        QTest::newRow("written after clearing") << QStringList{"bs", "cclear", "bs", "bs"} << 2;
    }

    void simulatorWriteSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, zones);
        const Simulated s = attach(configFor(2));
        VTNDeviceHIDPrivate* d = s.device->d_func();
        int written = 0;
        for (const QString& step : steps) {
            // Each step gets a fresh 64-byte block, zero except for what the step sets.
            std::uint8_t block[64] = {};
            if (step == QLatin1String("bs")) {
                std::memcpy(block, "bs ", 3);
                block[3] = std::uint8_t(++written); // tells the zones apart
                QVERIFY(d->requestBlock(QStringLiteral("cmatrix"), block, nullptr));
            } else if (step.startsWith(QLatin1String("bg "))) {
                std::memcpy(block, "bg ", 3);
                // The read index goes in byte 42, where writeAndReadBack also finds it.
                block[42] = std::uint8_t(step.mid(3).toInt());
                std::uint8_t reply[64];
                QVERIFY(d->requestBlock(QStringLiteral("cmatrix"), block, reply));
            } else {
                const int space = step.indexOf(QLatin1Char(' '));
                // A step without a space is sent as a command with no value.
                d->request(step.left(space), space < 0 ? QString() : step.mid(space + 1));
            }
        }
        QCOMPARE(d->request(QStringLiteral("csize")), QString::number(zones));
        // The zones kept are the last ones written, in order.
        for (int i = 0; i < zones; ++i) {
            const QByteArray record = QByteArray::fromHex(s.controller->value("cmatrix " + QByteArray::number(i)));
            QVERIFY(!record.isEmpty());
            // Worked example: in "bs, cclear, bs, bs", written is 3 and zones is 2. Zone 0 must
            // then start with 3 - 2 + 1 = 2 and zone 1 with 3. The stored record starts at payload
            // byte 3, where the number was put.
            QCOMPARE(int(quint8(record.at(0))), written - zones + 1 + i);
        }
    }

    void simulatorReadsByIndex()
    {
        const Simulated s = attach(configFor(2));
        VTNDeviceHIDPrivate* d = s.device->d_func();
        for (int i = 0; i < 3; ++i) {
            std::uint8_t block[64] = {};
            std::memcpy(block, "bs ", 3);
            // Each zone gets its own pattern in the matrix bytes 3 to 38 and the touched bytes 44
            // to 59.
            for (int k = 0; k < 36; ++k)
                block[3 + k] = std::uint8_t(10 * i + k);
            for (int k = 0; k < 16; ++k)
                block[44 + k] = std::uint8_t(200 - 10 * i - k);
            block[42] = 0x7F; // ignored: writes are stored in order
            QVERIFY(d->requestBlock(QStringLiteral("cmatrix"), block, nullptr));
        }
        // Reads ask for indexes 0 to 3. Index 3 was never written, so its reply is zero in both
        // fields, still headed "bg " with the index echoed.
        for (int i = 0; i < 4; ++i) {
            std::uint8_t block[64] = {};
            std::memcpy(block, "bg ", 3);
            qToLittleEndian<quint16>(quint16(i), block + 42);
            std::uint8_t reply[64];
            QVERIFY(d->requestBlock(QStringLiteral("cmatrix"), block, reply));
            QCOMPARE(QByteArray(reinterpret_cast<char*>(reply), 3), QByteArray("bg "));
            QCOMPARE(int(qFromLittleEndian<quint16>(reply + 42)), i);
            for (int k = 0; k < 36; ++k)
                QCOMPARE(int(reply[3 + k]), i < 3 ? 10 * i + k : 0);
            for (int k = 0; k < 16; ++k)
                QCOMPARE(int(reply[44 + k]), i < 3 ? 200 - 10 * i - k : 0);
        }
    }

    void simulatorRefusesA26thZone()
    {
        const Simulated s = attach(configFor(2));
        VTNDeviceHIDPrivate* d = s.device->d_func();
        std::uint8_t block[64] = {};
        std::memcpy(block, "bs ", 3);
        std::uint8_t reply[64];
        // The first 25 writes are each answered "ok". The 26th gets an error, and the store stays
        // at 25.
        for (int i = 0; i < 25; ++i) {
            QVERIFY(d->requestBlock(QStringLiteral("cmatrix"), block, reply));
            QCOMPARE(QByteArray(reinterpret_cast<char*>(reply)), QByteArray("ok"));
        }
        QVERIFY(d->requestBlock(QStringLiteral("cmatrix"), block, reply));
        QVERIFY(QByteArray(reinterpret_cast<char*>(reply)).startsWith("Error"));
        QCOMPARE(d->request(QStringLiteral("csize")), QStringLiteral("25"));
    }

    void simulatorKeepsZonesInFlash_data()
    {
        QTest::addColumn<QString>("between"); // what happens before the restart
        QTest::addColumn<int>("zones");
        // A restart keeps only what "ssave" stored. Unsaved zones are lost, "sdefault" alone still
        // leaves the saved zones in flash, and saving the defaults leaves none.
        QTest::newRow("not saved") << "" << 0;
        QTest::newRow("saved") << "ssave" << 4;
        QTest::newRow("defaults, not saved") << "ssave sdefault" << 4;
        QTest::newRow("defaults saved") << "ssave sdefault ssave" << 0;
    }

    void simulatorKeepsZonesInFlash()
    {
        QFETCH(QString, between);
        QFETCH(int, zones);
        const Simulated s = attach(configFor(2));
        QVERIFY(calibrated(s, 4, mildDistortion())->writeDataToDevice(s.device.get()));
        for (const QString& command : between.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            s.device->d_func()->request(command);
        }
        // powerUp() restarts the simulated controller from what its flash holds.
        s.controller->powerUp();
        VTNCalibration read(kScreen, s.device.get());
        QCOMPARE(read.zoneCount(), zones);
    }
};

QTEST_GUILESS_MAIN(TestCalibration)
#include "tst_calibration.moc"
