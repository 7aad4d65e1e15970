// Touch scenes of the simulator: the scene files users write, the touch
// reports 13 a controller answers while a scene plays, contact identifiers
// as a controller hands them out, and marker feet that the tracker's
// recognition takes for the marker class and spec they stand for.

#include "vtnmanualclock.h"
#include "vtnmarkergeometry.h"
#include "vtnproducts.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimmarker.h"
#include "vtnsimscenefile.h"
#include "vtnsimsceneplayer.h"
#include "vtnsimtouchscene.h"

#include <QtEndian>
#include <QtMath>
#include <QtTest>

#include <cmath>

// Registers the marker kind with Qt's meta-type system so QTest data columns can hold it and
// QFETCH can read it back in the marker-feet tests.
Q_DECLARE_METATYPE(VTNSimMarker::Kind)

namespace {

// One record of a touch report as the host decodes it.
struct Record
{
    // Filled straight from one 8-byte record: id is the record's first byte, and x, y and pressure
    // are little-endian 16-bit words at offsets 2, 4 and 6.
    int id;
    int x;
    int y;
    int pressure;

    // Compares all four fields, so a contact that moves by one unit or changes pressure counts as
    // a different record.
    bool operator==(const Record& o) const { return id == o.id && x == o.x && y == o.y && pressure == o.pressure; }
};

// The contacts of report 13: up to the first record whose status is not 1.
QVector<Record> decode(const QByteArray& report)
{
    // Empty when the first record is already absent, which is how a report with no contacts
    // decodes.
    QVector<Record> records;
    // Reads the bytes unsigned so identifiers and status values above 127 are not sign-extended.
    const auto* bytes = reinterpret_cast<const uchar*>(report.constData());
    // The 161-byte report has room for twenty 8-byte records after its id byte, so the loop never
    // reads past the report.
    for (int k = 0; k < VTNSimTouchScene::kMaxContacts; ++k) {
        // Byte 0 of the report is its id (13), so record k starts at 1 + 8k; for example, record 2
        // starts at byte 17.
        const uchar* r = bytes + 1 + 8 * k;
        // Byte 1 of a record is its status, and decoding stops at the first record whose status is
        // not 1. Zero-filled trailing records therefore end the list.
        if (r[1] != 1)
            break;
        records.append({r[0], qFromLittleEndian<quint16>(r + 2), qFromLittleEndian<quint16>(r + 4),
                        qFromLittleEndian<quint16>(r + 6)});
    }
    return records;
}

// "id:x,y" of every contact, for compact expectations.
QString summary(const QVector<Record>& records)
{
    // For example, two contacts come out as "0:4100,2325 1:0,0". Pressure is left out, so
    // expectations only fix identifiers and positions.
    QStringList parts;
    for (const Record& r : records)
        parts.append(QStringLiteral("%1:%2,%3").arg(r.id).arg(r.x).arg(r.y));
    return parts.join(QLatin1Char(' '));
}

QList<int> ids(const QVector<Record>& records)
{
    // Keeps report order, so tests can check which identifier sits in which slot as well as which
    // identifiers are present.
    QList<int> list;
    for (const Record& r : records)
        list.append(r.id);
    return list;
}

VTNSimTouchScene scene(const QString& text)
{
    // On failure the result carries an empty scene (see rejectsBadLines), so a broken test scene
    // only warns here and then shows up as a mismatch in the expectations.
    const VTNSimSceneFile::Result result = VTNSimSceneFile::parse(text);
    if (!result.isValid())
        qWarning("%s", qPrintable(result.error));
    return result.scene;
}

// Report range in device units used by most tests: a 50% share lands at 4100,2325, and the last
// position on the sensor is 8199,4649.
const QSize kKesto(8200, 4650);

double distance(const QPointF& a, const QPointF& b)
{
    // Euclidean distance, used to compare marker legs and fitted centres against tolerances in
    // device units.
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double normalised(double degrees)
{
    // std::fmod keeps the sign of its argument, so -30 stays -30 here and the next line lifts it
    // to 330. The result lies in [0, 360).
    const double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360 : d;
}

QVector<QPointF> rounded(const QVector<QPointF>& points)
{
    // Rounds each coordinate to the nearest whole unit, because a report carries only integer
    // positions. The recognition tests must pass on these rounded feet, not on exact ones.
    QVector<QPointF> r;
    for (const QPointF& p : points)
        r.append(QPointF(qRound(p.x()), qRound(p.y())));
    return r;
}

} // namespace

// Data-driven QtTest cases. Each slot ending in _data builds the rows that its partner slot
// fetches with QFETCH, and markerFeetPassTheRecognition reuses the rows of
// markerFeetMatchTheirClass.
class TestTouchScene : public QObject
{
    Q_OBJECT

private slots:
    // --- scene files -------------------------------------------------------------

