/*
 * Supplies the run cycle shared by the sensor tests. start binds a HID-capable device, calls the
 * subclass's startOnDevice and watches for the device's removal. stop calls stopOnDevice, forgets
 * the device and emits stopped or failed. finishRun paints the result frame before stopping. The
 * foil health test sends "foilh start", polls the status on a clock timer until the controller
 * reports done or a deadline passes, then reads a bitmap block by block, turns it into good and
 * bad cells and screens the lines.
 */
#include "vtnsensortest.h"
#include "vtnsensortest_p.h"

#include "vtnclock.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"

#include <QColor>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcSensorTest, "vtn.sensortest")

// --- line info -------------------------------------------------------------------------

VTNSensorLineInfo::~VTNSensorLineInfo() = default;

void VTNSensorLineInfo::reset()
{
    status = 0;
    spread = 0;
    mode = 0;
    mean = 0;
    flat = 0;
}

// --- common part -----------------------------------------------------------------------

VTNSensorTestPrivate::~VTNSensorTestPrivate() = default;

// A device without HID access is cleared, so the rest of the code treats it as no device.
void VTNSensorTestPrivate::setDevice(VTNDeviceHID* d)
{
    device = d;
    hid = VTNDeviceHIDRWProtocol::hidPrivate(d);
    if (!hid)
        device = nullptr;
}

// The line infos are rebuilt only when the size or column count changes; otherwise the previous
// results stay in place.
void VTNSensorTestPrivate::resize(const QSize& newSize)
{
    if (newSize != size || cols.size() != std::size_t(std::max(0, newSize.width()))) {
        size = newSize;
        cols.assign(std::size_t(std::max(0, size.width())), VTNSensorLineInfo());
        rows.assign(std::size_t(std::max(0, size.height())), VTNSensorLineInfo());
    }
    if (!size.isEmpty())
        result.setFrameSize(size, 1);
}

QString VTNSensorTestPrivate::ask(VTNSensorTest* q, const QString& property, const QString& value)
{
    if (!hid)
        return QString();
    // With no HID access the answer is empty, which callers treat as a failed answer.
    return hid->request(property, value, true, q);
}

VTNClock* VTNSensorTestPrivate::clock() const
{
    return hid ? hid->clock() : VTNClock::system();
}

VTNSensorTest::VTNSensorTest(VTNSensorTestPrivate* dd, VTNDeviceHID* device, QObject* parent)
    : VTNDeviceHIDProcessProtocol(dd, device, parent)
{
}

VTNSensorTest::~VTNSensorTest() = default;

VTNSensorTestPrivate* VTNSensorTest::d()
{
    return static_cast<VTNSensorTestPrivate*>(d_func());
}

const VTNSensorTestPrivate* VTNSensorTest::d() const
{
    return static_cast<const VTNSensorTestPrivate*>(d_func());
}

bool VTNSensorTest::readDataFromDevice(VTNDeviceHID*)
{
    return false;
}

bool VTNSensorTest::writeDataToDevice(VTNDeviceHID*)
{
    return false;
}

void VTNSensorTest::clearDataOnDevice(VTNDeviceHID*)
{
}

// running is set before startOnDevice. On failure it is cleared first, so the stop below performs
// the cleanup without emitting stopped.
void VTNSensorTest::start(VTNDeviceHID* device)
{
    VTNSensorTestPrivate* p = d();
    if (p->running)
        stop();
    p->setDevice(device);
    if (!p->device) {
        emit failed();
        return;
    }
    p->hasResult = false;
    p->running = true;
    if (!p->startOnDevice(this)) {
        // Whatever the start changed is put back before anyone hears of it.
        p->running = false;
        p->stopOnDevice(this);
        p->device = nullptr;
        p->hid = nullptr;
        emit failed();
        return;
    }
    // qOverload picks the VTNDevice* overload, which ignores removals of other devices.
    p->removedConnection = connect(p->device, &VTNDevice::deviceRemoved, this,
                                   qOverload<VTNDevice*>(&VTNSensorTest::deviceRemoved));
    emit started();
}

