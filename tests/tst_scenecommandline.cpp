// Touch scenes chosen on the command line (the window's -simulate-scene, the
// command-line tool's --scene) and the tool's stream of tracked touches
// ("touches") over them.

#include "vtnapplication.h"
#include "vtnclirun.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicemanager.h"
#include "vtndeviceplatform.h"
#include "vtnmanualclock.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimscenefile.h"
#include "vtnsimtouchscene.h"
#include "vtntouchstream.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// One line of the touch stream, taken apart.
struct Line
{
    // First word of a row. A row with no words gives an empty string here, because
    // QStringList::value returns a default-constructed string for an index that is out of range.
    QString identifier;
    QString type;
    QHash<QString, QString> fields; // x, y, pressure, kind, spec, rotation
};

// Splits the tool's output into rows at newlines and drops empty rows. Each row is then split on
// single spaces: word 0 is the identifier, word 1 the type, and every later word is a key=value
// pair. For example, "101001 pointer x=1234 y=567 pressure=88" gives identifier "101001", type
// "pointer" and the fields x, y and pressure. A later word with the same key replaces the earlier
// one in the hash.
QVector<Line> parseStream(const QString& text)
{
    QVector<Line> lines;
    for (const QString& row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = row.split(QLatin1Char(' '));
        Line line{words.value(0), words.value(1), {}};
        // The key is the text before the first '=' and the value is everything after it. A word
        // with no '=' becomes a key with an empty value.
        for (const QString& w : words.mid(2))
            line.fields.insert(w.section(QLatin1Char('='), 0, 0), w.section(QLatin1Char('='), 1));
        lines.append(line);
    }
    return lines;
}

// How often each identifier appears, "id type xN" sorted.
QStringList census(const QVector<Line>& lines)
{
    // QMap keeps its keys sorted, so the result lists keys in lexical order whatever order the
    // rows came in. The expected lists in the tables are written in that same sorted order.
    QMap<QString, int> counts;
    for (const Line& l : lines) {
        QString key = l.identifier + QLatin1Char(' ') + l.type;
        // A marker's key also carries its kind and spec, for example "404001 marker triangle-v2
        // spec 4". A pointer's key is only "101001 pointer". With 50 reports, each key then shows
        // up as "... x50".
        if (l.type == QLatin1String("marker"))
            key += QStringLiteral(" %1 spec %2").arg(l.fields.value("kind"), l.fields.value("spec"));
        counts[key] += 1;
    }
    QStringList out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out.append(QStringLiteral("%1 x%2").arg(it.key()).arg(it.value()));
    return out;
}

// The marker's turn from report to report: +1 when it only grows, -1 when it
// only shrinks (modulo a full turn), 0 otherwise.
int turning(const QVector<Line>& lines)
{
    // Rotations are gathered from every marker row in stream order, whatever the identifier. With
    // two markers the steps therefore alternate between them. The first-generation quads spinning
    // opposite ways give 0 for this reason.
    QVector<double> rotations;
    for (const Line& l : lines) {
        if (l.type == QLatin1String("marker"))
            rotations.append(l.fields.value("rotation").toDouble());
    }
    // Stays 0 when there are fewer than two marker rows, because the loop below never runs.
    int sense = 0;
    for (int i = 1; i < rotations.size(); ++i) {
        // Maps the raw difference into [-180, 180) so that crossing the full turn counts as a
        // small step. From 350 to 10: -340 + 540 = 200, fmod gives 200, and minus 180 is +20. From
        // 10 to 350: 340 + 540 = 880, fmod gives 160, and minus 180 is -20. The +540 keeps fmod's
        // argument positive for any difference above -540.
        double step = std::fmod(rotations.at(i) - rotations.at(i - 1) + 540.0, 360.0) - 180.0;
        const int s = step > 0 ? 1 : step < 0 ? -1 : 0;
        // A step of exactly zero, or one whose sign differs from the earlier steps, ends the check
        // with 0 at once.
        if (s == 0 || (sense != 0 && s != sense))
            return 0;
        sense = s;
    }
    return sense;
}

} // namespace

