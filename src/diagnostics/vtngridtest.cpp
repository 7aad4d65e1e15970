/*
 * Runs a grid test on a sensor controller. The start saves the controller's capmode, gain and
 * fmode answers, sets them to 0, 0 and raw, and creates a raw frame reader. A clock timer then
 * asks for a frame every kFrameIntervalMs. The first frame of the sensor's size is brought to 8
 * bits and passed to analyse, which gives each column and row a status; paintResult then marks
 * lines that isBad reports in red. A stop with the device still present sends the saved settings
 * back, and any that stay unrestored are reported through restoreFailed and can be resent with
 * retryRestore.
 */
#include "vtnsensortest.h"
#include "vtnsensortest_p.h"

#include "vtnclock.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicereadframe.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

bool isError(const QString& answer)
{
    // True for any answer that contains "error" anywhere, in any letter case.
    return answer.contains(QLatin1String("error"), Qt::CaseInsensitive);
}

quint8 clamp8(double v)
{
    // Saturates rather than wrapping, and the conversion cuts fractions: -3.2 gives 0, 300.0 gives
    // 255, 12.9 gives 12.
    return quint8(std::clamp(v, 0.0, 255.0));
}

// Stretches the values so that the smallest becomes 0 and the value at
// `percentile` of the sorted values 255. Computed in floating point; a
// frame without spread leaves its smallest values 0 and the rest 255.
void normalise(std::vector<quint8>& values, double percentile)
{
    if (values.empty())
        return;
    std::vector<quint8> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const int m = sorted.front();
    // The index is capped at the last element. With 200 values and percentile 0.95 it is 190; if m
    // = 0 and p = 40, a value of 10 maps to 63 and anything from 40 up maps to 255.
    const int p = sorted[std::min(sorted.size() - 1, std::size_t(percentile * double(sorted.size())))];
    for (quint8& v : values) {
        if (p == m)
            v = v == m ? 0 : 255;
        else
            v = clamp8(255.0 / double(p - m) * double(int(v) - m));
    }
}

} // namespace

VTNGridTestPrivate::~VTNGridTestPrivate() = default;

// The base start calls this with running already set. A false return makes it call stopOnDevice,
// which sends back whatever was saved before the failing step. A sensor without a positive frame
// size is refused before the device is locked.
bool VTNGridTestPrivate::startOnDevice(VTNSensorTest* q)
{
    const QSize frameSize = device->frameSize();
    if (frameSize.width() <= 0 || frameSize.height() <= 0)
        return false;
    device->lock(q);
    locked = true;
    // Saves a value only while the slot is still negative. A start after an unfinished restore
    // therefore keeps the older value and not the test's own 0. An error or a non-number answer
    // leaves the slot empty, and that property is then never restored.
    auto save = [&](const QString& property, int& saved) {
        if (saved >= 0)
            return;
        const QString answer = ask(q, property).trimmed();
        bool ok = false;
        const int value = answer.toInt(&ok);
        if (!isError(answer) && ok)
            saved = value;
    };
    save(QStringLiteral("capmode"), savedCapmode);
    save(QStringLiteral("gain"), savedGain);
    if (savedFmode.isEmpty()) {
        const QString answer = ask(q, QStringLiteral("fmode")).trimmed();
        if (!answer.isEmpty() && !isError(answer))
            savedFmode = answer;
    }
    // Applied in this order. The first refusal ends the start, and stopOnDevice then sends back
    // every value saved so far.
    for (const auto& setting : {qMakePair(QStringLiteral("capmode"), QStringLiteral("0")),
                                qMakePair(QStringLiteral("gain"), QStringLiteral("0")),
                                qMakePair(QStringLiteral("fmode"), QStringLiteral("raw"))}) {
        if (isError(ask(q, setting.first, setting.second)))
            return false;
    }
    resize(frameSize);
    // An earlier run's reader is cut off from this test before it is replaced, so its late frames
    // cannot reach executeTest.
    if (reader) {
        QObject::disconnect(reader, nullptr, q, nullptr);
        reader->deleteLater();
    }
    reader = new VTNDeviceReadFrame(device, q);
    if (!reader->isUsable())
        return false;
    reader->setFrameType(VTNDeviceReadFrame::Raw);
    VTNClock* c = clock();
    // The timer is rebuilt only when the device's clock is not the one it came from.
    if (!timer || timerClock != c) {
        timer = c->createTimer();
        timerClock = c;
    }
    // Each run gets its own kMaxFrameRequests budget.
    requests = 0;
    return true;
}