void VTNSensorTest::stop()
{
    VTNSensorTestPrivate* p = d();
    // A second stop, or one from inside the test's own signals, finds the
    // run over and does nothing.
    if (!p->running)
        return;
    p->running = false;
    disconnect(p->removedConnection);
    // The stop's outcome decides the signal; for the grid test, for example, an unrestored or
    // removed device leads to failed.
    const bool ok = p->stopOnDevice(this);
    p->device = nullptr;
    p->hid = nullptr;
    if (ok)
        emit stopped();
    else
        emit failed();
}

bool VTNSensorTest::terminated()
{
    return d()->hasResult;
}

QString VTNSensorTest::name() const
{
    return d()->name;
}

QSize VTNSensorTest::size() const
{
    return d()->size;
}

bool VTNSensorTest::isRunning() const
{
    return d()->running;
}

const std::vector<VTNSensorLineInfo>& VTNSensorTest::cols() const
{
    return d()->cols;
}

const std::vector<VTNSensorLineInfo>& VTNSensorTest::rows() const
{
    return d()->rows;
}

namespace {
QList<int> badLines(const std::vector<VTNSensorLineInfo>& lines)
{
    QList<int> bad;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].isBad())
            bad << int(i);
    }
    return bad;
}
} // namespace

QList<int> VTNSensorTest::badColumns() const
{
    return badLines(d()->cols);
}

QList<int> VTNSensorTest::badRows() const
{
    return badLines(d()->rows);
}

VTNFrame* VTNSensorTest::resultFrame()
{
    return &d()->result;
}

void VTNSensorTest::processResult()
{
    emit frameResultReady(&d()->result);
}

void VTNSensorTest::deviceRemoved(VTNDevice* device)
{
    // Forwards only the test's own device to the HID overload.
    if (device && device == d()->device)
        deviceRemoved(d()->device);
}

void VTNSensorTest::deviceRemoved(VTNDeviceHID* device)
{
    VTNSensorTestPrivate* p = d();
    if (!device || device != p->device)
        return;
    // The controller is gone: nothing is sent to it any more.
    p->device = nullptr;
    p->hid = nullptr;
    p->locked = false;
    stop();
}

// A receiver of failed may already have stopped the run; in that case the stop after it does
// nothing.
void VTNSensorTest::fail()
{
    qCWarning(lcSensorTest) << d()->name << "failed";
    emit failed();
    stop();
}

// hasTerminated is emitted while the test still counts as running, before the device is released.
void VTNSensorTest::finishRun()
{
    VTNSensorTestPrivate* p = d();
    p->paintResult(&p->result);
    p->hasResult = true;
    emit hasTerminated();
    stop();
}

// --- foil health -----------------------------------------------------------------------

namespace {
const QColor goodColour(42, 193, 33);
const QColor badColour(255, 0, 0);
} // namespace

VTNFoilHealthPrivate::~VTNFoilHealthPrivate() = default;

// Locks before the size check, so a refused start still unlocks in stopOnDevice. The lines are
// reset because resize keeps them when the size is unchanged. The start succeeds only if the
// controller answers "1".
bool VTNFoilHealthPrivate::startOnDevice(VTNSensorTest* q)
{
    device->lock(q);
    locked = true;
    const QSize frameSize = device->frameSize();
    if (frameSize.isEmpty())
        return false;
    resize(frameSize);
    for (auto& line : cols)
        line.reset();
    for (auto& line : rows)
        line.reset();
    VTNClock* c = clock();
    if (!timer || timerClock != c) {
        timer = c->createTimer();
        timerClock = c;
    }
    deadline = c->monotonicMsecs() + VTNFoilHealth::kMaxRunMs;
    return ask(q, QStringLiteral("foilh"), QStringLiteral("start")).trimmed() == QLatin1String("1");
}

// Always reports success, even when no device is left.
bool VTNFoilHealthPrivate::stopOnDevice(VTNSensorTest* q)
{
    if (timer)
        timer->stop();
    if (device) {
        ask(q, QStringLiteral("foilh"), QStringLiteral("stop"));
        if (locked)
            device->unlock(q);
    }
    locked = false;
    return true;
}

void VTNFoilHealthPrivate::paintResult(VTNFrame* frame)
{
    frame->setFrameSize(size, 1);
    const int w = size.width();
    // Cells map row-major to points: with w = 16, cell 35 is (3, 2).
    for (int k = 0; k < cells.size(); ++k)
        frame->setValueRGB(QPoint(k % w, k / w), cells.at(k) ? goodColour : badColour);
}