    void parsesStatements_data()
    {
        // Each row gives the scene text, the object count, the repeat length (0 when the scene has
        // no repeat statement) and a rendering of the last object to compare against.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("objects");
        QTest::addColumn<qint64>("repeat");
        QTest::addColumn<QString>("check"); // what the last object must be

        // Text with no statements is valid and yields no objects, so parsesStatements stops after
        // the count checks.
        QTest::newRow("empty") << "" << 0 << qint64(0) << "";
        QTest::newRow("comments and blank lines") << "# nothing\n\n   # indented\n" << 0 << qint64(0) << "";
        // Defaults shown by the rendering: a finger without options goes down at 0, never lifts
        // and has pressure 100.
        QTest::newRow("finger") << "finger f1 100 200\n" << 1 << qint64(0) << "finger 0-never p100";
        // Keywords are matched regardless of case, options may come in any order, and a trailing #
        // comment is ignored. Shares such as 10% are accepted as coordinates.
        QTest::newRow("finger with options in any order and case")
            << "FINGER f1 10% 20% Pressure 55 up 900 down 300 # trailing comment\n"
            << 1 << qint64(0) << "finger 300-900 p55";
        // repeat may follow the objects it applies to. Its value is read back through
        // repeatLength.
        QTest::newRow("repeat anywhere") << "finger f 1 1 up 100\nrepeat 500\n" << 1 << qint64(500)
                                         << "finger 0-100 p100";
        // A marker without a pressure option renders p60, unlike a finger's default of 100.
        QTest::newRow("marker") << "marker m triangle-v2 3 800 50% 50% rotation 90 spin -30 down 10\n" << 1
                                << qint64(0) << "triangle-v2/3 side 800 rot 90 spin -30 10-never p60";
        QTest::newRow("quad marker") << "marker q quad-v1 2 500 1000 1000\n" << 1 << qint64(0)
                                     << "quad-v1/2 side 500 rot 0 spin 0 0-never p60";
        // Moves and circles both count under "moves", and drops are kept separately, all attached
        // to the object they name.
        QTest::newRow("moves, circles and drops in any order")
            << "finger f 0 0\nmove f 500-600 10 10\ncircle f 0-400 5 5 -0.5\ndrop f 1 50-80\n"
            << 1 << qint64(0) << "finger 0-never p100 moves 2 drops 1";
        // A leading U+FEFF is skipped rather than read as part of the first statement.
        QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "finger f 1 2\n" << 1 << qint64(0)
                                         << "finger 0-never p100";
        // Tabs separate words like spaces, and a CR before the newline does not end up in the last
        // word.
        QTest::newRow("tabs and CRLF") << "finger\tf\t1\t2\r\nmove f 0-10 3 4\r\n" << 1 << qint64(0)
                                       << "finger 0-never p100 moves 1";
    }

    void parsesStatements()
    {
        QFETCH(QString, text);
        QFETCH(int, objects);
        QFETCH(qint64, repeat);
        QFETCH(QString, check);

        const VTNSimSceneFile::Result r = VTNSimSceneFile::parse(text);
        QVERIFY2(r.isValid(), qPrintable(r.error));
        // On success the error line number is 0.
        QCOMPARE(r.line, 0);
        QCOMPARE(r.scene.objects().size(), objects);
        QCOMPARE(r.scene.repeatLength(), repeat);
        if (objects == 0)
            return;
        const VTNSimSceneObject& o = r.scene.objects().last();
        // kNever marks an object that never lifts and is rendered as "never"; otherwise the up
        // time in ms is shown.
        const QString times = QStringLiteral("%1-%2").arg(o.down).arg(o.up == VTNSimSceneObject::kNever ? QStringLiteral("never")
                                                                         : QString::number(o.up));
        // Markers render kind/spec, side, rotation, spin, times and pressure; fingers render only
        // times and pressure. Moves and drops are appended below only when present.
        QString seen = o.isMarker ? QStringLiteral("%1/%2 side %3 rot %4 spin %5 %6 p%7")
                                        .arg(VTNSimMarker::kindName(o.marker.kind()))
                                        .arg(o.marker.spec())
                                        .arg(o.marker.side())
                                        .arg(o.rotation)
                                        .arg(o.spin)
                                        .arg(times)
                                        .arg(o.pressure)
                                  : QStringLiteral("finger %1 p%2").arg(times).arg(o.pressure);
        if (!o.moves.isEmpty())
            seen += QStringLiteral(" moves %1").arg(o.moves.size());
        if (!o.drops.isEmpty())
            seen += QStringLiteral(" drops %1").arg(o.drops.size());
        QCOMPARE(seen, check);
    }