// Tries each saved setting up to kRestoreAttempts times; a non-empty answer without "error" counts
// as success. A restored slot returns to empty (-1 or an empty string), so a later retry resends
// only what unrestored lists. The result is true when that list ends up empty, which includes the
// case where nothing was saved.
bool VTNGridTestPrivate::restore(VTNSensorTest* q)
{
    auto put = [&](const QString& property, const QString& value) {
        for (int attempt = 0; attempt < VTNGridTest::kRestoreAttempts; ++attempt) {
            const QString answer = ask(q, property, value);
            if (!answer.isEmpty() && !isError(answer))
                return true;
        }
        return false;
    };
    unrestored.clear();
    if (savedCapmode >= 0) {
        if (put(QStringLiteral("capmode"), QString::number(savedCapmode)))
            savedCapmode = -1;
        else
            unrestored << QStringLiteral("capmode");
    }
    if (savedGain >= 0) {
        if (put(QStringLiteral("gain"), QString::number(savedGain)))
            savedGain = -1;
        else
            unrestored << QStringLiteral("gain");
    }
    if (!savedFmode.isEmpty()) {
        if (put(QStringLiteral("fmode"), savedFmode))
            savedFmode.clear();
        else
            unrestored << QStringLiteral("fmode");
    }
    return unrestored.isEmpty();
}

bool VTNGridTestPrivate::stopOnDevice(VTNSensorTest* q)
{
    if (timer)
        timer->stop();
    if (reader) {
        // The stop may come from inside the reader's own frameReady.
        QObject::disconnect(reader, nullptr, q, nullptr);
        reader->deleteLater();
        reader = nullptr;
    }
    // A removed device gets nothing restored or unlocked, and the stop reports false.
    if (!device)
        return false;
    const bool ok = restore(q);
    if (locked)
        device->unlock(q);
    locked = false;
    return ok;
}

void VTNGridTestPrivate::paintResult(VTNFrame* frame)
{
    // The whole frame is first set to gray 255 and green; flagged columns, then flagged rows, are
    // set to gray 0 and red over their full length.
    frame->setFrameSize(size, 1);
    frame->setValueGray(255);
    frame->setValueRGB(QColor(42, 193, 33));
    for (std::size_t x = 0; x < cols.size(); ++x) {
        if (cols[x].isBad()) {
            frame->setColumnValueGray(int(x), 0);
            frame->setColumnValueRGB(int(x), QColor(255, 0, 0));
        }
    }
    for (std::size_t y = 0; y < rows.size(); ++y) {
        if (rows[y].isBad()) {
            frame->setRowValueGray(int(y), 0);
            frame->setRowValueRGB(int(y), QColor(255, 0, 0));
        }
    }
}

VTNGridTest::VTNGridTest(VTNDeviceHID* device, QObject* parent)
    : VTNSensorTest(new VTNGridTestPrivate, device, parent)
{
    // Any failure, including one the base start emits, also runs stop; a stop on a run that is
    // already over does nothing.
    connect(this, &VTNGridTest::failed, this, &VTNGridTest::abortTest);
}

VTNGridTest::~VTNGridTest()
{
    stop();
}

VTNGridTestPrivate* VTNGridTest::gd()
{
    return static_cast<VTNGridTestPrivate*>(d_func());
}

const VTNGridTestPrivate* VTNGridTest::gd() const
{
    return static_cast<const VTNGridTestPrivate*>(d_func());
}

// The grid test asks for no controller feature, so it accepts every device.
bool VTNGridTest::deviceHasFeature(VTNDeviceHID*)
{
    return true;
}

void VTNGridTest::start(VTNDeviceHID* device)
{
    // The base start stops an earlier run, calls startOnDevice and emits started or failed. Only a
    // test that is running gets the reader and timer wired.
    VTNSensorTest::start(device);
    VTNGridTestPrivate* p = gd();
    if (!isRunning())
        return;
    connect(p->reader, &VTNDeviceReadFrame::frameReady, this, &VTNGridTest::executeTest);
    p->timer->setCallback([this] { requestNewFrame(); });
    // The first frame request comes one interval after the start, not at once.
    p->timer->start(kFrameIntervalMs);
}

QStringList VTNGridTest::unrestoredSettings() const
{
    return gd()->unrestored;
}

