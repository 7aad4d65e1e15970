// The setting controllers against the simulated firmware: what a load shows
// (values, clamping, failures, unknown properties) and what a change writes,
// reads back and makes the device's other controllers reload.

#include "settingrig.h"
#include "vtnblobrejectioncontroller.h"
#include "vtnblobrejectionpalvocontroller.h"
#include "vtndevicehid_p.h"
#include "vtnfakelink.h"
#include "vtngaincontroller.h"
#include "vtnnumbertouchescontroller.h"
#include "vtnshieldcontroller.h"
#include "vtnsmoothcontroller.h"
#include "vtnsmoothpalvocontroller.h"
#include "vtnthresholdcontroller.h"
#include "vtnthresholdpalvocontroller.h"

#include <QtTest>

namespace {

// Appended after a property's name in an overridden answer to mimic the firmware's reply to a
// command it does not know. Rows built with it expect the controller to stay active but report
// itself unavailable, and to keep whatever values its earlier load found.
const QString kUnknown = QStringLiteral(": Error! Unknow command!");

// Binding alone gives a first load: the tests read value(), isActive() and the bounds right after
// this returns, before any synchronize(). The returned pointer owns the controller, so each test's
// controllers are destroyed when the test function returns.
template <typename Controller>
std::unique_ptr<Controller> bound(VTNDevice* device)
{
    auto controller = std::make_unique<Controller>();
    controller->setDevice(device);
    return controller;
}

// The four shield settings as the simulator holds them.
QString shieldRow(const SettingRig& rig)
{
    // Joins the simulator's four shield values in the fixed order tdelayn, tidlee, bmode,
    // tcstrong, the order shieldPreset reads and the data tables use. A whole shield state then
    // compares as one string such as "4 2 3 0".
    return QStringList{rig.value("tdelayn"), rig.value("tidlee"), rig.value("bmode"), rig.value("tcstrong")}.join(
        QLatin1Char(' '));
}

// Turns a row such as "6 3 3 1" back into the presets tdelayn=6, tidlee=3, bmode=3 and tcstrong=1.
// The row needs at least four space-separated words, and anything after the fourth is ignored.
QStringList shieldPreset(const QString& row)
{
    const QStringList v = row.split(QLatin1Char(' '));
    return {"tdelayn=" + v.at(0), "tidlee=" + v.at(1), "bmode=" + v.at(2), "tcstrong=" + v.at(3)};
}

} // namespace

// Each private slot is a QtTest case, and a slot with a _data partner runs once per newRow,
// fetching its columns with QFETCH. Load cases bind a controller, check the starting values, then
// change presets or answers and call synchronize(). Set cases clear the command log, make one
// change, and compare three things: what was written, what the simulator now holds, and what the
// controller and a second controller on the same device show.
class TestSettingControllers : public QObject
{
    Q_OBJECT

private:
    // One simulator and device shared by all slots of this object. Every slot that binds a
    // controller calls attach first, and cases that need a second device build their own local
    // SettingRig.
    SettingRig rig;

    // The defaults describe an ordinary unit: revision "20", firmware 0 (which the shield tables
    // treat as current), an empty QSize (the size the tables call standard), and the older
    // blob-rejection protocol.
    void attach(int productId, const QString& revision = QStringLiteral("20"), quint16 firmware = 0,
                QSize foil = QSize(), bool blobLevels = false)
    {
        // The product, revision and firmware pick the base config. Foil size and blob protocol are
        // layered on top before completed() hands the finished config to the rig.
        VTNSimControllerConfig config = SettingRig::config(productId, revision, firmware);
        config.foilSize = foil;
        config.blobLevelProtocol = blobLevels;
        QVERIFY(rig.attach(config.completed()));
    }

private slots:
    // --- threshold (Kesto) -------------------------------------------------------

    void thresholdLoad_data()
    {
        // presets set stored values in the simulator, and answers replace the raw reply for a
        // property. The remaining columns are what the controller must show after synchronize().
        QTest::addColumn<QStringList>("presets");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");

        // The default bounds are 5..55. A stored threshold outside them is shown clamped, 70 as 55
        // and 2 as 5, and the controller stays active because the stored value itself is valid.
        QTest::newRow("within bounds") << QStringList{"th=30"} << QStringList() << true << true << 30 << 5 << 55;
        QTest::newRow("above bounds, shown clamped") << QStringList{"th=70"} << QStringList() << true << true << 55
                                                     << 5 << 55;
        QTest::newRow("below bounds, shown clamped") << QStringList{"th=2"} << QStringList() << true << true << 5 << 5
                                                     << 55;
        // A thbound answer of "10 20" replaces the bounds, so the stored 30 is shown as the new
        // upper bound 20.
        QTest::newRow("other bounds") << QStringList{"th=30"} << QStringList{"thbound=10 20"} << true << true << 20
                                      << 10 << 20;
        // Each failing row leaves the controller inactive and zeroes value, minimum and maximum
        // alike: a single bound, a non-numeric threshold, or an empty answer.
        QTest::newRow("one bound only") << QStringList() << QStringList{"thbound=5"} << false << true << 0 << 0 << 0;
        QTest::newRow("not a number") << QStringList{"th=abc"} << QStringList() << false << true << 0 << 0 << 0;
        QTest::newRow("no answer") << QStringList() << QStringList{"th="} << false << true << 0 << 0 << 0;
        // Unavailable: the view disables itself; the values stay as they were.
        QTest::newRow("unknown to the firmware") << QStringList() << QStringList{"thbound=thbound" + kUnknown}
                                                 << true << false << 25 << 5 << 55;
    }

    void thresholdLoad()
    {
        QFETCH(QStringList, presets);
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(bool, available);
        QFETCH(int, value);
        QFETCH(int, minimum);
        QFETCH(int, maximum);

        attach(2);
        // No presets are applied yet, so this first load sees the simulator's untouched threshold.
        auto threshold = bound<VTNThresholdController>(rig.device.get());
        QVERIFY(threshold->isActive());
        QCOMPARE(threshold->value(), 25); // the firmware's default
        // With bounds 5..55, a value of 25 normalizes to 30. The set rows keep the same relation,
        // since shown value plus normalized value always makes 55 there.
        QCOMPARE(threshold->valueNormalized(), 30);

        // Presets go in before overrides, and neither is seen until synchronize() reloads. The
        // checks above came from the load done at binding.
        rig.preset(presets);
        rig.override(answers);
        threshold->synchronize();

        QCOMPARE(threshold->isActive(), active);
        QCOMPARE(threshold->isAvailable(), available);
        QCOMPARE(threshold->value(), value);
        QCOMPARE(threshold->minimum(), minimum);
        QCOMPARE(threshold->maximum(), maximum);
    }

    void thresholdSet_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("normalized");