    void rejectsBadLines_data()
    {
        // Each row gives the text, the 1-based line the parser blames and the exact message it
        // must produce.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("error");

        QTest::newRow("unknown statement") << "# scene\nfnger f 1 2\n" << 2
            << "line 2: unknown statement \"fnger\" (expected repeat, finger, marker, move, circle or drop)";
        QTest::newRow("finger too short") << "finger f 1\n" << 1
            << "line 1: expected \"finger NAME X Y [down MS] [up MS] [pressure P]\"";
        QTest::newRow("bad name") << "finger 1f 1 2\n" << 1
            << "line 1: \"1f\" is not a name (up to 32 letters, digits, _ and -, beginning with a letter)";
        QTest::newRow("name twice") << "finger f 1 2\n\nmarker f triangle-v2 1 500 1 1\n" << 3
            << "line 3: \"f\" is already defined on line 1";
        QTest::newRow("bad coordinate") << "finger f 1 2x\n" << 1
            << "line 1: \"2x\" is not a coordinate (device units up to 100000, or a share of the range such as 25%)";
        // 1e9 parses as a number but lies beyond 100000 units, so it gets the same message as text
        // that is not a number at all.
        QTest::newRow("coordinate too far") << "finger f 1e9 2\n" << 1
            << "line 1: \"1e9\" is not a coordinate (device units up to 100000, or a share of the range such as 25%)";
        QTest::newRow("not a number") << "finger f nan 2\n" << 1
            << "line 1: \"nan\" is not a coordinate (device units up to 100000, or a share of the range such as 25%)";
        QTest::newRow("negative time") << "finger f 1 2 down -5\n" << 1
            << "line 1: \"-5\" is not a time in ms (0 to 86400000)";
        QTest::newRow("huge time") << "finger f 1 2 up 99999999999999999999\n" << 1
            << "line 1: \"99999999999999999999\" is not a time in ms (0 to 86400000)";
        // Equal times are refused as well: up must be strictly later than down.
        QTest::newRow("up before down") << "finger f 1 2 down 500 up 500\n" << 1
            << "line 1: up (500 ms) must come after down (500 ms)";
        QTest::newRow("option twice") << "finger f 1 2 up 5 up 6\n" << 1 << "line 1: up is given twice";
        QTest::newRow("option without value") << "finger f 1 2 up\n" << 1 << "line 1: up needs a value";
        QTest::newRow("unknown option") << "finger f 1 2 spin 5\n" << 1
            << "line 1: unexpected \"spin\" (finger takes down, up, pressure)";
        QTest::newRow("bad pressure") << "finger f 1 2 pressure 70000\n" << 1
            << "line 1: \"70000\" is not a pressure (0 to 65535)";
        QTest::newRow("unknown kind") << "marker m pentagon 1 500 1 1\n" << 1
            << "line 1: unknown marker kind \"pentagon\" (triangle-v1, quad-v1, triangle-v2, quad-v2)";
        QTest::newRow("spec out of range") << "marker m triangle-v1 5 500 1 1\n" << 1
            << "line 1: a triangle-v1 has specs 1 to 4, not 5";
        // Specs are numbered per kind: a quad-v2 takes 9 to 16, so spec 8 belongs to another kind
        // and is refused.
        QTest::newRow("quad spec of a triangle") << "marker m quad-v2 8 500 1 1\n" << 1
            << "line 1: a quad-v2 has specs 9 to 16, not 8";
        // Sizes are checked against what the tracker would recognise, not only against a fixed
        // range. A side of 1200 is over the 1000 limit of triangle-v1.
        QTest::newRow("side too long for the generation") << "marker m triangle-v1 1 1200 1 1\n" << 1
            << "line 1: triangle-v1 m of spec 1 with side 1200 would not be recognised: its longest side would be "
               "1200 units, a triangle-v1 allows at most 1000";
        QTest::newRow("base too long") << "marker m triangle-v2 8 900 1 1\n" << 1
            << "line 1: triangle-v2 m of spec 8 with side 900 would not be recognised: its longest side would be "
               "1559 units, a triangle-v2 allows at most 1500";
        QTest::newRow("side too short") << "marker m triangle-v2 1 150 1 1\n" << 1
            << "line 1: triangle-v2 m of spec 1 with side 150 would not be recognised: two of its feet would be 78 "
               "units apart, closer than 100 they merge into one contact";

        QTest::newRow("marker too short") << "marker m triangle-v2 1 500 1\n" << 1
            << "line 1: expected \"marker NAME KIND SPEC SIDE X Y [rotation DEG] [spin DEG_PER_S] [down MS] [up MS] "
               "[pressure P]\"";
        QTest::newRow("bad spin") << "marker m triangle-v2 1 500 1 1 spin fast\n" << 1
            << "line 1: \"fast\" is not a speed in degrees per second (at most 36000)";
        QTest::newRow("move of nothing") << "move f 0-100 1 2\n" << 1
            << "line 1: no finger or marker \"f\" is defined above";
        QTest::newRow("bad span") << "finger f 1 2\nmove f 100 1 2\n" << 2
            << "line 2: \"100\" is not a span of ms such as 1000-2500";
        QTest::newRow("backward span") << "finger f 1 2\nmove f 200-100 1 2\n" << 2
            << "line 2: the span 200-100 must end after it begins";
        // A circle is checked against earlier moves too, since moves and circles share one
        // timeline per object.
        QTest::newRow("overlapping moves") << "finger f 1 2\nmove f 0-1000 5 5\ncircle f 500-1500 1 1 1\n" << 3
            << "line 3: f already moves from 0 to 1000 ms (line 2)";
        // The overlap check also covers a new span that ends inside an earlier, later-starting
        // move: 0-1001 reaches 1000.
        QTest::newRow("overlap with a later move") << "finger f 1 2\nmove f 1000-2000 5 5\nmove f 0-1001 1 1\n" << 3
            << "line 3: f already moves from 1000 to 2000 ms (line 2)";
        QTest::newRow("circle without turns") << "finger f 1 2\ncircle f 0-100 5 5\n" << 2
            << "line 2: expected \"circle NAME A-B CX CY TURNS\"";
        QTest::newRow("finger foot") << "finger f 1 2\ndrop f 2 0-30\n" << 2
            << "line 2: f is a finger: its only foot is 1, not 2";
        // Feet are numbered from 1, and a triangle marker has three, so foot 4 is refused.
        QTest::newRow("marker foot") << "marker m triangle-v2 1 500 1 1\ndrop m 4 0-30\n" << 2
            << "line 2: m has feet 1 to 3, not 4";
        QTest::newRow("repeat twice") << "repeat 100\nrepeat 200\n" << 2 << "line 2: repeat is already given on line 1";
        QTest::newRow("repeat zero") << "repeat 0\n" << 1 << "line 1: a scene repeats after 1 ms at the earliest";
        QTest::newRow("down after the round") << "finger a 1 1\nfinger f 1 2 down 900\nrepeat 800\n" << 2
            << "line 2: f goes down at 900 ms, when the scene has already started over (repeat 800)";
        // Bytes that are not text still get the unknown-statement message, with the offending word
        // echoed back as read.
        QTest::newRow("binary garbage") << QString::fromLatin1("\x01\x02\xff finger\n") << 1
            << QString::fromLatin1("line 1: unknown statement \"\x01\x02\xff\" (expected repeat, finger, marker, "
                                   "move, circle or drop)");
    }

    void rejectsBadLines()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, error);