// Refused while a run is going, returning false if something is unrestored. With nothing
// unrestored it does nothing and returns true. The device is locked only around the restore and is
// forgotten afterwards, as after a stop.
bool VTNGridTest::retryRestore(VTNDeviceHID* device)
{
    VTNGridTestPrivate* p = gd();
    if (p->running || p->unrestored.isEmpty())
        return p->unrestored.isEmpty();
    p->setDevice(device);
    if (!p->device)
        return false;
    p->device->lock(this);
    const bool ok = p->restore(this);
    p->device->unlock(this);
    p->device = nullptr;
    p->hid = nullptr;
    if (!ok)
        emit restoreFailed(p->unrestored);
    return ok;
}

void VTNGridTest::requestNewFrame()
{
    VTNGridTestPrivate* p = gd();
    if (!p->running || !p->reader)
        return;
    // Bounded: a controller that never delivers a frame fails the run.
    if (++p->requests > kMaxFrameRequests) {
        fail();
        return;
    }
    // Armed before the read, so a frame that never comes, or comes at the wrong size, leads to the
    // next request.
    p->timer->start(kFrameIntervalMs);
    p->reader->readFrame();
}

void VTNGridTest::executeTest(VTNFrame* frame)
{
    VTNGridTestPrivate* p = gd();
    // Frames after the run, null frames and frames of another size are ignored; the timer keeps
    // asking.
    if (!p->running || !frame || frame->size() != p->size)
        return;
    const int count = p->size.width() * p->size.height();
    QByteArray values(count, '\0');
    // For example, a two-byte value of 2000 becomes 125, and every value from 4080 up becomes 255.
    const bool wide = frame->pixelSize() > 1;
    for (int i = 0; i < count; ++i) {
        const quint32 v = frame->cellValue(unsigned(i));
        // Two-byte raw cells carry sixteen times the one-byte counts.
        values[i] = char(std::min<quint32>(255, wide ? v / 16 : v));
    }
    analyse(values, p->size, p->cols, p->rows);
    finishRun();
}

void VTNGridTest::abortTest()
{
    stop();
}

void VTNGridTest::deviceGone()
{
    deviceRemoved(gd()->device);
}

void VTNGridTest::stop()
{
    VTNGridTestPrivate* p = gd();
    const bool wasRunning = p->running;
    VTNSensorTest::stop();
    if (wasRunning && !p->unrestored.isEmpty())
        emit restoreFailed(p->unrestored);
}