VTNFoilHealth::VTNFoilHealth(VTNDeviceHID* device, QObject* parent)
    : VTNSensorTest(new VTNFoilHealthPrivate, device, parent)
{
}

VTNFoilHealth::~VTNFoilHealth()
{
    // A run still going releases the device before the object goes.
    stop();
}

VTNFoilHealthPrivate* VTNFoilHealth::fd()
{
    return static_cast<VTNFoilHealthPrivate*>(d_func());
}

const VTNFoilHealthPrivate* VTNFoilHealth::fd() const
{
    return static_cast<const VTNFoilHealthPrivate*>(d_func());
}

// Returns true once the device has HID access, whether or not the start succeeds; failure arrives
// through failed.
bool VTNFoilHealth::readDataFromDevice(VTNDeviceHID* device)
{
    if (!hidPrivate(device))
        return false;
    start(device);
    return true;
}

bool VTNFoilHealth::deviceHasFeature(VTNDeviceHID* device)
{
    VTNDeviceHIDPrivate* hid = hidPrivate(device);
    if (!hid)
        return false;
    const QString probe = hid->request(QStringLiteral("foilh"));
    if (probe.isEmpty() || probe.contains(QLatin1String("error"), Qt::CaseInsensitive))
        return false;
    // Only a known status tells a controller that has the test; "3" says it
    // has the command but no test.
    const QString status = hid->request(QStringLiteral("foilh"), QStringLiteral("status")).trimmed();
    return status == QLatin1String("0") || status == QLatin1String("1") || status == QLatin1String("2");
}

bool VTNFoilHealth::foilIsOK() const
{
    return fd()->foilIsOK;
}

QByteArray VTNFoilHealth::bufferCells() const
{
    return fd()->cells;
}

int VTNFoilHealth::blockCount(const QSize& size)
{
    if (size.isEmpty())
        return 0;
    // One block is always added, even when the cell count is an exact multiple of kCellsPerBlock.
    return size.width() * size.height() / kCellsPerBlock + 1;
}

void VTNFoilHealth::start(VTNDeviceHID* device)
{
    VTNSensorTest::start(device);
    if (!isRunning())
        return;
    fd()->timer->setCallback([this] { checkRunningStatus(); });
    fd()->timer->start(kPollMs);
}

void VTNFoilHealth::checkRunningStatus()
{
    VTNFoilHealthPrivate* p = fd();
    // A device removed meanwhile ends the polling without a result.
    if (!p->running || !p->device)
        return;
    // The run is bounded by the deadline set at start, whatever the controller answers.
    if (p->clock()->monotonicMsecs() > p->deadline) {
        fail();
        return;
    }
    const QString status = p->ask(this, QStringLiteral("foilh"), QStringLiteral("status")).trimmed();
    if (status == QLatin1String("2")) {
        p->timer->start(kPollMs);
        return;
    }
    // Only the controller's own "done" answers lead to the bitmap; an
    // error, a refusal or silence fails the run instead of reading garbage.
    if (status != QLatin1String("0") && status != QLatin1String("1")) {
        fail();
        return;
    }
    // The same timer is reused, now calling getResult once after kFetchDelayMs.
    p->timer->setCallback([this] { getResult(); });
    p->timer->start(kFetchDelayMs);
}

void VTNFoilHealth::getResult()
{
    VTNFoilHealthPrivate* p = fd();
    if (!p->running || !p->device)
        return;
    const int blocks = blockCount(p->size);
    QByteArray bitmap(blocks * kBytesPerBlock, '\0');
    for (int b = 0; b < blocks; ++b) {
        std::uint8_t data[64] = {};
        std::uint8_t reply[64] = {};
        data[0] = 'b';
        data[1] = 'g';
        // The block number goes out as two decimal digits, so block 7 sends "bg07".
        data[2] = std::uint8_t('0' + (b / 10) % 10);
        data[3] = std::uint8_t('0' + b % 10);
        // Any block that fails ends the run with no partial bitmap used.
        if (!p->hid->requestBlock(QStringLiteral("foilh"), data, reply, this)) {
            fail();
            return;
        }
        std::memcpy(bitmap.data() + b * kBytesPerBlock, reply, kBytesPerBlock);
    }
    p->cells = cellsFromBitmap(bitmap, p->size);
    p->cellsSize = p->size;
    p->foilIsOK = screenLines(p->cells, p->size, p->cols, p->rows);
    finishRun();
}