class TestSceneCommandLine : public QObject
{
    Q_OBJECT

private:
    // A simulated controller on a manual clock, found by a device manager,
    // reading its touch reports on the calling thread.
    struct Bench
    {
        // Time on the bus moves only when play advances this clock, so the number of reports is
        // fixed by the test and not by wall time.
        VTNManualClock clock;
        // Shared, because the device manager is given the same bus as its platform.
        std::shared_ptr<VTNSimBus> bus;
        std::unique_ptr<VTNDeviceManager> manager;
        // Stays null if the manager found no device. Every test checks it before use.
        VTNDeviceHID* device = nullptr;
        QString out;
        // The touch stream under test writes its rows through this stream into out.
        QTextStream stream{&out};

        Bench(int product, std::shared_ptr<const VTNSimTouchScene> scene)
        {
            // A bus with a single controller built from the product's configuration, running on
            // the bench's manual clock. The scene is set before the manager starts.
            bus = std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(product)},
                                              &clock);
            bus->setTouchScene(std::move(scene));
            manager = std::make_unique<VTNDeviceManager>(true, bus);
            manager->start();
            // The first device the manager reports is taken. Here that is the bus's only
            // controller.
            if (!manager->devices().isEmpty())
                device = qobject_cast<VTNDeviceHID*>(manager->devices().first());
            // With the reader on the calling thread, the reports produced by clock.advance are
            // handled before play returns. The checks after play then need no waiting.
            if (device)
                device->d_func()->reader.setThreaded(false);
        }

        // Lets `reports` poll periods pass.
        void play(int reports)
        {
            // One report period per step. For example, play(60) gives sixty poll periods, ten more
            // than a 50-report stream needs.
            for (int i = 0; i < reports; ++i)
                clock.advance(VTNSimTouchScene::kReportPeriod);
            // QTextStream buffers its output. Without the flush, out could lack the last rows
            // written.
            stream.flush();
        }
    };

    // Holds the scene files written in initTestCase. Arguments beginning with '@' are resolved
    // against it.
    QTemporaryDir m_dir;

    using Run = VTNCliRun;

    // Runs the command-line tool with these arguments. The tests look only at the returned out,
    // err and code.
    static Run cli(const QStringList& args) { return VTNCliRun::of(args); }

    // Writes `text` into a file of the test's folder; "@name" in arguments
    // stands for its path.
    QString file(const QString& name, const QByteArray& text)
    {
        // The full path is returned whether or not the write succeeded.
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return f.fileName();
    }

    QStringList resolved(const QStringList& args) const
    {
        QStringList out;
        // Only a leading '@' is replaced. "@quad.txt" becomes the folder's quad.txt path, and
        // "--count" or "50" pass through unchanged.
        for (const QString& a : args)
            out.append(a.startsWith(QLatin1Char('@')) ? m_dir.filePath(a.mid(1)) : a);
        return out;
    }