// Takes an 8-bit row-major frame of w*h bytes; an empty size or wrong length leaves every line at
// its defaults. It finds flat columns by their mode, then classifies rows from normalised
// neighbour differences, then columns from the raw values of rows still at status 0.
void VTNGridTest::analyse(const QByteArray& frame, const QSize& size, std::vector<VTNSensorLineInfo>& cols,
                          std::vector<VTNSensorLineInfo>& rows)
{
    const int w = std::max(0, size.width());
    const int h = std::max(0, size.height());
    cols.assign(std::size_t(w), VTNSensorLineInfo());
    rows.assign(std::size_t(h), VTNSensorLineInfo());
    if (w == 0 || h == 0 || frame.size() != w * h)
        return;
    auto F = [&](int x, int y) { return int(quint8(frame.at(x + y * w))); };

    // Column modes; a column stuck at an extreme value is flat.
    for (int x = 0; x < w; ++x) {
        int histogram[256] = {};
        for (int y = 0; y < h; ++y)
            ++histogram[F(x, y)];
        int mode = 0;
        // Ties go to the lowest value, since only a strictly larger count takes over.
        for (int v = 1; v < 256; ++v) {
            if (histogram[v] > histogram[mode])
                mode = v;
        }
        cols[std::size_t(x)].mode = quint8(mode);
        // With h = 40, int(0.2 * 40) is 8, so the mode needs at least 9 cells; a column reading 0
        // in 12 of 40 rows is flat.
        if ((mode <= 20 || mode >= 180) && histogram[mode] > int(0.2 * h))
            cols[std::size_t(x)].flat = 1;
    }
    auto flat = [&](int x) { return cols[std::size_t(x)].flat != 0; };

    // Cells in flat columns, the first row of V, and in H the first column or a cell beside a flat
    // column all stay 0. These zeros still count in the normalisation.
    std::vector<quint8> V(std::size_t(w * h), 0);
    std::vector<quint8> H(std::size_t(w * h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (flat(x))
                continue;
            const std::size_t i = std::size_t(x + y * w);
            if (y > 0)
                V[i] = quint8(std::abs(F(x, y) - F(x, y - 1)));
            if (x > 0 && !flat(x - 1))
                H[i] = quint8(std::abs(F(x, y) - F(x - 1, y)));
        }
    }
    normalise(V, 0.95);
    normalise(H, 0.9);

    std::vector<double> meanV(std::size_t(h), 0.0);
    for (int y = 0; y < h; ++y) {
        std::vector<quint8> rowV;
        long sumH = 0;
        long sumV = 0;
        for (int x = 0; x < w; ++x) {
            if (flat(x))
                continue;
            const std::size_t i = std::size_t(x + y * w);
            sumH += H[i];
            sumV += V[i];
            rowV.push_back(V[i]);
        }
        VTNSensorLineInfo& row = rows[std::size_t(y)];
        const int n = int(rowV.size());
        if (n == 0) {
            row.spread = 255;
            row.status = 3;
            continue;
        }
        std::sort(rowV.begin(), rowV.end());
        // The spread runs from the 5th to the 90th percentile entry; with n = 20 these are indices
        // 1 and 18.
        row.spread = quint8(rowV[std::size_t(0.9 * n)] - rowV[std::size_t(0.05 * n)]);
        const int meanH = std::min<long>(255, sumH / n);
        meanV[std::size_t(y)] = double(std::min<long>(255, sumV / n));
        // Even a row set to status 3 here keeps its vertical mean for the neighbour check below.
        row.status = meanH < 51 ? 3 : 0;
    }
    // A row between two much livelier ones: compared by multiplication, so
    // a row without any difference divides nothing by zero.
    for (int y = 1; y + 1 < h; ++y) {
        if (rows[std::size_t(y)].status != 0)
            continue;
        const double m = meanV[std::size_t(y)];
        // For example, m = 10 needs both neighbours above 25. The row above is marked too; the row
        // below is not.
        if (meanV[std::size_t(y - 1)] > 2.5 * m && meanV[std::size_t(y + 1)] > 2.5 * m) {
            rows[std::size_t(y)].status = 2;
            rows[std::size_t(y - 1)].status = 2;
        }
    }

    // Only rows still at status 0 count, and flat columns are measured as well. With n = 10 the
    // spread is colF[9] - colF[1].
    for (int x = 0; x < w; ++x) {
        std::vector<quint8> colF;
        long sum = 0;
        for (int y = 0; y < h; ++y) {
            if (rows[std::size_t(y)].status != 0)
                continue;
            colF.push_back(quint8(F(x, y)));
            sum += F(x, y);
        }
        VTNSensorLineInfo& col = cols[std::size_t(x)];
        const int n = int(colF.size());
        // A spread of 255 makes the check below mark an inner column, and its left neighbour, with
        // status 4.
        if (n == 0) {
            col.mean = 0;
            col.spread = 255;
            continue;
        }
        std::sort(colF.begin(), colF.end());
        col.mean = int(sum / n);
        col.spread = quint8(colF[std::size_t(0.9 * n)] - colF[std::size_t(0.1 * n)]);
    }
    // Only inner columns are checked, so the edge columns get a status only from a neighbour. A
    // later check overwrites an earlier one, also across consecutive x.
    for (int x = 1; x + 1 < w; ++x) {
        const int mean = cols[std::size_t(x)].mean;
        const int d = cols[std::size_t(x + 1)].mean - cols[std::size_t(x - 1)].mean;
        const int spread = cols[std::size_t(x)].spread;
        if (mean - cols[std::size_t(x - 1)].mean > 180) {
            cols[std::size_t(x)].status = 3;
            cols[std::size_t(x - 1)].status = 3;
        }
        // d compares the two neighbours of a steady mid-range column: d < -180 marks this column
        // 2, and d > 180 marks all three columns 3.
        if (mean > 104 && mean <= 130 && d < -180 && spread < 15)
            cols[std::size_t(x)].status = 2;
        if (mean > 104 && mean <= 130 && d > 180 && spread < 15) {
            cols[std::size_t(x - 1)].status = 3;
            cols[std::size_t(x)].status = 3;
            cols[std::size_t(x + 1)].status = 3;
        }
        if (spread > 150) {
            cols[std::size_t(x)].status = 4;
            cols[std::size_t(x - 1)].status = 4;
        }
    }
}