QByteArray VTNFoilHealth::cellsFromBitmap(const QByteArray& bitmap, const QSize& size)
{
    if (size.isEmpty())
        return QByteArray();
    const int count = size.width() * size.height();
    QByteArray cells(count, '\0');
    for (int k = 0; k < count; ++k) {
        const int byte = k / 8;
        // Bits are read least significant first: cell 10 is bit 2 of byte 1. A cell beyond the
        // bitmap counts as bad.
        if (byte < bitmap.size() && (std::uint8_t(bitmap.at(byte)) >> (k % 8)) & 1u)
            cells[k] = 1;
    }
    return cells;
}

bool VTNFoilHealth::screenLines(const QByteArray& goodCells, const QSize& size, std::vector<VTNSensorLineInfo>& cols,
                                std::vector<VTNSensorLineInfo>& rows)
{
    const int w = size.width();
    const int h = size.height();
    cols.assign(std::size_t(std::max(0, w)), VTNSensorLineInfo());
    rows.assign(std::size_t(std::max(0, h)), VTNSensorLineInfo());
    if (size.isEmpty() || goodCells.size() != w * h)
        return false;
    auto good = [&](int x, int y) { return goodCells.at(x + y * w) != 0; };
    bool ok = true;
    std::vector<int> rowLead(std::size_t(h), 0);
    std::vector<int> colTrail(std::size_t(w), 0);

    for (int y = 0; y < h; ++y) {
        int n = 0;
        while (n < w && !good(n, y))
            ++n;
        rowLead[std::size_t(y)] = n;
        if (n == w) {
            rows[std::size_t(y)].status = 3;
            ok = false;
        } else if (n >= 3) {
            rows[std::size_t(y)].status = 5;
        }
    }
    for (int x = 0; x < w; ++x) {
        int n = 0;
        while (n < h && !good(x, h - 1 - n))
            ++n;
        colTrail[std::size_t(x)] = n;
        if (n == h) {
            cols[std::size_t(x)].status = 3;
            ok = false;
        } else if (n >= 2) {
            cols[std::size_t(x)].status = 5;
        }
    }

    // A suspect line is good when every bad cell at its start is explained
    // by a broken line crossing it.
    for (int y = 0; y < h; ++y) {
        VTNSensorLineInfo& row = rows[std::size_t(y)];
        if (row.status != 5)
            continue;
        // Starts false when column 0 is healthy, since the lead always covers column 0. A suspect
        // column explains a cell only if the row below (above, for the last row) exists, is not
        // all bad and is bad at that column.
        bool explained = cols[0].status != 0;
        const int neighbour = y + 1 < h ? y + 1 : y - 1;
        for (int x = 0; explained && x < rowLead[std::size_t(y)]; ++x) {
            const quint8 colStatus = cols[std::size_t(x)].status;
            if (colStatus == 3)
                continue;
            if (colStatus == 0 || neighbour < 0 || rows[std::size_t(neighbour)].status == 3 || good(x, neighbour))
                explained = false;
        }
        row.status = explained ? 0 : 4;
        ok = ok && explained;
    }
    for (int x = 0; x < w; ++x) {
        VTNSensorLineInfo& col = cols[std::size_t(x)];
        if (col.status != 5)
            continue;
        // Starts false when the bottom row is healthy, since the trail always covers it.
        bool explained = rows[std::size_t(h - 1)].status != 0;
        for (int i = 0; explained && i < colTrail[std::size_t(x)]; ++i) {
            const int y = h - 1 - i;
            const quint8 rowStatus = rows[std::size_t(y)].status;
            if (rowStatus == 3)
                continue;
            if (rowStatus == 0) {
                explained = false;
                break;
            }
            // A bad cell in a row marked 4 needs its left neighbour column to be bad there too; if
            // that column is all bad, the right one is used instead.
            int neighbour = -1;
            if (x > 0 && cols[std::size_t(x - 1)].status != 3)
                neighbour = x - 1;
            else if (x + 1 < w && cols[std::size_t(x + 1)].status != 3)
                neighbour = x + 1;
            if (neighbour < 0 || good(neighbour, y))
                explained = false;
        }
        col.status = explained ? 0 : 4;
        ok = ok && explained;
    }
    return ok;
}