private slots:
    void initTestCase()
    {
        // Three scenes for the later tests. One-finger.txt holds a comment line and one finger, so
        // a bus using it has one object. Bad.txt fails on its second line, whose spec 9 lies
        // outside the 1 to 8 that the expected error names. Quad.txt is the user's scene of the
        // command tests.
        QVERIFY(m_dir.isValid());
        file(QStringLiteral("one-finger.txt"), "# a user's scene\nfinger f 1000 2000 pressure 77\n");
        file(QStringLiteral("bad.txt"), "finger f 1 2\nmarker m triangle-v2 9 500 1 1\n");
        file(QStringLiteral("quad.txt"), "marker q quad-v2 11 600 50% 50% spin -90\nfinger f 1000 1000\n");
    }

    void windowScene_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");   // "" for none; "@" stands for the folder
        QTest::addColumn<int>("objects");     // in the scene on the bus, -1: no bus

        // Without -simulate-scene the bus still carries a scene: the demo, with two objects.
        QTest::newRow("demo without a scene") << QStringList{"-simulate", "2"} << "" << 2;
        QTest::newRow("user's scene") << QStringList{"-simulate", "2", "-simulate-scene", "@one-finger.txt"} << ""
                                      << 1;
        // Option order does not matter: the scene may come before the controller list.
        QTest::newRow("scene before the list") << QStringList{"-simulate-scene", "@one-finger.txt", "-simulate", "2"}
                                               << "" << 1;
        QTest::newRow("no file") << QStringList{"-simulate", "2", "-simulate-scene"}
                                 << "-simulate-scene needs a scene file" << -1;
        QTest::newRow("bad line") << QStringList{"-simulate", "2", "-simulate-scene", "@bad.txt"}
                                  << "-simulate-scene @/bad.txt: line 2: a triangle-v2 has specs 1 to 8, not 9" << -1;
        QTest::newRow("missing file") << QStringList{"-simulate", "2", "-simulate-scene", "@none.txt"}
                                      << "-simulate-scene @/none.txt: cannot read @/none.txt: No such file or directory"
                                      << -1;
        QTest::newRow("scene without simulation") << QStringList{"-simulate-scene", "@one-finger.txt"}
                                                  << "-simulate-scene goes with -simulate" << -1;
        // Without -simulate there is no bus and also no error.
        QTest::newRow("nothing simulated") << QStringList{"-software"} << "" << -1;
    }

    void windowScene()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(int, objects);

        QString seen;
        const std::shared_ptr<VTNDevicePlatform> platform =
            VTNApplication::simulatedPlatform(QStringList{"vortane-lintra"} + resolved(arguments), &seen);
        // Every '@' in the expected text is replaced by the folder path. For example, "@/bad.txt"
        // becomes the real bad.txt path.
        QCOMPARE(seen, QString(error).replace(QLatin1Char('@'), m_dir.path()));
        auto* bus = dynamic_cast<VTNSimBus*>(platform.get());
        // A bus must exist exactly when the row gives an object count of 0 or more. Rows with -1
        // end here.
        QCOMPARE(bus != nullptr, objects >= 0);
        if (!bus)
            return;
        QVERIFY(bus->touchScene());
        QCOMPARE(bus->touchScene()->objects().size(), objects);
    }

    // "-simulate-broken" breaks lines of every simulated sensor, as the
    // command-line tool's "--simulate-broken" does.
    void windowBrokenLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("columns");

        QTest::newRow("none") << QStringList{"-simulate", "2,32"} << "" << QList<int>{} << QList<int>{};
        // "r3,c5,c9" becomes dead rows {3} and dead columns {5, 9}. An r prefix marks a row and a
        // c prefix a column.
        QTest::newRow("a row and two columns") << QStringList{"-simulate", "2,32", "-simulate-broken", "r3,c5,c9"}
                                               << "" << QList<int>{3} << QList<int>{5, 9};
        QTest::newRow("before the list") << QStringList{"-simulate-broken", "r3", "-simulate", "2"} << ""
                                         << QList<int>{3} << QList<int>{};
        QTest::newRow("no lines") << QStringList{"-simulate", "2", "-simulate-broken"}
                                  << "-simulate-broken needs rows rN and columns cN, e.g. -simulate-broken r3,c5"
                                  << QList<int>{} << QList<int>{};
        QTest::newRow("not a line") << QStringList{"-simulate", "2", "-simulate-broken", "r3,z5"}
                                    << "-simulate-broken needs rows rN and columns cN, not \"z5\""
                                    << QList<int>{} << QList<int>{};
        // The part after r or c must be a plain non-negative number. A minus sign makes the whole
        // item invalid.
        QTest::newRow("negative") << QStringList{"-simulate", "2", "-simulate-broken", "r-3"}
                                  << "-simulate-broken needs rows rN and columns cN, not \"r-3\""
                                  << QList<int>{} << QList<int>{};
        // The Palvo 55's sensor has 174 columns, the ORVA KESTO's 168.
        QTest::newRow("beyond one of the sensors")
            << QStringList{"-simulate", "32,2", "-simulate-broken", "c170"}
            << QStringLiteral("-simulate-broken column 170 lies outside the sensor of %1 (columns 0 to 167)")
                   .arg(VTNSimControllerConfig::makeSerial(2, 0))
            << QList<int>{} << QList<int>{};
        // Broken lines are refused without simulation, even when the line list itself is well
        // formed.
        QTest::newRow("without simulation") << QStringList{"-simulate-broken", "r3"}
                                            << "-simulate-broken goes with -simulate" << QList<int>{} << QList<int>{};
    }

    void windowBrokenLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, columns);

        QString seen;
        const std::shared_ptr<VTNDevicePlatform> platform =
            VTNApplication::simulatedPlatform(QStringList{"vortane-lintra"} + arguments, &seen);
        QCOMPARE(seen, error);
        auto* bus = dynamic_cast<VTNSimBus*>(platform.get());
        // Every row of this table asks for simulation, so a bus exists exactly when no error is
        // reported.
        QCOMPARE(bus != nullptr, error.isEmpty());
        if (!bus)
            return;
        QCOMPARE(bus->frameConfig().deadRows, rows);
        QCOMPARE(bus->frameConfig().deadColumns, columns);
        // The window's transfer time stays.
        QCOMPARE(bus->frameConfig().latencyMs, 1);
    }

    void windowControllersPlayTheScene()
    {
        QString error;
        const std::shared_ptr<VTNDevicePlatform> platform = VTNApplication::simulatedPlatform(
            {"vortane-lintra", "-simulate", "2,8", "-simulate-scene", m_dir.filePath("one-finger.txt")}, &error);
        auto* bus = dynamic_cast<VTNSimBus*>(platform.get());
        QVERIFY(bus);
        for (const auto& controller : bus->controllers()) {
            // A HID feature read takes the report id in the first byte of the buffer. The rest is
            // filled by the controller.
            QByteArray report(VTNSimTouchScene::kReportSize, '\0');
            report[0] = char(VTNSimTouchScene::kReportId);
            QVERIFY(controller->getFeature(reinterpret_cast<std::uint8_t*>(report.data()), std::size_t(report.size())));
            // id 0, present, (1000, 2000), pressure 77.
            QCOMPARE(report.mid(1, 9), QByteArray::fromHex("0001e803d0074d0000"));
        }
    }

    // --- the stream of tracked touches, report by report ------------------------

    void streamsTrackedTouches_data()
    {
        QTest::addColumn<QString>("scene"); // empty: the demo
        QTest::addColumn<int>("product");
        QTest::addColumn<int>("objects"); // 0 off, else the marker generation
        QTest::addColumn<QStringList>("census");
        QTest::addColumn<int>("turning");

        // With recognition off, all four demo fingers arrive as pointers in each of the 50
        // reports.
        QTest::newRow("demo, fingers only") << "" << 2 << 0
            << QStringList{"101001 pointer x50", "101002 pointer x50", "101003 pointer x50", "101004 pointer x50"}
            << 0;
        // With recognition on, the demo gives one pointer and one marker. The marker's rotation
        // only grows over the run.
        QTest::newRow("demo with objects") << "" << 2 << 2
            << QStringList{"101001 pointer x50", "404001 marker triangle-v2 spec 4 x50"} << 1;
        QTest::newRow("demo with objects on Palvo 55") << "" << 32 << 2
            << QStringList{"101001 pointer x50", "404001 marker triangle-v2 spec 4 x50"} << 1;
        // Quad.txt's scene inline. "spin -90" makes the rotation only shrink, so turning is -1.
        QTest::newRow("user's centre quad turning back")
            << "marker q quad-v2 11 600 50% 50% spin -90\nfinger f 1000 1000\n" << 2 << 2
            << QStringList{"101001 pointer x50", "411001 marker quad-v2 spec 11 x50"} << -1;
        // No finger in this scene, so the census holds the moving quad alone.
        QTest::newRow("user's opposite quad moving and turning")
            << "marker q quad-v2 16 500 40% 50% rotation 200 spin 20\nmove q 0-1500 60% 50%\n" << 2 << 2
            << QStringList{"416001 marker quad-v2 spec 16 x50"} << 1;
        // One pool of numbers for both specs of a class.
        QTest::newRow("user's first-generation quads, both specs")
            << "marker a quad-v1 1 500 30% 50% spin 30\nmarker b quad-v1 2 500 70% 50% spin -30\n" << 2 << 1
            << QStringList{"301001 marker quad-v1 spec 1 x50", "302002 marker quad-v1 spec 2 x50"} << 0;
        // A marker with no spin gives zero steps, so turning is 0.
        QTest::newRow("user's first-generation triangle moving")
            << "marker t triangle-v1 3 400 20% 20% rotation 10\nmove t 0-1500 80% 80%\n" << 2 << 1
            << QStringList{"203001 marker triangle-v1 spec 3 x50"} << 0;
        // A lifted finger lives on for two reports; the next one gets a new number.
        QTest::newRow("user's finger lifted and another put down")
            << "finger f 1000 1000 up 600\nfinger g 2000 2000 down 900\n" << 2 << 0
            << QStringList{"101001 pointer x21", "101002 pointer x21"} << 0;
    }

    void streamsTrackedTouches()
    {
        QFETCH(QString, scene);
        QFETCH(int, product);
        QFETCH(int, objects);
        QFETCH(QStringList, census);
        QFETCH(int, turning);

        // The empty demo text must parse as valid too. In that case the demo scene is used instead
        // of the parse result.
        const VTNSimSceneFile::Result parsed = VTNSimSceneFile::parse(scene);
        QVERIFY2(parsed.isValid(), qPrintable(parsed.error));
        Bench bench(product, std::make_shared<const VTNSimTouchScene>(scene.isEmpty() ? VTNSimTouchScene::demo()
                                                                                      : parsed.scene));
        QVERIFY(bench.device);
        // When recognition stays off for the stream, it is switched on first. The check further
        // down can then show that the stream puts back the state it found.
        if (!objects)
            bench.device->setObjectRecognitionEnabled(true); // the stream switches it off
        // The stream is limited to 50 reports.
        VTNTouchStream stream(bench.device, bench.stream, 50);
        QSignalSpy finished(&stream, &VTNTouchStream::finished);
        // The second argument is the marker generation from the table, or 0 when recognition is
        // off.
        QVERIFY(stream.start(objects > 0, objects));
        // Ten periods beyond the limit: finished must still fire only once, and no more than 50
        // reports may be counted.
        bench.play(60);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(stream.end(), VTNTouchStream::End::Count);
        QCOMPARE(stream.reports(), 50);
        QVERIFY(!bench.device->isCapturingTouches());
        // Recognition is left as it was found.
        QCOMPARE(bench.device->objectRecognitionEnabled(), objects == 0);
        // The spec reads 2 after every row, including the first-generation ones that streamed with
        // generation 1.
        QCOMPARE(bench.device->objectRecognitionSpec(), 2);

        const QVector<Line> lines = parseStream(bench.out);
        QCOMPARE(::census(lines), census);
        QCOMPARE(::turning(lines), turning);
        // Every row has position and pressure. Only marker rows carry a rotation.
        for (const Line& l : lines) {
            QVERIFY(l.fields.contains("x") && l.fields.contains("y") && l.fields.contains("pressure"));
            QCOMPARE(l.fields.contains("rotation"), l.type == QLatin1String("marker"));
        }
    }

    void streamEndsWhenTheControllerGoes()
    {
        Bench bench(2, std::make_shared<const VTNSimTouchScene>(VTNSimTouchScene::demo()));
        QVERIFY(bench.device);
        // A count of -1 is used where the stream must end by removal rather than by reaching a
        // count.
        VTNTouchStream stream(bench.device, bench.stream, -1);
        QVERIFY(stream.start(false));
        bench.play(3);
        QCOMPARE(stream.reports(), 3);
        // Unplugging makes the stream end as Removed. The three further periods add no reports.
        QVERIFY(bench.bus->unplug(bench.device->serialNumber()));
        bench.play(3);
        QCOMPARE(stream.end(), VTNTouchStream::End::Removed);
        QCOMPARE(stream.reports(), 3);
    }

    void streamEndsWhenReportsStop()
    {
        Bench bench(2, std::make_shared<const VTNSimTouchScene>(VTNSimTouchScene::demo()));
        QVERIFY(bench.device);
        VTNTouchStream stream(bench.device, bench.stream, 100);
        QVERIFY(stream.start(true));
        bench.play(2);
        // Every feature read fails from here on, so no report arrives after the first two.
        bench.bus->controller(bench.device->serialNumber())->failNextTransfers(100000, VTNSimController::GetFeature);
        // One millisecond short of the silence limit, the stream is still running.
        bench.clock.advance(VTNTouchStream::kSilenceMs - 1);
        QCOMPARE(stream.end(), VTNTouchStream::End::Running);
        // The stream ends as Silent by the time kSilenceMs more has passed. The report count stays
        // at the two that arrived before the failures.
        bench.clock.advance(VTNTouchStream::kSilenceMs);
        QCOMPARE(stream.end(), VTNTouchStream::End::Silent);
        QCOMPARE(stream.reports(), 2);
        QVERIFY(!bench.device->isCapturingTouches());
    }

    void entityLines()
    {
        Bench bench(2, std::make_shared<const VTNSimTouchScene>(VTNSimSceneFile::parse(
            "finger f 1234 567 pressure 88\nmarker m triangle-v2 1 500 5000 3000 rotation 90\n").scene));
        // A limit of one report, played for one period, gives exactly one row per object.
        VTNTouchStream stream(bench.device, bench.stream, 1);
        QVERIFY(stream.start(true));
        bench.play(1);
        // Exact format. A pointer has x, y and pressure. A marker adds kind, spec and a rotation
        // with one decimal. The marker's pressure of 60 does not come from the scene text.
        QCOMPARE(bench.out, QStringLiteral("101001 pointer x=1234 y=567 pressure=88\n"
                                           "401001 marker x=5000 y=3000 pressure=60 kind=triangle-v2 spec=1 "
                                           "rotation=90.0\n"));
    }

    // --- the command ------------------------------------------------------------------

    void touchesCommandErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");

        // Serials for the one controller of product 2 and of product 4. Each table row simulates
        // only the product it names.
        const QString kesto = VTNSimControllerConfig::makeSerial(2, 0);
        const QString lumo = VTNSimControllerConfig::makeSerial(4, 0);
        // Code 2 marks wrong use of the options. Code 1 marks a well-formed request the
        // controllers cannot serve, as in the unknown-serial and no-markers rows.
        QTest::newRow("no serial") << QStringList{"--simulate", "2", "touches"} << 2
                                   << "Wrong use of \"touches\": it is written \"touches SERIAL\". See --help.\n";
        QTest::newRow("count zero") << QStringList{"--simulate", "2", "touches", kesto, "--count", "0"} << 2
                                    << "--count needs a number of reports, not \"0\".\n";
        QTest::newRow("count text") << QStringList{"--simulate", "2", "touches", kesto, "--count", "many"} << 2
                                    << "--count needs a number of reports, not \"many\".\n";
        QTest::newRow("objects elsewhere") << QStringList{"--simulate", "2", "list", "--objects"} << 2
                                           << "--objects goes with touches.\n";
        QTest::newRow("unknown serial") << QStringList{"--simulate", "2", "touches", "0299AAAAAAAA"} << 1
                                        << "No controller with serial 0299AAAAAAAA.\n";
        // Without --objects, --generation is refused even with a valid value.
        QTest::newRow("generation without objects")
            << QStringList{"--simulate", "2", "touches", kesto, "--generation", "1"} << 2
            << "--generation goes with touches --objects and is 1 or 2.\n";
        QTest::newRow("unknown generation")
            << QStringList{"--simulate", "2", "touches", kesto, "--objects", "--generation", "3"} << 2
            << "--generation goes with touches --objects and is 1 or 2.\n";
        // Product 4 accepts the touches command but has no marker recognition, so --objects fails
        // with code 1.
        QTest::newRow("no markers on this product") << QStringList{"--simulate", "4", "touches", lumo, "--objects"}
                                                    << 1
                                                    << QStringLiteral("Controller %1 (Orva Lumo) recognises no "
                                                                      "marker objects.\n").arg(lumo);
    }

    void touchesCommandErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, error);

        const Run r = cli(arguments);
        QCOMPARE(r.err, error);
        // No error row writes anything to standard output.
        QCOMPARE(r.out, QString());
        QCOMPARE(r.code, code);
    }

    // The whole tool on its own clock: 50 reports take 1.5 s.
    void touchesCommand_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("census");
        QTest::addColumn<int>("turning");

        QTest::newRow("demo") << QStringList{"--count", "50"}
            << QStringList{"101001 pointer x50", "101002 pointer x50", "101003 pointer x50", "101004 pointer x50"}
            << 0;
        QTest::newRow("demo with objects") << QStringList{"--count", "50", "--objects"}
            << QStringList{"101001 pointer x50", "404001 marker triangle-v2 spec 4 x50"} << 1;
        // Quad.txt with a limit of 20: the quad keeps turning back as in the stream table, and
        // each identifier appears 20 times.
        QTest::newRow("user's scene") << QStringList{"--count", "20", "--objects", "--scene", "@quad.txt"}
            << QStringList{"101001 pointer x20", "411001 marker quad-v2 spec 11 x20"} << -1;
    }

    void touchesCommand()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, census);
        QFETCH(int, turning);

        // The serial belongs to the simulated product-2 controller. Options from the table, with
        // '@' resolved, follow the command.
        const Run r = cli(QStringList{"--simulate", "2", "touches", VTNSimControllerConfig::makeSerial(2, 0)}
                          + resolved(options));
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        const QVector<Line> lines = parseStream(r.out);
        QCOMPARE(::census(lines), census);
        QCOMPARE(::turning(lines), turning);
    }

    void cliSceneOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");

        // The "list" command follows the scene option. Code 2 marks every scene problem.
        QTest::newRow("user's scene") << QStringList{"--simulate", "2", "--scene", "@one-finger.txt", "list"} << 0
                                      << "";
        QTest::newRow("bad line") << QStringList{"--simulate", "2", "--scene", "@bad.txt", "list"} << 2
                                  << "--scene @/bad.txt: line 2: a triangle-v2 has specs 1 to 8, not 9\n";
        QTest::newRow("missing file") << QStringList{"--simulate", "2", "--scene", "@none.txt", "list"} << 2
                                      << "--scene @/none.txt: cannot read @/none.txt: No such file or directory\n";
        QTest::newRow("scene without simulation") << QStringList{"--scene", "@one-finger.txt", "list"} << 2
                                                  << "--scene goes with --simulate.\n";
    }

    void cliSceneOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, error);

        // Only err and code are checked; the list output is left alone.
        const Run r = cli(resolved(arguments));
        // As in windowScene, '@' in the expected error stands for the folder path.
        QCOMPARE(r.err, QString(error).replace(QLatin1Char('@'), m_dir.path()));
        QCOMPARE(r.code, code);
    }
};

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestSceneCommandLine)
#include "tst_scenecommandline.moc"