        const VTNSimSceneFile::Result r = VTNSimSceneFile::parse(text);
        QVERIFY(!r.isValid());
        QCOMPARE(r.error, error);
        QCOMPARE(r.line, line);
        // A failed parse keeps no partial scene, even when earlier lines were valid.
        QVERIFY(r.scene.objects().isEmpty());
    }

    void loadsFiles()
    {
        // QTemporaryDir removes the files when the test ends, so missing and oversized files can
        // be made and checked in isolation.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("repeat 1000\nfinger f 1 2\n");
        file.close();
        const VTNSimSceneFile::Result r = VTNSimSceneFile::load(path);
        QVERIFY2(r.isValid(), qPrintable(r.error));
        QCOMPARE(r.scene.objects().size(), 1);

        const VTNSimSceneFile::Result missing = VTNSimSceneFile::load(dir.filePath(QStringLiteral("none")));
        // A missing file yields an error that starts with "cannot read " and the path.
        QVERIFY(missing.error.startsWith(QStringLiteral("cannot read ") + dir.filePath(QStringLiteral("none"))));

        QFile big(dir.filePath(QStringLiteral("big")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte over kMaxFileSize is enough to be refused with "too large", even though every
        // byte is a comment character.
        big.write(QByteArray(VTNSimSceneFile::kMaxFileSize + 1, '#'));
        big.close();
        QVERIFY(VTNSimSceneFile::load(big.fileName()).error.contains(QStringLiteral("too large")));
    }

    // A scene file as large as accepted, with many objects and many moves.
    void largeScenes()
    {
        // The walker is the first object, so its moves are counted in objects().first().
        QByteArray text = "finger walker 0 0\n";
        int line = 0;
        // Each round adds two short lines, so stopping 200 bytes below the limit keeps the file
        // under kMaxFileSize while filling it almost completely.
        while (text.size() < VTNSimSceneFile::kMaxFileSize - 200) {
            ++line;
            // Finger i sits at x = i % 8000, which stays inside the 8200-unit range, and lifts at
            // 100 ms.
            text += QStringLiteral("finger f%1 %2 100 up 100\n").arg(line).arg(line % 8000).toLatin1();
            // Walker moves are back to back in 10 ms spans (10-20, 20-30, ...), so none overlap
            // and every one is accepted.
            text += QStringLiteral("move walker %1-%2 %3 50\n").arg(line * 10).arg(line * 10 + 10).arg(line % 8000)
                        .toLatin1();
        }
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("large")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        const VTNSimSceneFile::Result r = VTNSimSceneFile::load(file.fileName());
        QVERIFY2(r.isValid(), qPrintable(r.error));
        QCOMPARE(r.scene.objects().size(), line + 1);
        QCOMPARE(r.scene.objects().first().moves.size(), line);
        // Twenty of them touch; once they lift, the walker is alone.
        QCOMPARE(decode(r.scene.touchReport(0, kKesto)).size(), 20);
        // By 105 ms every f finger has lifted, so only the walker is left, still holding
        // identifier 0.
        QCOMPARE(summary(decode(r.scene.touchReport(105, kKesto))), QStringLiteral("0:10,50"));
    }

    void demoIsAValidScene()
    {
        // The built-in demo source must itself pass the parser, so demo() never shows users
        // something a scene file could not express.
        const VTNSimSceneFile::Result r = VTNSimSceneFile::parse(QString::fromLatin1(VTNSimTouchScene::kDemoSource));
        QVERIFY2(r.isValid(), qPrintable(r.error));
        const VTNSimTouchScene demo = VTNSimTouchScene::demo();
        // The demo is one finger followed by one spinning marker, and it repeats.
        QCOMPARE(demo.objects().size(), 2);
        QVERIFY(demo.repeats());
        QVERIFY(!demo.objects().at(0).isMarker);
        QVERIFY(demo.objects().at(1).isMarker);
        QVERIFY(demo.objects().at(1).spin != 0);
    }

    // --- touch reports ---------------------------------------------------------------

    void reportLayout()
    {
        const VTNSimTouchScene s = scene(QStringLiteral("finger f 258 772 pressure 513\n"));
        const QByteArray report = s.touchReport(0, kKesto);
        // 1 id byte plus 20 records of 8 bytes gives 161.
        QCOMPARE(report.size(), 161);
        QCOMPARE(int(uchar(report[0])), 13);
        // id 0, present, x 0x0102, y 0x0304, pressure 0x0201, little-endian.
        QCOMPARE(report.mid(1, 8), QByteArray::fromHex("0001020104030102"));
        // Unused records are all zero, so their status byte is 0 and decode stops after the first
        // record.
        QCOMPARE(report.mid(9), QByteArray(152, '\0'));

        // A default-constructed scene has no objects, so at any time it must encode exactly like
        // an empty contact list.
        const QByteArray nothing = VTNSimTouchScene().touchReport(1000, kKesto);
        QCOMPARE(nothing, VTNSimTouchScene::encodeTouchReport({}));
        QCOMPARE(decode(nothing).size(), 0);
    }

    void reportsAtTimes_data()
    {
        QTest::addColumn<QString>("text");
        // Products are looked up in VTNProducts, and their hidReportFrameSize is the range that
        // shares and edges are measured against.
        QTest::addColumn<int>("product");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("contacts");

        // Down at 30, moving from 60 to 160 ms towards 2000,500, lifted at 300.
        const QString moving = QStringLiteral("finger f 1000 1000 down 30 up 300\nmove f 60-160 2000 500\n");
        QTest::newRow("before down") << moving << 2 << qint64(0) << "";
        QTest::newRow("down") << moving << 2 << qint64(30) << "0:1000,1000";
        // At 110 ms the move is half done: halfway from 1000,1000 to 2000,500 is 1500,750.
        QTest::newRow("moving") << moving << 2 << qint64(110) << "0:1500,750";
        QTest::newRow("arrived") << moving << 2 << qint64(200) << "0:2000,500";
        // At the up time the finger no longer counts as touching.
        QTest::newRow("lifted") << moving << 2 << qint64(300) << "";

        // The finger starts 1000 right of the centre at 1000,1000 and goes once round in one
        // second.
        const QString circle = QStringLiteral("finger f 2000 1000\ncircle f 0-1000 1000 1000 1\n");
        QTest::newRow("circle start") << circle << 2 << qint64(0) << "0:2000,1000";
        // A quarter turn goes clockwise on the screen: towards +y.
        QTest::newRow("circle quarter") << circle << 2 << qint64(250) << "0:1000,2000";
        QTest::newRow("circle half") << circle << 2 << qint64(500) << "0:0,1000";
        // After the circle ends, the finger stays where the full turn left it.
        QTest::newRow("circle done") << circle << 2 << qint64(1500) << "0:2000,1000";

        // Shares turn with the finger: a quarter turn from 20% of the height
        // above the centre lands 20% of the height to its right.
        const QString turningShares = QStringLiteral("finger f 50% 30%\ncircle f 0-1000 50% 50% 0.25\n"
                                                     "move f 2000-3000 10% 10%\n");
        // In the 8200 by 4650 range, 30% is 1395, which is 930 above the centre 4100,2325. A
        // quarter turn puts the finger 930 to the right, at 5030,2325.
        QTest::newRow("turning shares on Orva Kesto") << turningShares << 2 << qint64(1000) << "0:5030,2325";
        // Product 4's range is 4000 by 2250 (a 50% share gives 2000,1125), so the offset is 450
        // and the point lands at 2450,1125.
        QTest::newRow("turning shares on Orva Lumo") << turningShares << 4 << qint64(1000) << "0:2450,1125";
        // Halfway from 2450,1125 towards 10%,10% (400,225) gives 1425,675.
        QTest::newRow("after the turn, half way on") << turningShares << 4 << qint64(2500) << "0:1425,675";
        // Between the circle and the move the finger rests at the circle's end point.
        QTest::newRow("between stretches") << turningShares << 4 << qint64(1500) << "0:2450,1125";
        const QString shares = QStringLiteral("finger f 50% 50%\nfinger g 0 0\n");
        // Shares scale with each product's range, while absolute device units (finger g at 0,0)
        // stay put.
        QTest::newRow("shares on Orva Kesto") << shares << 2 << qint64(0) << "0:4100,2325 1:0,0";
        QTest::newRow("shares on Orva Lumo") << shares << 4 << qint64(0) << "0:2000,1125 1:0,0";
        QTest::newRow("shares on Orva Twintap") << shares << 12 << qint64(0) << "0:1300,725 1:0,0";
        QTest::newRow("shares on Palvo 70") << shares << 10 << qint64(0) << "0:5825,3300 1:0,0";
        QTest::newRow("shares on Palvo 55 (Palvo)") << shares << 32 << qint64(0) << "0:4325,2425 1:0,0";

        // Off the sensor is not reported; the far edge is width - 1.
        const QString edges = QStringLiteral("finger a -1 5\nfinger b 8199 4649\nfinger c 8200 5\nfinger d 100% 0\n");
        // -1, 8200 and 100% of 8200 all lie off this sensor, so only b is reported. It appears
        // under identifier 1.
        QTest::newRow("edges of Orva Kesto") << edges << 2 << qint64(0) << "1:8199,4649";
        // On the 4000 by 2250 range even 8199,4649 is off the sensor, so nothing is reported.
        QTest::newRow("edges of Orva Lumo") << edges << 4 << qint64(0) << "";

        const QString repeating = QStringLiteral("repeat 1000\nfinger f 10 10 down 100 up 600\n");
        // Time is taken modulo the repeat: 1100 falls at 100 ms of round two, when the finger goes
        // down.
        QTest::newRow("second round") << repeating << 2 << qint64(1100) << "0:10,10";
        // 1700 is 700 into the round, after the lift at 600.
        QTest::newRow("between rounds") << repeating << 2 << qint64(1700) << "";
        // 9599 is 599 into the tenth round, one ms before the lift.
        QTest::newRow("tenth round") << repeating << 2 << qint64(9599) << "0:10,10";
    }

    void reportsAtTimes()
    {
        QFETCH(QString, text);
        QFETCH(int, product);
        QFETCH(qint64, time);
        QFETCH(QString, contacts);

        const VTNSimTouchScene s = scene(text);
        // find is dereferenced directly, so every product id in the rows must be known to
        // VTNProducts.
        const QSize range = VTNProducts::find(product)->hidReportFrameSize;
        QCOMPARE(summary(decode(s.touchReport(time, range))), contacts);
    }

    // Identifiers as the controller hands them out, sampled every report.
    void contactIdentifiers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("times");
        // Each entry lists the identifiers of one report in report order, joined by commas; an
        // empty string means no contacts.
        QTest::addColumn<QStringList>("expected"); // the ids of each report, "a,b"

        QTest::newRow("kept while down, lowest free on touch")
            << "finger a 100 100 up 90\nfinger b 200 200 down 30\nfinger c 300 300 down 120\n"
            << QList<qint64>{0, 30, 60, 90, 120} << QStringList{"0", "0,1", "0,1", "1", "0,1"};
        QTest::newRow("reused after lift") << "finger a 100 100 up 60\nfinger b 200 200 down 60\n"
                                           << QList<qint64>{30, 60} << QStringList{"0", "0"};
        // A foot back after a drop-out gets its identifier again, unless
        // another contact took it meanwhile.
        QTest::newRow("drop-out keeps the identifier")
            << "finger a 100 100\nfinger b 300 300\ndrop a 1 30-90\n" << QList<qint64>{0, 30, 60, 90}
            << QStringList{"0,1", "1", "1", "0,1"};
        QTest::newRow("drop-out loses the identifier to a newcomer")
            << "finger a 100 100\nfinger b 300 300\nfinger c 500 500 down 40\ndrop a 1 30-90\n"
            << QList<qint64>{0, 30, 60, 90} << QStringList{"0,1", "1", "0,1", "0,1,2"};
    }

    void contactIdentifiers()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, times);
        QFETCH(QStringList, expected);

        const VTNSimTouchScene s = scene(text);
        QStringList seen;
        for (qint64 t : times) {
            QStringList list;
            // Every report is decoded independently at its time; the expected identifiers depend
            // only on the time asked for.
            for (int id : ids(decode(s.touchReport(t, kKesto))))
                list.append(QString::number(id));
            seen.append(list.join(QLatin1Char(',')));
        }
        QCOMPARE(seen, expected);
    }

    void identifiersFollowTheFinger()
    {
        // "drop-out loses the identifier": the newcomer and the returning
        // finger are told apart by position.
        const VTNSimTouchScene s =
            scene(QStringLiteral("finger a 100 100\nfinger b 300 300\nfinger c 500 500 down 40\ndrop a 1 30-90\n"));
        // At 60 ms identifier 0 sits at c's position, 500,500, not at a's old 100,100.
        QCOMPARE(summary(decode(s.touchReport(60, kKesto))), QStringLiteral("0:500,500 1:300,300"));
        QCOMPARE(summary(decode(s.touchReport(90, kKesto))), QStringLiteral("0:500,500 1:300,300 2:100,100"));
    }

    void twentyContactsAtMost()
    {
        QString text;
        // Finger i sits at x = 100 + 100i, y = 100, and only finger 3 lifts (at 300 ms). The 21st
        // finger, at x 2100, has no room at first.
        for (int i = 0; i < 21; ++i)
            text += QStringLiteral("finger f%1 %2 100%3\n").arg(i).arg(100 + 100 * i).arg(i == 3 ? " up 300" : "");
        const VTNSimTouchScene s = scene(text);
        const QVector<Record> first = decode(s.touchReport(0, kKesto));
        QCOMPARE(first.size(), 20);
        // The first twenty fingers take identifiers 0 to 19, and the overflow finger is left out
        // entirely.
        QCOMPARE(first.last().id, 19);
        QVERIFY(std::none_of(first.begin(), first.end(), [](const Record& r) { return r.x == 2100; }));
        // When one lifts, the one waiting takes its identifier.
        const QVector<Record> later = decode(s.touchReport(300, kKesto));
        QCOMPARE(later.size(), 20);
        // The waiting finger takes the freed identifier 3 and appears in the same slot that finger
        // 3 held.
        QCOMPARE(later.at(3).id, 3);
        QCOMPARE(later.at(3).x, 2100);
    }

    void demoStaysStableOnEveryProduct_data()
    {
        QTest::addColumn<int>("product");
        // Row names come from the product table, so a failing row names the product it ran on.
        for (int pid : {2, 4, 6, 8, 10, 12, 14, 32})
            QTest::newRow(VTNProducts::find(pid)->name) << pid;
    }

    void demoStaysStableOnEveryProduct()
    {
        QFETCH(int, product);
        const QSize range = VTNProducts::find(product)->hidReportFrameSize;
        const VTNSimTouchScene demo = VTNSimTouchScene::demo();
        // The previous report's identifier-to-(object, foot) map. An identifier present in two
        // consecutive reports must belong to the same object foot.
        QHash<int, QPair<int, int>> owner; // id -> object, foot while it lasts
        int drops = 0;
        // Two full rounds at the controller's report period, so the check also covers the
        // wrap-around from one round to the next.
        for (qint64 t = 0; t < 2 * demo.repeatLength(); t += VTNSimTouchScene::kReportPeriod) {
            const QVector<VTNSimContact> contacts = demo.contactsAt(t, range);
            const QByteArray report = demo.touchReport(t, range);
            // The encoded report and contactsAt must agree on the count; otherwise identifiers
            // decoded from the report would not match the contacts.
            QCOMPARE(decode(report).size(), contacts.size());
            QHash<int, QPair<int, int>> now;
            for (const VTNSimContact& c : contacts) {
                // Every demo contact must stay inside the product's range: x from 0 to width - 1,
                // y from 0 to height - 1.
                QVERIFY(c.position.x() >= 0 && c.position.x() < range.width());
                QVERIFY(c.position.y() >= 0 && c.position.y() < range.height());
                now.insert(c.id, {c.object, c.foot});
                // A contact that stays keeps its identifier.
                if (owner.contains(c.id))
                    QCOMPARE(owner.value(c.id), now.value(c.id));
            }
            // The marker is object 1. Any report where it has fewer than its three feet is counted
            // as a drop-out report.
            const bool markerComplete = std::count_if(contacts.begin(), contacts.end(),
                                                      [](const VTNSimContact& c) { return c.object == 1; }) == 3;
            drops += markerComplete ? 0 : 1;
            owner = now;
        }
        // Two drop-outs per round: two reports, then one.
        QCOMPARE(drops, 6);
    }

    // --- the player on the clock ------------------------------------------------------

    void controllerAnswersTheSceneOnItsClock()
    {
        VTNManualClock clock;
        // Product 4's range is 4000 wide, so the move to x 3000 stays on the sensor.
        VTNSimController controller(VTNSimControllerConfig::forProduct(4));
        auto s = std::make_shared<const VTNSimTouchScene>(
            scene(QStringLiteral("finger f 0 100\nmove f 0-300 3000 100\n")));
        // The buffer starts with report id 13 in byte 0, which is the id of the touch report this
        // controller answers.
        QByteArray report(161, '\0');
        report[0] = 13;

        // Without a scene nothing touches.
        QVERIFY(controller.getFeature(reinterpret_cast<std::uint8_t*>(report.data()), report.size()));
        QCOMPARE(report, VTNSimTouchScene::encodeTouchReport({}));

        // The player reads the scene's time from the manual clock, so the test controls time
        // exactly with advance().
        VTNSimScenePlayer::install(controller, s, &clock);
        QStringList seen;
        for (int k = 0; k < 4; ++k) {
            QVERIFY(controller.getFeature(reinterpret_cast<std::uint8_t*>(report.data()), report.size()));
            seen.append(summary(decode(report)));
            // Each sample is five report periods later. The second one already reads 1500, half of
            // the 300 ms move, and the last two read the end point.
            clock.advance(VTNSimTouchScene::kReportPeriod * 5);
        }
        QCOMPARE(seen, (QStringList{"0:0,100", "0:1500,100", "0:3000,100", "0:3000,100"}));

        controller.unplug();
        // An unplugged controller refuses the feature request entirely instead of reporting no
        // contacts.
        QVERIFY(!controller.getFeature(reinterpret_cast<std::uint8_t*>(report.data()), report.size()));
        controller.replug();
        // Installing nullptr removes the scene, so after replug the controller answers with no
        // contacts.
        VTNSimScenePlayer::install(controller, nullptr);
        QVERIFY(controller.getFeature(reinterpret_cast<std::uint8_t*>(report.data()), report.size()));
        QCOMPARE(decode(report).size(), 0);
    }

    void busPlaysTheSceneOnEveryController()
    {
        VTNManualClock clock;
        VTNSimBus bus({VTNSimControllerConfig::forProduct(2)}, &clock);
        // The scene is set while only the first controller exists. The controller plugged
        // afterwards must pick it up too.
        bus.setTouchScene(std::make_shared<const VTNSimTouchScene>(scene(QStringLiteral("finger f 50% 50%\n"))));
        const auto later = bus.plug(VTNSimControllerConfig::forProduct(12));
        QVERIFY(later);
        QByteArray report(161, '\0');
        for (const auto& controller : bus.controllers()) {
            report[0] = 13;
            QVERIFY(controller->getFeature(reinterpret_cast<std::uint8_t*>(report.data()), report.size()));
            const QSize range = VTNProducts::find(controller->productId())->hidReportFrameSize;
            // Each controller scales 50% by its own range, so the contact lands at that range's
            // centre: 4100,2325 for the 8200 by 4650 range.
            QCOMPARE(summary(decode(report)),
                     QStringLiteral("0:%1,%2").arg(range.width() / 2).arg(range.height() / 2));
        }
    }

    // --- marker feet --------------------------------------------------------------------

    void markerFeetMatchTheirClass_data()
    {
        QTest::addColumn<VTNSimMarker::Kind>("kind");
        QTest::addColumn<int>("spec");
        QTest::addColumn<double>("side");

        for (VTNSimMarker::Kind kind :
             {VTNSimMarker::TriangleV1, VTNSimMarker::QuadV1, VTNSimMarker::TriangleV2, VTNSimMarker::QuadV2}) {
            // firstSpec and lastSpec give each kind's own spec numbers, such as 9 to 16 for
            // quad-v2, so every spec of every kind is covered.
            for (int spec = VTNSimMarker::firstSpec(kind); spec <= VTNSimMarker::lastSpec(kind); ++spec) {
                for (double side : {300.0, 600.0}) {
                    // Sizes the scene parser would refuse are skipped, so each row is a marker a
                    // scene file can actually hold.
                    if (!VTNSimMarker(kind, spec, side).sizeProblem().isEmpty())
                        continue; // refused by the scene files, see rejectsBadLines
                    QTest::addRow("%s %d side %g", qPrintable(VTNSimMarker::kindName(kind)), spec, side)
                        << kind << spec << side;
                }
            }
        }
    }

    void markerFeetMatchTheirClass()
    {
        QFETCH(VTNSimMarker::Kind, kind);
        QFETCH(int, spec);
        QFETCH(double, side);

        const VTNSimMarker marker(kind, spec, side);
        QVERIFY(marker.sizeProblem().isEmpty());
        const QPointF centre(4000, 2000);
        // Generation 1 covers the v1 kinds and generation 2 the v2 kinds. The recognition limits
        // differ per generation.
        const int generation = kind == VTNSimMarker::TriangleV1 || kind == VTNSimMarker::QuadV1 ? 1 : 2;
        // Every orientation, on whole device units as the report carries them.
        for (double rotation = 0; rotation < 360; rotation += 15) {
            const QVector<QPointF> feet = rounded(marker.feet(centre, rotation));
            QCOMPARE(feet.size(), VTNSimMarker::isQuad(kind) ? 4 : 3);
            // The two legs are the side; the apex is foot 1.
            QVERIFY(std::abs(distance(feet[0], feet[1]) - side) < 1.5);
            QVERIFY(std::abs(distance(feet[0], feet[2]) - side) < 1.5);
            const VTNMarkerGeometry::TriangleFit t = VTNMarkerGeometry::fitTriangle(feet[0], feet[1], feet[2], generation);
            QVERIFY(t.ok);
            // order[0] == 0 means the fit picked the first foot as the apex, so foot 1 of the
            // simulator is the apex the tracker expects.
            QCOMPARE(t.order[0], 0);
            // Position, radius and rotation are what the tracker will report.
            QVERIFY2(distance(t.centre, centre) < 3, qPrintable(QString::number(distance(t.centre, centre))));
            QVERIFY(std::abs(t.radius - marker.radius()) < 2);
            const double seen = qRadiansToDegrees(t.rotation);
            // Folds the difference into 0..180 so a wrap does not count as an error: seeing 359.5
            // for rotation 0 gives normalised(539.5) = 179.5, hence an error of 0.5.
            const double off = std::abs(normalised(seen - rotation + 180) - 180);
            QVERIFY2(off < 1, qPrintable(QStringLiteral("rotation %1 seen as %2").arg(rotation).arg(seen)));
        }
    }

    // The recognition itself, in every order the feet may reach it.
    void markerFeetPassTheRecognition()
    {
        QFETCH(VTNSimMarker::Kind, kind);
        QFETCH(int, spec);
        QFETCH(double, side);

        const VTNSimMarker marker(kind, spec, side);
        const int generation = kind == VTNSimMarker::TriangleV1 || kind == VTNSimMarker::QuadV1 ? 1 : 2;
        for (double rotation = 0; rotation < 360; rotation += 30) {
            // Feet are rounded to whole units as a report carries them before they reach the
            // recognition.
            QVector<QPointF> feet = rounded(marker.feet(QPointF(4000, 2000), rotation));
            // Sorting with the same ordering that next_permutation uses makes the loop start at
            // the first permutation, so every order of the feet is visited: 6 for triangles, 24
            // for quads.
            std::sort(feet.begin(), feet.end(), [](const QPointF& a, const QPointF& b) {
                return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
            });
            do {
                // Only the first three feet are printed, even for quads.
                const QString where = QStringLiteral("rotation %1, feet %2,%3 %4,%5 %6,%7")
                                          .arg(rotation)
                                          .arg(feet[0].x()).arg(feet[0].y())
                                          .arg(feet[1].x()).arg(feet[1].y())
                                          .arg(feet[2].x()).arg(feet[2].y());
                if (VTNSimMarker::isQuad(kind)) {
                    // The quad fit takes all four feet from the vector's data, in the current
                    // permutation.
                    const VTNMarkerGeometry::QuadFit fit = VTNMarkerGeometry::fitProcessQuad(feet.constData(), generation);
                    QVERIFY2(fit.ok, qPrintable(where));
                    QVERIFY2(fit.spec == spec, qPrintable(where + QStringLiteral(": spec %1").arg(fit.spec)));
                } else {
                    const VTNMarkerGeometry::TriangleFit fit =
                        VTNMarkerGeometry::fitTriangle(feet[0], feet[1], feet[2], generation);
                    // For triangles, fitting alone is not enough: formsTriangle must also accept
                    // the fit for the generation, as the tracker would.
                    QVERIFY2(VTNMarkerGeometry::formsTriangle(fit, generation), qPrintable(where));
                    QVERIFY2(fit.spec == spec, qPrintable(where + QStringLiteral(": spec %1").arg(fit.spec)));
                    const double off = std::abs(normalised(qRadiansToDegrees(fit.rotation) - rotation + 180) - 180);
                    QVERIFY2(off < 1, qPrintable(where + QStringLiteral(": rotation %1").arg(fit.rotation)));
                }
            } while (std::next_permutation(feet.begin(), feet.end(), [](const QPointF& a, const QPointF& b) {
                return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
            }));
        }
    }

    // Reuses the rows of markerFeetMatchTheirClass, so both tests cover the same kinds, specs and
    // sides.
    void markerFeetPassTheRecognition_data() { markerFeetMatchTheirClass_data(); }

    void markerTurnsClockwiseOnTheScreen()
    {
        // Rotation 90 points the apex down the screen (+y), spin turns it on.
        const VTNSimTouchScene s =
            scene(QStringLiteral("marker m triangle-v2 1 400 3000 2000 rotation 90 spin 90\n"));
        const QVector<VTNSimContact> at0 = s.contactsAt(0, kKesto);
        QCOMPARE(at0.size(), 3);
        // Foot 1, the apex, is the first contact. At rotation 90 it lies straight below the centre
        // 3000,2000.
        const QPointF apex0 = at0.at(0).position;
        QVERIFY(apex0.y() > 2000 && std::abs(apex0.x() - 3000) <= 1);
        // Spin is in degrees per second: 90 + 90 × 1 s = 180, which points the apex to -x.
        QCOMPARE(s.rotationOf(0, 1000), 180.0);
        const QPointF apex1 = s.contactsAt(1000, kKesto).at(0).position;
        QVERIFY(apex1.x() < 3000 && std::abs(apex1.y() - 2000) <= 1);
        // 90 + 90 × 3.5 = 405, reported as 45 because rotationOf wraps at 360.
        QCOMPARE(s.rotationOf(0, 3500), 45.0);
    }

    void movingMarkerKeepsItsShape()
    {
        // Spin, a straight move, a backwards circle (-1 turn) and a 30 ms drop-out of foot 4 all
        // act on the same marker.
        const VTNSimTouchScene s = scene(QStringLiteral("marker m quad-v2 11 600 2000 2000 spin 37\n"
                                                        "move m 0-1000 5000 3000\ncircle m 1000-3000 4000 3000 -1\n"
                                                        "drop m 4 500-530\n"));
        for (qint64 t = 0; t < 3500; t += VTNSimTouchScene::kReportPeriod) {
            const QVector<VTNSimContact> contacts = s.contactsAt(t, kKesto);
            // While foot 4 is missing, only three feet remain, which cannot form a quad, so the
            // shape check is skipped.
            if (t >= 500 && t < 530) {
                QCOMPARE(contacts.size(), 3);
                continue;
            }
            QCOMPARE(contacts.size(), 4);
            QVector<QPointF> feet;
            for (const VTNSimContact& c : contacts)
                feet.append(c.position);
            // At every moment of moving and spinning, the four feet must still be recognised as
            // spec 11.
            QCOMPARE(VTNMarkerGeometry::fitProcessQuad(feet.constData(), 2).spec, 11);
            // Identifiers 0 to 3 stay with the feet throughout, including after foot 4 returns
            // from its drop-out.
            QCOMPARE(ids(decode(s.touchReport(t, kKesto))), (QList<int>{0, 1, 2, 3}));
        }
    }
};

// Runs the tests without a GUI application, since nothing here needs a display.
QTEST_GUILESS_MAIN(TestTouchScene)
#include "tst_touchscene.moc"