        // requested is what must reach the firmware unchanged; shown is what the simulator then
        // holds and both controllers read back. For 80: "80" is written, the simulator keeps 55,
        // and 55 - 55 gives normalized 0.
        QTest::newRow("within bounds") << 30 << 30 << 25;
        // Written as asked: the firmware holds the nearest threshold it has.
        QTest::newRow("above") << 80 << 55 << 0;
        QTest::newRow("below") << 1 << 5 << 50;
    }

    void thresholdSet()
    {
        QFETCH(int, requested);
        QFETCH(int, shown);
        QFETCH(int, normalized);

        attach(2);
        auto threshold = bound<VTNThresholdController>(rig.device.get());
        // This second controller on the same device never calls setValue. Its matching value shows
        // that a write makes the device's other threshold controllers reload.
        auto sibling = bound<VTNThresholdController>(rig.device.get());
        // The spy starts after binding, so the initial load is not counted. Exactly one
        // valueChanged is expected per change, even when the shown value differs from the
        // requested one.
        QSignalSpy changed(threshold.get(), &VTNThresholdController::valueChanged);
        // Drops the commands from attaching and binding, so sent() lists only what the change
        // under test produced.
        rig.sim->clearCommandLog();

        threshold->setValue(requested);

        QCOMPARE(rig.sent("th"), QStringList{QString::number(requested)});
        QCOMPARE(rig.value("th"), QString::number(shown));
        QCOMPARE(threshold->value(), shown);
        QCOMPARE(threshold->valueNormalized(), normalized);
        QCOMPARE(changed.size(), 1);
        QVERIFY(threshold->isActive());
        QCOMPARE(sibling->value(), shown);
        QCOMPARE(sibling->valueNormalized(), normalized);
    }

    void thresholdSteps()
    {
        attach(2);
        auto threshold = bound<VTNThresholdController>(rig.device.get());
        // Each step moves one unit from the default 25 and writes at once. The log ends up with
        // three writes, "26", "25" and "24", and no batching.
        threshold->increase();
        QCOMPARE(threshold->value(), 26);
        threshold->decrease();
        threshold->decrease();
        QCOMPARE(threshold->value(), 24);
        QCOMPARE(rig.sent("th"), (QStringList{"26", "25", "24"}));
    }

    // --- threshold (Palvo) ---------------------------------------------------------

    void thresholdPalvoLoad_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<float>("value");

        // A thni answer must parse as a float as a whole. Any word after the number, as in "0.5
        // x", fails the load, which leaves the controller inactive at 0.
        QTest::newRow("fraction") << QStringList{"thni=0.25"} << true << 0.25f;
        QTest::newRow("whole") << QStringList{"thni=1"} << true << 1.0f;
        QTest::newRow("not a number") << QStringList{"thni=high"} << false << 0.0f;
        QTest::newRow("trailing text") << QStringList{"thni=0.5 x"} << false << 0.0f;
    }

    void thresholdPalvoLoad()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(float, value);

        attach(32);
        auto threshold = bound<VTNThresholdPalvoController>(rig.device.get());
        QVERIFY(threshold->isActive());
        // Only the default value comes from the firmware. The bounds are the fixed float range 0
        // to 1 regardless of what the device reports.
        QCOMPARE(threshold->value(), 0.6f); // the firmware's default threshold 90 of 10..210
        QCOMPARE(threshold->minimum(), 0.0f);
        QCOMPARE(threshold->maximum(), 1.0f);

        rig.override(answers);
        threshold->synchronize();
        QCOMPARE(threshold->isActive(), active);
        QCOMPARE(threshold->value(), value);
    }

    void thresholdPalvoSet_data()
    {
        QTest::addColumn<float>("start");
        QTest::addColumn<QString>("step"); // "set", "increase" or "decrease"
        QTest::addColumn<float>("requested");
        QTest::addColumn<QString>("written");
        QTest::addColumn<float>("shown");

        // Set rows are clamped to 0..1 before writing, so 1.7 goes out as "1" and -0.2 as "0".
        // Steps move by 0.025: from 0.5, increase writes 0.525 and decrease writes 0.475, while
        // from 0.99 or 0.01 the step clamps to 1 or 0.
        QTest::newRow("set") << 0.6f << "set" << 0.5f << "0.5" << 0.5f;
        QTest::newRow("set above 1") << 0.6f << "set" << 1.7f << "1" << 1.0f;
        QTest::newRow("set below 0") << 0.6f << "set" << -0.2f << "0" << 0.0f;
        QTest::newRow("increase") << 0.5f << "increase" << 0.0f << "0.525" << 0.525f;
        QTest::newRow("increase at 0.99 gives 1") << 0.99f << "increase" << 0.0f << "1" << 1.0f;
        QTest::newRow("decrease") << 0.5f << "decrease" << 0.0f << "0.475" << 0.475f;
        QTest::newRow("decrease at 0.01 gives 0") << 0.01f << "decrease" << 0.0f << "0" << 0.0f;
    }

    void thresholdPalvoSet()
    {
        QFETCH(float, start);
        QFETCH(QString, step);
        QFETCH(float, requested);
        QFETCH(QString, written);
        QFETCH(float, shown);

        attach(32);
        auto threshold = bound<VTNThresholdPalvoController>(rig.device.get());
        auto sibling = bound<VTNThresholdPalvoController>(rig.device.get());
        // Reaches the row's start through an ordinary write, so the simulator and the sibling
        // bound below agree on it. The log is then cleared so only the step under test is
        // compared.
        threshold->setValue(start);
        QCOMPARE(threshold->value(), start);
        rig.sim->clearCommandLog();

        if (step == QLatin1String("increase"))
            threshold->increase();
        else if (step == QLatin1String("decrease"))
            threshold->decrease();
        else
            threshold->setValue(requested);

        // Exactly one thni write per change, in the short decimal text the row gives rather than a
        // long float expansion.
        QCOMPARE(rig.sent("thni"), QStringList{written});
        QCOMPARE(threshold->value(), shown);
        // The sibling was bound before the start write and never touched. Its value shows that the
        // Palvo controller also makes other controllers on the device reload.
        QCOMPARE(sibling->value(), shown);
    }

    void thresholdPalvoFormat_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0f << "0";
        QTest::newRow("1") << 1.0f << "1";
        QTest::newRow("0.975") << 0.975f << "0.975";
        // The value is a float sum rather than a literal. Together with the round-trip check
        // below, this requires format() to print enough digits that the text parses back to the
        // identical float, while "0" and "1" show no trailing zeros or decimal point.
        QTest::newRow("0.1 + 0.025") << 0.1f + 0.025f << "0.125";
    }

    void thresholdPalvoFormat()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(VTNThresholdPalvoController::format(value), text);
        // The comparison runs in the other direction too: each expected text must read back as
        // exactly the float that was formatted.
        QCOMPARE(text.toFloat(), value);
    }

    // --- gain ---------------------------------------------------------------------

    void gainLoad_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("value");

        // Only the first space-separated word of a gain answer is the gain, so "5 1024" shows 5.
        // An empty answer or an error text leaves the controller inactive at 0.
        QTest::newRow("plain") << QStringList{"gain=6"} << true << true << 6;
        QTest::newRow("with more text, the first word") << QStringList{"gain=5 1024"} << true << true << 5;
        QTest::newRow("empty") << QStringList{"gain="} << false << true << 0;
        QTest::newRow("refused") << QStringList{"gain=Error: device blocked"} << false << true << 0;
        // An unknown gain command keeps the value from the first load, 4, and only marks the
        // controller unavailable.
        QTest::newRow("unknown") << QStringList{"gain=gain" + kUnknown} << true << false << 4;
    }

    void gainLoad()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(bool, available);
        QFETCH(int, value);

        attach(2);
        auto gain = bound<VTNGainController>(rig.device.get());
        QVERIFY(gain->isActive());
        // Gain starts at 4 and is bounded 0..7. No answer below changes the bounds.
        QCOMPARE(gain->value(), 4);
        QCOMPARE(gain->minimum(), 0);
        QCOMPARE(gain->maximum(), 7);

        rig.override(answers);
        gain->synchronize();
        QCOMPARE(gain->isActive(), active);
        QCOMPARE(gain->isAvailable(), available);
        QCOMPARE(gain->value(), value);
    }

    void gainFirstWordOnTheWire_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("value");
        // Replies as they arrive from the report: a gain followed by a second number, a gain after
        // a leading blank, and an empty reply.
        QTest::newRow("gain and reference") << QStringList{"3 1024"} << true << 3;
        QTest::newRow("leading blank") << QStringList{" 2"} << true << 2;
        QTest::newRow("nothing") << QStringList{""} << false << 0;
    }

    // The answer exactly as the device layer reads it from the report.
    void gainFirstWordOnTheWire()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(int, value);
        // Bypasses the simulator: the fake link returns these strings as the reply to the gain
        // query. makeFakeDevice wraps the link in a device, and binding alone performs the read.
        // The leading-blank row shows that whitespace before the first word is skipped.
        auto link = std::make_shared<VTNFakeLink>();
        link->answer(QStringLiteral("gain"), answers);
        auto device = makeFakeDevice(link);
        auto gain = bound<VTNGainController>(device.get());
        QCOMPARE(gain->isActive(), active);
        QCOMPARE(gain->value(), value);
    }

    void gainSet_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("active");

        // step is "increase", "decrease" or "set N". For set rows, mid(4) drops "set " and toInt()
        // reads N.
        QTest::newRow("set") << 4 << "set 6" << QStringList{"6"} << 6 << true;
        QTest::newRow("increase") << 4 << "increase" << QStringList{"5"} << 5 << true;
        QTest::newRow("decrease") << 4 << "decrease" << QStringList{"3"} << 3 << true;
        // A step that would leave 0..7 writes nothing, so 7 stays 7 and 0 stays 0. The bound check
        // happens in the controller, not in the firmware.
        QTest::newRow("increase at the maximum") << 7 << "increase" << QStringList() << 7 << true;
        QTest::newRow("decrease at the minimum") << 0 << "decrease" << QStringList() << 0 << true;
        // The firmware refuses; nothing sensible to show.
        QTest::newRow("set out of range") << 4 << "set 9" << QStringList{"9"} << 0 << false;
    }

    void gainSet()
    {
        QFETCH(int, start);
        QFETCH(QString, step);
        QFETCH(QStringList, written);
        QFETCH(int, shown);
        QFETCH(bool, active);

        attach(2);
        // The start value is preset before binding, so the first load already reads it and both
        // controllers begin from it.
        rig.preset({QStringLiteral("gain=%1").arg(start)});
        auto gain = bound<VTNGainController>(rig.device.get());
        auto sibling = bound<VTNGainController>(rig.device.get());
        QCOMPARE(rig.device->gain(), start); // cached by the device object
        rig.sim->clearCommandLog();

        if (step == QLatin1String("increase"))
            gain->increase();
        else if (step == QLatin1String("decrease"))
            gain->decrease();
        else
            gain->setValue(step.mid(4).toInt());

        QCOMPARE(rig.sent("gain"), written);
        QCOMPARE(gain->value(), shown);
        QCOMPARE(gain->isActive(), active);
        // Siblings and the device's cached gain are compared only after an accepted write. For the
        // refused 9 the controller shows 0 and is inactive, so there is no meaningful value to
        // spread.
        if (active) {
            QCOMPARE(sibling->value(), shown);
            QCOMPARE(rig.device->gain(), shown); // the device object does not keep a stale gain
        }
    }

    // --- number of touches ------------------------------------------------------------

    void numberTouchesLoad_data()
    {
        QTest::addColumn<QStringList>("presets");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");

        // tmax is the value and tmaxrep its maximum. A maximum answer that is not a number fails
        // the whole load.
        QTest::newRow("value and maximum") << QStringList{"tmax=12", "tmaxrep=40"} << QStringList() << true << true
                                           << 12 << 40;
        QTest::newRow("maximum not a number") << QStringList{"tmax=12", "tmaxrep=many"} << QStringList() << false
                                              << true << 100 << 100;
        // An unknown tmaxrep command marks the controller unavailable. Value and maximum keep what
        // the first load found, 20 and 100, not the preset 12.
        QTest::newRow("unknown maximum") << QStringList{"tmax=12"} << QStringList{"tmaxrep=tmaxrep" + kUnknown}
                                         << true << false << 20 << 100;
    }

    void numberTouchesLoad()
    {
        QFETCH(QStringList, presets);
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(bool, available);
        QFETCH(int, value);
        QFETCH(int, maximum);

        attach(2);
        auto touches = bound<VTNNumberTouchesController>(rig.device.get());
        QVERIFY(touches->isActive());
        // The simulator starts at 20 touches. The range is 1..100 until a tmaxrep answer says
        // otherwise.
        QCOMPARE(touches->value(), 20);
        QCOMPARE(touches->minimum(), 1);
        QCOMPARE(touches->maximum(), 100);

        rig.preset(presets);
        rig.override(answers);
        touches->synchronize();
        QCOMPARE(touches->isActive(), active);
        QCOMPARE(touches->isAvailable(), available);
        QCOMPARE(touches->value(), value);
        QCOMPARE(touches->maximum(), maximum);
    }

    void numberTouchesSet_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<int>("shown");

        QTest::newRow("set") << 20 << 100 << "set 7" << QStringList{"7"} << 7;
        QTest::newRow("increase") << 20 << 100 << "increase" << QStringList{"21"} << 21;
        // The upper limit here comes from the device's tmaxrep=30, not from the default 100. Both
        // limit rows write nothing.
        QTest::newRow("increase at the maximum") << 30 << 30 << "increase" << QStringList() << 30;
        QTest::newRow("decrease at 1") << 1 << 100 << "decrease" << QStringList() << 1;
    }

    void numberTouchesSet()
    {
        QFETCH(int, start);
        QFETCH(int, maximum);
        QFETCH(QString, step);
        QFETCH(QStringList, written);
        QFETCH(int, shown);

        attach(2);
        rig.preset({QStringLiteral("tmax=%1").arg(start), QStringLiteral("tmaxrep=%1").arg(maximum)});
        auto touches = bound<VTNNumberTouchesController>(rig.device.get());
        auto sibling = bound<VTNNumberTouchesController>(rig.device.get());
        rig.sim->clearCommandLog();

        if (step == QLatin1String("increase"))
            touches->increase();
        else if (step == QLatin1String("decrease"))
            touches->decrease();
        else
            touches->setValue(step.mid(4).toInt());

        QCOMPARE(rig.sent("tmax"), written);
        QCOMPARE(touches->value(), shown);
        QCOMPARE(sibling->value(), shown);
        // The simulator itself ends up holding the shown value, so the written value and the
        // reread value agree.
        QCOMPARE(rig.value("tmax"), QString::number(shown));
    }

    // --- smoothing ----------------------------------------------------------------

    void smoothConversion_data()
    {
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("level");
        // Each pair is factor then level. Levels do not follow factor order: below 65 is 1,
        // 65..124 is 4, 125..174 is 5, 175..224 is 6, 225..399 is 7, 400..424 is 3, 425..599 is 2,
        // and 600 or more is 0.
        const QList<QPair<int, int>> rows{{0, 1},    {30, 1},   {64, 1},   {65, 4},   {100, 4}, {124, 4},
                                          {125, 5},  {150, 5},  {174, 5},  {175, 6},  {200, 6}, {224, 6},
                                          {225, 7},  {250, 7},  {399, 7},  {400, 3},  {424, 3}, {425, 2},
                                          {450, 2},  {599, 2},  {600, 0},  {1000, 0}};
        for (const auto& row : rows)
            QTest::newRow(qPrintable(QString::number(row.first))) << row.first << row.second;
    }

    void smoothConversion()
    {
        QFETCH(int, factor);
        QFETCH(int, level);
        QCOMPARE(VTNSmoothController::factorToLevel(factor), level);
    }

    void smoothLevels()
    {
        // Indexed by level: 1 gives 30, 2 gives 450, 3 gives 400, 4 gives 100, and 5..7 give 150,
        // 200 and 250. Levels 0 and 8 lie outside 1..7 and both fall back to 100.
        const QList<int> factors{100, 30, 450, 400, 100, 150, 200, 250, 100};
        for (int level = 0; level <= 8; ++level)
            QCOMPARE(VTNSmoothController::levelToFactor(level), factors.at(level));
        // The round trip holds only for 1..7. Levels 0 and 8 map to 100, which reads back as level
        // 4.
        for (int level = 1; level <= 7; ++level)
            QCOMPARE(VTNSmoothController::factorToLevel(VTNSmoothController::levelToFactor(level)), level);
    }

    void smoothLoad_data()
    {
        QTest::addColumn<QStringList>("presets");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("value");

        // Stored factors are shown as levels through factorToLevel: 150 as 5, and 600 as 0 even
        // though 0 is not a level the steps below reach.
        QTest::newRow("level 5") << QStringList{"ttsmooth=150"} << QStringList() << true << true << 5;
        QTest::newRow("600 is level 0") << QStringList{"ttsmooth=600"} << QStringList() << true << true << 0;
        QTest::newRow("not a number") << QStringList{"ttsmooth=x"} << QStringList() << false << true << 0;
        QTest::newRow("unknown") << QStringList() << QStringList{"ttsmooth=ttsmooth" + kUnknown} << true << false
                                 << 4;
    }

    void smoothLoad()
    {
        QFETCH(QStringList, presets);
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(bool, available);
        QFETCH(int, value);

        attach(2);
        auto smooth = bound<VTNSmoothController>(rig.device.get());
        QVERIFY(smooth->isActive());
        // After binding, the controller shows level 4.
        QCOMPARE(smooth->value(), 4); // factor 100
        rig.preset(presets);
        rig.override(answers);
        smooth->synchronize();
        QCOMPARE(smooth->isActive(), active);
        QCOMPARE(smooth->isAvailable(), available);
        QCOMPARE(smooth->value(), value);
    }

    void smoothSet_data()
    {
        QTest::addColumn<int>("start"); // a factor
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<int>("shown");

        // Writes are factors produced by levelToFactor: set 3 writes 400, set 1 writes 30, and set
        // 0 writes 100, which reads back as 4. Steps go by level, not by factor: 150 is level 5,
        // so increase writes 200 (level 6) and decrease writes 100 (level 4).
        QTest::newRow("set 3") << 100 << "set 3" << QStringList{"400"} << 3;
        QTest::newRow("set 1") << 100 << "set 1" << QStringList{"30"} << 1;
        QTest::newRow("set 0 writes the middle") << 100 << "set 0" << QStringList{"100"} << 4;
        QTest::newRow("increase") << 150 << "increase" << QStringList{"200"} << 6;
        QTest::newRow("decrease") << 150 << "decrease" << QStringList{"100"} << 4;
        QTest::newRow("increase at 7") << 250 << "increase" << QStringList() << 7;
        QTest::newRow("decrease at 1") << 30 << "decrease" << QStringList() << 1;
        // 700 reads as level 0. Increasing from there goes to level 1 and writes its factor 30.
        QTest::newRow("increase from 0") << 700 << "increase" << QStringList{"30"} << 1;
    }

    void smoothSet()
    {
        QFETCH(int, start);
        QFETCH(QString, step);
        QFETCH(QStringList, written);
        QFETCH(int, shown);

        attach(2);
        rig.preset({QStringLiteral("ttsmooth=%1").arg(start)});
        auto smooth = bound<VTNSmoothController>(rig.device.get());
        auto sibling = bound<VTNSmoothController>(rig.device.get());
        rig.sim->clearCommandLog();

        if (step == QLatin1String("increase"))
            smooth->increase();
        else if (step == QLatin1String("decrease"))
            smooth->decrease();
        else
            smooth->setValue(step.mid(4).toInt());

        QCOMPARE(rig.sent("ttsmooth"), written);
        QCOMPARE(smooth->value(), shown);
        QCOMPARE(sibling->value(), shown);
    }

    void smoothPalvoLoad_data()
    {
        // newerFirmware becomes blobLevelProtocol in attach, and it decides whether this smoothing
        // controller is enabled at all.
        QTest::addColumn<bool>("newerFirmware");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("smoothReads");

        QTest::newRow("first generation") << false << true << 7 << 1;
        QTest::newRow("newer firmware: disabled") << true << false << 0 << 0;
    }

    void smoothPalvoLoad()
    {
        QFETCH(bool, newerFirmware);
        QFETCH(bool, enabled);
        QFETCH(int, value);
        QFETCH(int, smoothReads);

        attach(32, QStringLiteral("20"), 0, QSize(), newerFirmware);
        VTNSmoothPalvoController smooth;
        // The spy is connected before setDevice, so a switch to disabled during binding is
        // counted.
        QSignalSpy enabledChanged(&smooth, &VTNSmoothPalvoController::enabledChanged);
        smooth.setDevice(rig.device.get());
        QVERIFY(smooth.isActive());
        QCOMPARE(smooth.isEnabled(), enabled);
        QCOMPARE(smooth.value(), value);
        // With the newer protocol, ttsmooth is never read. tblobrej is read exactly once in either
        // case, during binding.
        QCOMPARE(rig.count("ttsmooth"), smoothReads);
        QCOMPARE(rig.count("tblobrej"), 1);
        QCOMPARE(enabledChanged.size(), enabled ? 0 : 1);

        // The newer generation says so on every load.
        smooth.synchronize();
        // Enabled rows stay at zero signals throughout; disabled rows gain one more signal for
        // this single synchronize().
        QCOMPARE(enabledChanged.size(), enabled ? 0 : 2);
    }

    void smoothPalvoFollowsTheBoundDevice()
    {
        attach(32, QStringLiteral("20"), 0, QSize(), true);
        SettingRig older;
        QVERIFY(older.attach(SettingRig::config(32)));
        VTNSmoothPalvoController smooth;
        smooth.setDevice(rig.device.get());
        // Rebinding re-evaluates enabled against the new device. The older device turns smoothing
        // back on, and its load shows level 7.
        QVERIFY(!smooth.isEnabled());
        smooth.setDevice(older.device.get());
        QVERIFY(smooth.isEnabled());
        QCOMPARE(smooth.value(), 7);
    }

    void smoothPalvoSet()
    {
        attach(32);
        auto smooth = bound<VTNSmoothPalvoController>(rig.device.get());
        auto sibling = bound<VTNSmoothPalvoController>(rig.device.get());
        rig.sim->clearCommandLog();
        smooth->setValue(2);
        // Level 2 goes out as its factor 450, the same mapping levelToFactor gives on the other
        // smoothing controller.
        QCOMPARE(rig.sent("ttsmooth"), QStringList{"450"});
        QCOMPARE(smooth->value(), 2);
        QCOMPARE(sibling->value(), 2);
    }

    // --- blob rejection (Kesto) -------------------------------------------------------

    void blobLoad_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QStringList>("presets");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("value");

        // tblobrej=0 shows 0 whatever distance is stored. With rejection on, product 2 reads the
        // distance in steps of 111: "666 666" is 6, 5000 clamps to 10 and 50 to 1.
        QTest::newRow("off") << 2 << "20" << QStringList{"tblobrej=0"} << QStringList() << true << true << 0;
        QTest::newRow("level 6") << 2 << "20" << QStringList{"tblobrej=1", "tblobdis=666 666"} << QStringList()
                                 << true << true << 6;
        QTest::newRow("far beyond 10") << 2 << "20" << QStringList{"tblobrej=1", "tblobdis=5000 5000"}
                                       << QStringList() << true << true << 10;
        QTest::newRow("below 1") << 2 << "20" << QStringList{"tblobrej=1", "tblobdis=50 50"} << QStringList() << true
                                 << true << 1;
        // Product 4 at revision 20 uses its own pairs, "1000 500" for 8 and "2000 1000" for 10.
        // The same product at revision 10 reads "1000 1000" on the 111 scale as 9.
        QTest::newRow("LUMO-2 level 8") << 4 << "20" << QStringList{"tblobrej=1", "tblobdis=1000 500"}
                                        << QStringList() << true << true << 8;
        QTest::newRow("LUMO-2 level 10") << 4 << "20" << QStringList{"tblobrej=1", "tblobdis=2000 1000"}
                                         << QStringList() << true << true << 10;
        QTest::newRow("LUMO-1 level 9") << 4 << "10" << QStringList{"tblobrej=1", "tblobdis=1000 1000"}
                                        << QStringList() << true << true << 9;
        // A single distance instead of a pair fails the load and zeroes the value.
        QTest::newRow("one distance only") << 2 << "20" << QStringList{"tblobrej=1", "tblobdis=333"}
                                           << QStringList() << false << true << 0;
        // The load also reads fphysc. When that command is unknown, the controller is unavailable
        // and keeps the 2 found at binding.
        QTest::newRow("unknown foil size") << 2 << "20" << QStringList{"tblobrej=1", "tblobdis=333 333"}
                                           << QStringList{"fphysc=fphysc" + kUnknown} << true << false << 2;
    }

    void blobLoad()
    {
        QFETCH(int, product);
        QFETCH(QString, revision);
        QFETCH(QStringList, presets);
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(bool, available);
        QFETCH(int, value);

        attach(product, revision);
        // Every row starts from "222 222". This shows as 2 except on product 4 revision 20, whose
        // other scale gives 1.
        rig.preset({"tblobrej=1", "tblobdis=222 222"});
        auto blob = bound<VTNBlobRejectionController>(rig.device.get());
        QVERIFY(blob->isActive());
        QCOMPARE(blob->value(), product == 4 && revision == QLatin1String("20") ? 1 : 2);
        QCOMPARE(blob->minimum(), 1);
        QCOMPARE(blob->maximum(), 10);

        rig.preset(presets);
        rig.override(answers);
        blob->synchronize();
        QCOMPARE(blob->isActive(), active);
        QCOMPARE(blob->isAvailable(), available);
        QCOMPARE(blob->value(), value);
    }

    void blobSet_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QSize>("foil");
        QTest::addColumn<bool>("small");
        // delay is the tdelayn preset before the change. The string columns are the first value
        // expected for each property, and shown is what both controllers read back.
        QTest::addColumn<int>("delay"); // "tdelayn" before
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tblobrej");
        QTest::addColumn<QString>("tblobdis");
        QTest::addColumn<QString>("tblobth");
        QTest::addColumn<QString>("tdelayn");
        QTest::addColumn<int>("shown");

        // An empty QSize is the rig's standard foil, and 600x400 is the small one. small is
        // checked against isFoilSmallSize, so product 4 at revisions 20 and 30 counts as small
        // even with the standard foil.
        const QSize standard;
        const QSize small(600, 400);
        // Product 2 on the standard foil writes "1" to switch on, the level times 111 for both
        // distances, tblobth 5, and tdelayn raised to 2. A preset delay of 6 is kept rather than
        // lowered, and level 12 clamps to 10.
        QTest::newRow("ORVA KESTO 3") << 2 << "20" << standard << false << 0 << 3 << "1" << "333 333" << "5" << "2" << 3;
        QTest::newRow("ORVA KESTO 10, long delay kept") << 2 << "20" << standard << false << 6 << 10 << "1" << "1110 1110"
                                                        << "5" << "6" << 10;
        QTest::newRow("ORVA KESTO 12 is 10") << 2 << "20" << standard << false << 0 << 12 << "1" << "1110 1110" << "5" << "2"
                                             << 10;
        // The small foil keeps the same distance scale but raises tdelayn to 4 instead of 2.
        QTest::newRow("ORVA KESTO small foil") << 2 << "20" << small << true << 0 << 2 << "1" << "222 222" << "5" << "4"
                                               << 2;
        // Off writes tblobrej "0", the level-1 distance "111 111", and tdelayn 0.
        QTest::newRow("ORVA KESTO off") << 2 << "20" << standard << false << 0 << 0 << "0" << "111 111" << "5" << "0" << 0;
        // Product 4 revision 20: level 10 writes "2000 1000" with tblobth 4, level 8 writes "1000
        // 500" with tblobth 5, and off writes "300 150" with tdelayn 0.
        QTest::newRow("LUMO-2 10") << 4 << "20" << standard << true << 0 << 10 << "1" << "2000 1000" << "4" << "4" << 10;
        QTest::newRow("LUMO-2 8") << 4 << "20" << standard << true << 0 << 8 << "1" << "1000 500" << "5" << "4" << 8;
        QTest::newRow("LUMO-2 off keeps its delay") << 4 << "20" << standard << true << 0 << 0 << "0" << "300 150" << "5"
                                                    << "0" << 0;
        QTest::newRow("LUMO-1 2") << 4 << "10" << standard << false << 0 << 2 << "1" << "222 222" << "5" << "4" << 2;
        QTest::newRow("LUMO-3 off") << 4 << "30" << standard << true << 0 << 0 << "0" << "111 111" << "5" << "4" << 0;
        QTest::newRow("PALVO 42 3") << 6 << "20" << standard << false << 0 << 3 << "1" << "333 333" << "5" << "2" << 3;
    }

    void blobSet()
    {
        QFETCH(int, product);
        QFETCH(QString, revision);
        QFETCH(QSize, foil);
        QFETCH(bool, small);
        QFETCH(int, delay);
        QFETCH(int, level);
        QFETCH(QString, tblobrej);
        QFETCH(QString, tblobdis);
        QFETCH(QString, tblobth);
        QFETCH(QString, tdelayn);
        QFETCH(int, shown);

        attach(product, revision, 0, foil);
        rig.preset({QStringLiteral("tdelayn=%1").arg(delay)});
        auto blob = bound<VTNBlobRejectionController>(rig.device.get());
        auto sibling = bound<VTNBlobRejectionController>(rig.device.get());
        QCOMPARE(blob->isFoilSmallSize(), small);
        rig.sim->clearCommandLog();

        blob->setValue(level);

        QCOMPARE(rig.sent("tblobrej"), QStringList{tblobrej});
        QCOMPARE(rig.sent("tblobdis"), QStringList{tblobdis});
        QCOMPARE(rig.sent("tblobth"), QStringList{tblobth});
        // Only the first tdelayn write is compared, and value(0) yields an empty string when there
        // was none. Later tdelayn writes, such as the shield's restore in
        // blobOffRestoresTheShield, may follow it.
        QCOMPARE(rig.sent("tdelayn").value(0), tdelayn);
        QCOMPARE(rig.value("tblobdis"), tblobdis);
        QCOMPARE(blob->value(), shown);
        QCOMPARE(sibling->value(), shown);
        QVERIFY(blob->isActive());
    }

    // Rejection on raises the touch delay, which the Kesto shield's "off"
    // row depends on; switching it off again restores the shield level.
    void blobOffRestoresTheShield()
    {
        attach(2);
        auto blob = bound<VTNBlobRejectionController>(rig.device.get());
        auto shield = bound<VTNShieldController>(rig.device.get());
        QCOMPARE(shield->value(), 0);
        QCOMPARE(shieldRow(rig), QStringLiteral("0 0 1 0"));

        // Level 3 raises tdelayn to 2. The resulting row "2 0 1 0" is still recognised as shield
        // off because rejection is on.
        blob->setValue(3);
        QCOMPARE(shieldRow(rig), QStringLiteral("2 0 1 0"));
        QCOMPARE(shield->value(), 0); // the "off" row while rejection is on
        rig.sim->clearCommandLog();

        // Switching rejection off must drop tdelayn back to 0. Otherwise "2 0 1 0" with rejection
        // off would no longer match the off row.
        blob->setValue(0);

        QCOMPARE(blob->value(), 0);
        QCOMPARE(rig.value("tblobrej"), QStringLiteral("0"));
        QCOMPARE(shieldRow(rig), QStringLiteral("0 0 1 0"));
        QCOMPARE(shield->value(), 0);
        QCOMPARE(rig.sent("tdelayn"), (QStringList{"2", "0"})); // the rejection's, then the shield's
    }

    void blobOffKeepsAShieldLevel()
    {
        attach(2);
        // A level-6 shield already has tdelayn 6, longer than rejection's 2. Switching rejection
        // on and off therefore leaves the whole row untouched.
        rig.preset(shieldPreset(QStringLiteral("6 3 3 1")));
        auto blob = bound<VTNBlobRejectionController>(rig.device.get());
        auto shield = bound<VTNShieldController>(rig.device.get());
        QCOMPARE(shield->value(), 6);
        blob->setValue(4);
        blob->setValue(0);
        QCOMPARE(shield->value(), 6);
        QCOMPARE(shieldRow(rig), QStringLiteral("6 3 3 1"));
    }

    // --- blob rejection (Palvo) ---------------------------------------------------------

    void blobPalvoLoad_data()
    {
        QTest::addColumn<bool>("newerFirmware");
        QTest::addColumn<QStringList>("presets");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("generation");
        QTest::addColumn<int>("value");

        // The first generation stores a pair, so "555 275" loads as 5 and a single number fails.
        // The second generation, selected by blobLevelProtocol, stores the level itself, so a pair
        // fails.
        QTest::newRow("first generation, on") << false << QStringList{"tblobdis=555 275"} << true << 1 << 5;
        QTest::newRow("first generation, off") << false << QStringList{"tblobrej=0"} << true << 1 << 0;
        QTest::newRow("first generation, one number") << false << QStringList{"tblobdis=555"} << false << 1 << 0;
        QTest::newRow("second generation") << true << QStringList{"tblobdis=8"} << true << 2 << 8;
        QTest::newRow("second generation, a pair") << true << QStringList{"tblobdis=555 275"} << false << 2 << 0;
    }

    void blobPalvoLoad()
    {
        QFETCH(bool, newerFirmware);
        QFETCH(QStringList, presets);
        QFETCH(bool, active);
        QFETCH(int, generation);
        QFETCH(int, value);

        attach(32, QStringLiteral("20"), 0, QSize(), newerFirmware);
        auto blob = bound<VTNBlobRejectionPalvoController>(rig.device.get());
        QVERIFY(blob->isActive());
        // Both generations start at 3 before the row's presets apply.
        QCOMPARE(blob->value(), 3);
        rig.preset(presets);
        blob->synchronize();
        QCOMPARE(blob->isActive(), active);
        QCOMPARE(blob->generation(), generation);
        QCOMPARE(blob->value(), value);
    }

    void blobPalvoSet_data()
    {
        QTest::addColumn<bool>("newerFirmware");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("switchWrites");
        QTest::addColumn<QString>("tblobdis");
        QTest::addColumn<QStringList>("delayWrites");
        QTest::addColumn<int>("shown");

        // First generation, level 5: writes tblobrej 1, then "555 275", tblobth 5, and tdelayn 3
        // unless a longer delay is stored. The pair is 111 and 55 times the level. Off writes
        // tblobrej 0 with the level-1 pair "111 55". The second generation writes only the level
        // to tblobdis.
        QTest::newRow("5") << false << 0 << 5 << QStringList{"1"} << "555 275" << QStringList{"3"} << 5;
        QTest::newRow("5, long delay kept") << false << 6 << 5 << QStringList{"1"} << "555 275" << QStringList{"6"}
                                            << 5;
        QTest::newRow("off") << false << 0 << 0 << QStringList{"0"} << "111 55" << QStringList{"3"} << 0;
        QTest::newRow("second generation 7") << true << 0 << 7 << QStringList() << "7" << QStringList() << 7;
        QTest::newRow("second generation off") << true << 0 << 0 << QStringList() << "0" << QStringList() << 0;
    }

    void blobPalvoSet()
    {
        QFETCH(bool, newerFirmware);
        QFETCH(int, delay);
        QFETCH(int, level);
        QFETCH(QStringList, switchWrites);
        QFETCH(QString, tblobdis);
        QFETCH(QStringList, delayWrites);
        QFETCH(int, shown);

        attach(32, QStringLiteral("20"), 0, QSize(), newerFirmware);
        rig.preset({QStringLiteral("tdelayn=%1").arg(delay)});
        auto blob = bound<VTNBlobRejectionPalvoController>(rig.device.get());
        auto sibling = bound<VTNBlobRejectionPalvoController>(rig.device.get());
        rig.sim->clearCommandLog();

        blob->setValue(level);

        QCOMPARE(rig.sent("tblobrej"), switchWrites);
        QCOMPARE(rig.sent("tblobdis"), QStringList{tblobdis});
        QCOMPARE(rig.sent("tdelayn"), delayWrites);
        // tblobth is written only by the first generation, and always as 5.
        QCOMPARE(rig.sent("tblobth"), newerFirmware ? QStringList() : QStringList{"5"});
        QCOMPARE(blob->value(), shown);
        QCOMPARE(sibling->value(), shown);
        QVERIFY(blob->isActive());
    }

    void blobPalvoGenerationBelongsToTheDevice()
    {
        // generation() follows whichever device is bound now, not the first one bound. On the
        // older device, "444 220" loads as 4, and level 2 writes the pair "222 110".
        attach(32, QStringLiteral("20"), 0, QSize(), true);
        SettingRig older;
        QVERIFY(older.attach(SettingRig::config(32)));
        older.preset({"tblobdis=444 220"});
        VTNBlobRejectionPalvoController blob;
        blob.setDevice(rig.device.get());
        QCOMPARE(blob.generation(), 2);
        blob.setDevice(older.device.get());
        QCOMPARE(blob.generation(), 1);
        QCOMPARE(blob.value(), 4);
        blob.setValue(2);
        QCOMPARE(older.value("tblobdis"), QStringLiteral("222 110"));
    }

    // --- shield -----------------------------------------------------------------------

    void shieldLoad_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<quint16>("firmware");
        QTest::addColumn<QSize>("foil");
        QTest::addColumn<QString>("blob");
        // blob is the tblobrej value preset next to the row, because whether a row means off
        // depends on rejection being on.
        QTest::addColumn<QString>("row"); // tdelayn tidlee bmode tcstrong
        QTest::addColumn<int>("level");

        const QSize standard;
        const QSize small(600, 400);
        // Firmware 0 counts as current. 0x0103 is old, and 0x0104 already counts as new.
        const quint16 current = 0;
        const quint16 old = 0x0103; // 1.003
        // A row shows a level only when all four values match an entry of that unit's table.
        // Otherwise it shows -1, except rows matching the off entry, which show 0. For product 2:
        // level 1 is "4 2 1 0", 4 is "6 3 3 0", 6 is "6 3 3 1"; off is "0 0 1 0", or "2 0 1 0"
        // with rejection on.
        QTest::newRow("KESTO 1") << 2 << "20" << current << standard << "0" << "4 2 1 0" << 1;
        QTest::newRow("KESTO 4") << 2 << "20" << current << standard << "0" << "6 3 3 0" << 4;
        QTest::newRow("KESTO 6") << 2 << "20" << current << standard << "1" << "6 3 3 1" << 6;
        QTest::newRow("KESTO off, rejection on") << 2 << "20" << current << standard << "1" << "2 0 1 0" << 0;
        QTest::newRow("KESTO off, rejection off") << 2 << "20" << current << standard << "0" << "0 0 1 0" << 0;
        QTest::newRow("KESTO custom") << 2 << "20" << current << standard << "1" << "0 0 1 0" << -1;
        QTest::newRow("KESTO custom strong touch") << 2 << "20" << current << standard << "0" << "4 2 1 1" << -1;
        QTest::newRow("KESTO 1.004 is new") << 2 << "20" << quint16(0x0104) << standard << "0" << "4 2 1 0" << 1;
        // On old firmware, products 2, 4 revision 10 and 6 show 0 for a row that would otherwise
        // be a level. Product 4 revision 20 and product 12 still show their level.
        QTest::newRow("KESTO old firmware") << 2 << "20" << old << standard << "0" << "4 2 1 0" << 0;
        // The small foil has its own table: "7 3 3 0" is 5, the standard level-5 row is custom
        // there, and off is "4 0 1 0".
        QTest::newRow("KESTO small 5") << 2 << "20" << current << small << "0" << "7 3 3 0" << 5;
        QTest::newRow("KESTO small, normal 5") << 2 << "20" << current << small << "0" << "4 2 3 1" << -1;
        QTest::newRow("KESTO small off") << 2 << "20" << current << small << "0" << "4 0 1 0" << 0;
        QTest::newRow("Tirnavel 2") << 14 << "20" << current << standard << "0" << "6 3 1 0" << 2;
        QTest::newRow("LUMO 1") << 4 << "10" << current << standard << "0" << "6 4 1 0" << 1;
        QTest::newRow("LUMO off") << 4 << "10" << current << standard << "0" << "4 4 1 0" << 0;
        QTest::newRow("LUMO old firmware") << 4 << "10" << old << standard << "0" << "6 4 1 0" << 0;
        QTest::newRow("LUMO-2 2") << 4 << "20" << current << standard << "0" << "8 4 1 0" << 2;
        QTest::newRow("LUMO-2 off, rejection on") << 4 << "20" << current << standard << "1" << "4 0 1 0" << 0;
        QTest::newRow("LUMO-2 old firmware") << 4 << "20" << old << standard << "0" << "8 4 1 0" << 2;
        QTest::newRow("LUMO-3 3") << 4 << "30" << current << standard << "0" << "4 2 3 0" << 3;
        QTest::newRow("PALVO 42 1, rejection on") << 6 << "20" << current << standard << "1" << "5 2 1 0" << 1;
        QTest::newRow("PALVO 42 1, rejection off") << 6 << "20" << current << standard << "0" << "4 2 1 0" << 1;
        QTest::newRow("PALVO 42 old firmware") << 6 << "20" << old << standard << "0" << "4 2 1 0" << 0;
        QTest::newRow("PALVO 55 5") << 8 << "20" << current << standard << "1" << "3 1 3 1" << 5;
        QTest::newRow("PALVO 55 off") << 8 << "20" << current << standard << "0" << "0 0 1 0" << 0;
        QTest::newRow("TWINTAP 4") << 12 << "20" << current << standard << "0" << "8 4 3 0" << 4;
        QTest::newRow("TWINTAP old firmware") << 12 << "20" << old << standard << "0" << "8 4 3 0" << 4;
        // Products 10 and 32 show 0 even for a row that is level 1 on other units.
        QTest::newRow("PALVO 70") << 10 << "20" << current << standard << "0" << "4 2 1 0" << 0;
        QTest::newRow("Palvo 55") << 32 << "20" << current << standard << "0" << "4 2 1 0" << 0;
    }

    void shieldLoad()
    {
        QFETCH(int, product);
        QFETCH(QString, revision);
        QFETCH(quint16, firmware);
        QFETCH(QSize, foil);
        QFETCH(QString, blob);
        QFETCH(QString, row);
        QFETCH(int, level);

        attach(product, revision, firmware, foil);
        // The shield presets are extended with tblobrej, so each row's off entry can be checked
        // both with and without rejection.
        rig.preset(shieldPreset(row) << "tblobrej=" + blob);
        auto shield = bound<VTNShieldController>(rig.device.get());
        QVERIFY(shield->isActive());
        QCOMPARE(shield->value(), level);
        // The range is 1..6 for every unit in the table. isEnabled stays false after binding, so
        // it is not a result of the load.
        QCOMPARE(shield->minimum(), 1);
        QCOMPARE(shield->maximum(), 6);
        QVERIFY(!shield->isEnabled());
    }

    void shieldLoadFailures_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("value");
        QTest::newRow("blur mode not a number") << QStringList{"bmode=blur"} << false << true << 0;
        QTest::newRow("no answer") << QStringList{"tidlee="} << false << true << 0;
        // Unknown fphysc marks the shield unavailable, since its table depends on foil size. It
        // keeps the 3 found at binding.
        QTest::newRow("unknown foil size") << QStringList{"fphysc=fphysc" + kUnknown} << true << false << 3;
    }

    void shieldLoadFailures()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, active);
        QFETCH(bool, available);
        QFETCH(int, value);
        attach(2);
        // "4 2 3 0" is level 3 on product 2 with the standard foil.
        rig.preset(shieldPreset(QStringLiteral("4 2 3 0")));
        auto shield = bound<VTNShieldController>(rig.device.get());
        QCOMPARE(shield->value(), 3);
        rig.override(answers);
        shield->synchronize();
        QCOMPARE(shield->isActive(), active);
        QCOMPARE(shield->isAvailable(), available);
        QCOMPARE(shield->value(), value);
    }

    void shieldUnbound()
    {
        VTNShieldController shield;
        QCOMPARE(shield.value(), 0); // reset: nothing to load
        // Without a device no table is chosen, and setEnabled(true) does not take effect.
        QCOMPARE(shield.table(), VTNShieldController::Table::None);
        shield.setEnabled(true);
        QVERIFY(!shield.isEnabled());
    }

    void shieldSet_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<quint16>("firmware");
        QTest::addColumn<QSize>("foil");
        QTest::addColumn<QString>("blob");
        // before is preset with blob, and after is what the simulator must hold once setValue has
        // run. written says whether all four properties were written.
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("written");

        const QSize standard;
        const QSize small(600, 400);
        const quint16 current = 0;
        const quint16 old = 0x0103;
        QTest::newRow("KESTO 3") << 2 << "20" << current << standard << "0" << "0 0 1 0" << 3 << "4 2 3 0" << 3
                                 << true;
        QTest::newRow("KESTO 6") << 2 << "20" << current << standard << "0" << "0 0 1 0" << 6 << "6 3 3 1" << 6
                                 << true;
        QTest::newRow("KESTO off, rejection on") << 2 << "20" << current << standard << "1" << "4 2 3 0" << 0
                                                 << "2 0 1 0" << 0 << true;
        // On product 2, 7 is past the top and switches off. -1 rewrites the current custom row
        // unchanged and still shows -1.
        QTest::newRow("KESTO 7 is off") << 2 << "20" << current << standard << "0" << "4 2 3 0" << 7 << "0 0 1 0"
                                        << 0 << true;
        QTest::newRow("KESTO -1 keeps a custom row") << 2 << "20" << current << standard << "0" << "5 5 2 1" << -1
                                                     << "5 5 2 1" << -1 << true;
        // On old product-2 firmware, tdelayn, bmode and tcstrong follow the level while tidlee 7
        // is kept. The result still shows 0 because old-firmware rows are not recognised.
        QTest::newRow("KESTO old firmware on") << 2 << "20" << old << standard << "0" << "0 7 1 0" << 2 << "2 7 3 1"
                                               << 0 << true;
        QTest::newRow("KESTO old firmware off") << 2 << "20" << old << standard << "0" << "2 7 3 1" << 0 << "0 7 1 0"
                                                << 0 << true;
        // With rejection on, switching off on old firmware keeps tdelayn at 2 instead of 0.
        QTest::newRow("KESTO old firmware off, rejection on") << 2 << "20" << old << standard << "1" << "2 7 3 1" << 0
                                                              << "2 7 1 0" << 0 << true;
        QTest::newRow("KESTO small 6") << 2 << "20" << current << small << "0" << "0 0 1 0" << 6 << "8 4 3 0" << 6
                                       << true;
        QTest::newRow("LUMO-2 off, rejection on") << 4 << "20" << current << standard << "1" << "8 4 1 0" << 0
                                                  << "4 0 1 0" << 0 << true;
        QTest::newRow("TWINTAP 1") << 12 << "20" << current << standard << "0" << "4 4 1 0" << 1 << "6 4 1 0" << 1
                                   << true;
        // Product 12 ignores 7: its row is rewritten as it was and still shows 1.
        QTest::newRow("TWINTAP 7 changes nothing") << 12 << "20" << current << standard << "0" << "6 4 1 0" << 7
                                                   << "6 4 1 0" << 1 << true;
        QTest::newRow("PALVO 42 1, rejection on") << 6 << "20" << current << standard << "1" << "0 0 1 0" << 1
                                                  << "5 2 1 0" << 1 << true;
        // Product 6 on old firmware writes its four values, but the row stays "0 0 1 0" and shows
        // 0.
        QTest::newRow("PALVO 42 old firmware") << 6 << "20" << old << standard << "0" << "0 0 1 0" << 3 << "0 0 1 0"
                                               << 0 << true;
        QTest::newRow("PALVO 55 2") << 8 << "20" << current << standard << "0" << "0 0 1 0" << 2 << "4 2 1 0" << 2
                                    << true;
        // Products 10 and 32 write nothing at all, so the expected sent lists are empty.
        QTest::newRow("PALVO 70 stays 0") << 10 << "20" << current << standard << "0" << "0 0 1 0" << 3
                                          << "0 0 1 0" << 0 << false;
        QTest::newRow("Palvo 55 (32) stays 0") << 32 << "20" << current << standard << "1" << "0 0 1 0" << 3
                                               << "0 0 1 0" << 0 << false;
    }

    void shieldSet()
    {
        QFETCH(int, product);
        QFETCH(QString, revision);
        QFETCH(quint16, firmware);
        QFETCH(QSize, foil);
        QFETCH(QString, blob);
        QFETCH(QString, before);
        QFETCH(int, level);
        QFETCH(QString, after);
        QFETCH(int, shown);
        QFETCH(bool, written);

        attach(product, revision, firmware, foil);
        rig.preset(shieldPreset(before) << "tblobrej=" + blob);
        auto shield = bound<VTNShieldController>(rig.device.get());
        auto sibling = bound<VTNShieldController>(rig.device.get());
        rig.sim->clearCommandLog();

        shield->setValue(level);

        QCOMPARE(shieldRow(rig), after);
        QCOMPARE(shield->value(), shown);
        QCOMPARE(sibling->value(), shown);
        QVERIFY(shield->isActive());
        // The four sent lists are gathered in row order, so an accepted write must match after
        // split into its words. When nothing is written, all four must be empty.
        const QStringList expected = written ? after.split(QLatin1Char(' ')) : QStringList();
        QCOMPARE(QStringList() << rig.sent("tdelayn") << rig.sent("tidlee") << rig.sent("bmode")
                               << rig.sent("tcstrong"),
                 expected);
        // The log must open with the four shield writes, from tcstrong to tdelayn, followed by
        // reads of fphysc and tblobrej. No separate query of a written property comes in between.
        if (written) // each read back at once (without asking again)
            QCOMPARE(rig.sim->commandNames().mid(0, 6),
                     (QByteArrayList{"tcstrong", "bmode", "tidlee", "tdelayn", "fphysc", "tblobrej"}));
    }

    void shieldSteps()
    {
        attach(2);
        rig.preset(shieldPreset(QStringLiteral("6 3 3 1")));
        auto shield = bound<VTNShieldController>(rig.device.get());
        QCOMPARE(shield->value(), 6);
        rig.sim->clearCommandLog();
        shield->increase(); // 7 would switch a KESTO off
        // Stepping past 6 sends nothing, not even a read.
        QCOMPARE(rig.sim->commandLog().size(), 0);
        QCOMPARE(shield->value(), 6);
        shield->decrease();
        QCOMPARE(shield->value(), 5);
        // Level 5 on product 2's standard table is "4 2 3 1". The decrease writes the full row,
        // changing tdelayn, tidlee and tcstrong together.
        QCOMPARE(shieldRow(rig), QStringLiteral("4 2 3 1"));
    }
};

// QTEST_GUILESS_MAIN supplies main() with a QCoreApplication. The .moc include is needed because
// this Q_OBJECT class is declared in the .cpp.
QTEST_GUILESS_MAIN(TestSettingControllers)
#include "tst_settingcontrollers.moc"
