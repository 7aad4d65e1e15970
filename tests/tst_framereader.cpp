// Raw frame acquisition: the "finfo" answer, frame assembly from feature
// reports 9, the two alternating buffers, failed and refused transfers, and
// the simulated controller's frames drawn from its touch scene.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtndevicereadframe.h"
#include "vtnframe.h"
#include "vtnframecolors.h"
#include "vtnframeinfo.h"
#include "vtnmanualclock.h"
#include "vtnsimdevice.h"
#include "vtnsimframes.h"
#include "vtnsimhidbackend.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

// Serves one cell stream as reports 9, failing the read of `failAt`.
class StreamConnection : public VTNHidConnection
{
public:
    // The stream is served 4032 bytes per report; failAt is the read index that fails, -1 for
    // none.
    explicit StreamConnection(QByteArray stream, int failAt = -1)
        : m_stream(std::move(stream))
        , m_failAt(failAt)
    {
    }
    bool setFeature(const std::uint8_t*, std::size_t) override { return true; }
    // Only a 4033-byte report 9 is served: byte 0 is the report ID and 4032 payload bytes follow.
    // A failing or refused request returns false without advancing `reads`.
    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        if (data[0] != 9 || length != 4033 || reads == m_failAt)
            return false;
        // The part of the last report beyond the stream stays 0xEE, so a reader copying more than
        // the frame holds would show it in the comparison.
        std::memset(data + 1, 0xEE, length - 1); // what lies beyond the stream
        const QByteArray piece = m_stream.mid(reads * 4032, 4032);
        std::memcpy(data + 1, piece.constData(), std::size_t(piece.size()));
        // reads counts served reports and selects the next 4032-byte piece.
        ++reads;
        return true;
    }
    void close() override {}
    int reads = 0;

private:
    QByteArray m_stream;
    int m_failAt;
};

// Passes everything on to the controller's interface and notes the order of
// exchanges and report 9 reads.
class ExchangeLog final : public VTNHidConnection
{
public:
    // Takes ownership of the wrapped connection; the log is not owned and must outlive the
    // wrapper.
    ExchangeLog(std::unique_ptr<VTNHidConnection> inner, QStringList* log)
        : m_inner(std::move(inner))
        , m_log(log)
    {
    }
    bool setFeature(const std::uint8_t* data, std::size_t length) override
    {
        m_log->append(QStringLiteral("set"));
        return m_inner->setFeature(data, length);
    }
    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        // A get for report 9 is logged as a frame piece, any other get as a plain get.
        m_log->append(data[0] == 9 ? QStringLiteral("frame") : QStringLiteral("get"));
        return m_inner->getFeature(data, length);
    }
    void close() override { m_inner->close(); }
    void beginExchange() override { m_log->append(QStringLiteral("begin")); }
    void endExchange() override { m_log->append(QStringLiteral("end")); }

private:
    std::unique_ptr<VTNHidConnection> m_inner;
    QStringList* m_log;
};

QByteArray patternStream(int bytes)
{
    // Values repeat every 251 bytes. Since 4032 = 16 * 251 + 16, report k starts with 16k mod 251,
    // so successive reports begin differently.
    QByteArray stream(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        stream[i] = char(i % 251);
    return stream;
}

std::shared_ptr<const VTNSimTouchScene> fingerAt(double xPercent, double yPercent)
{
    // A scene with one object named finger at the given position; its frames raise the cells
    // around it.
    VTNSimSceneObject finger;
    finger.name = QStringLiteral("finger");
    finger.start.x = {xPercent, true};
    finger.start.y = {yPercent, true};
    return std::make_shared<const VTNSimTouchScene>(QVector<VTNSimSceneObject>{finger}, 0);
}

} // namespace

class TestFrameReader : public QObject
{
    Q_OBJECT

private:
    VTNManualClock clock;
    std::unique_ptr<VTNSimHidBackend> backend;
    std::shared_ptr<VTNSimController> controller;
    std::unique_ptr<VTNDeviceHID> device;

    void attach(int productId, const VTNSimFrameConfig& config = {},
                std::shared_ptr<const VTNSimTouchScene> scene = fingerAt(50, 50))
    {
        // The old device goes first because it was opened on the old backend.
        device.reset();
        backend = std::make_unique<VTNSimHidBackend>();
        controller = backend->addController(VTNSimControllerConfig::forProduct(productId));
        QVERIFY(controller);
        // The frame generator is installed on the controller before the device is opened on the
        // backend.
        VTNSimFrames::install(*controller, std::move(scene), &clock, config);
        device = openSimulatedHid(*backend, &clock);
        QVERIFY(device);
        device->d_func()->valid = true;
        // With the reader unthreaded, readFrame finishes its transfer before it returns.
        device->d_func()->reader.setThreaded(false);
        // Commands sent while opening are cleared, so count() sees only the test's own.
        controller->clearCommandLog();
    }

    int count(const QByteArray& command) const
    {
        // How many times the controller received the named command since attach.
        return int(controller->commandNames().count(command));
    }

private slots:
    void cleanup()
    {
        // The device is released first, then the controller and the backend, in reverse order of
        // their use.
        device.reset();
        controller.reset();
        backend.reset();
    }

    void frameInfo_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("syntax");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("raw");

        const int lenient = VTNFrameInfo::Lenient;
        const int strict = VTNFrameInfo::Strict;
        // The answer is "columns rows normal raw"; raw 0 means raw frames use the normal cell
        // width, so both are 2.
        QTest::newRow("two bytes, raw as normal") << "48 27 2 0" << strict << true << QSize(48, 27) << 2 << 2;
        QTest::newRow("product sensor") << "168 96 1 2" << lenient << true << QSize(168, 96) << 1 << 2;
        // An error answer is no failure: the product's size of 168 x 96 is used with one byte for
        // both formats.
        QTest::newRow("error falls back") << "Error! Unknow command!" << strict << true << QSize(168, 96) << 1 << 1;
        QTest::newRow("ERROR in capitals") << "ERROR" << lenient << true << QSize(168, 96) << 1 << 1;
        // Lenient syntax accepts tabs and repeated spaces; strict rejects the double space in the
        // next row.
        QTest::newRow("tabs, lenient") << "168\t96  1 2" << lenient << true << QSize(168, 96) << 1 << 2;
        QTest::newRow("double space, strict") << "168  96 1 2" << strict << false << QSize() << 0 << 0;
        QTest::newRow("three fields") << "168 96 1" << lenient << false << QSize() << 0 << 0;
        QTest::newRow("five fields") << "168 96 1 2 3" << strict << false << QSize() << 0 << 0;
        QTest::newRow("not a number") << "168 96 one 2" << lenient << false << QSize() << 0 << 0;
        // The size must be one a VTNFrame can hold; hugeFrameStaysEmpty refuses the same 20000 x
        // 20000 x 4.
        QTest::newRow("huge") << "20000 20000 4 0" << lenient << false << QSize() << 0 << 0;
        QTest::newRow("beyond int") << "99999999999 96 1 2" << lenient << false << QSize() << 0 << 0;
        QTest::newRow("negative columns") << "-168 96 1 2" << lenient << false << QSize() << 0 << 0;
        QTest::newRow("no rows") << "168 0 1 2" << lenient << false << QSize() << 0 << 0;
        // A column count far beyond the product's 168 is refused, while 169 still passes.
        QTest::newRow("twice the sensor") << "400 96 1 2" << lenient << false << QSize() << 0 << 0;
        QTest::newRow("one reference line more") << "169 96 1 2" << lenient << true << QSize(169, 96) << 1 << 2;
        // Bytes per cell must be at least 1, and 8 is already too many.
        QTest::newRow("no bytes per cell") << "168 96 0 2" << lenient << false << QSize() << 0 << 0;
        QTest::newRow("eight bytes per cell") << "168 96 1 8" << lenient << false << QSize() << 0 << 0;
        QTest::newRow("empty") << "" << lenient << false << QSize() << 0 << 0;
    }

    void frameInfo()
    {
        QFETCH(QString, answer);
        QFETCH(int, syntax);
        QFETCH(bool, valid);
        const VTNFrameInfo info =
            VTNFrameInfo::parse(answer, QSize(168, 96), static_cast<VTNFrameInfo::Syntax>(syntax));
        QCOMPARE(info.isValid(), valid);
        if (!valid) {
            // Every invalid answer carries an error text.
            QVERIFY(!info.error.isEmpty());
            return;
        }
        QTEST(info.size, "size");
        QTEST(info.normalBytesPerCell, "normal");
        QTEST(info.rawBytesPerCell, "raw");
    }

    void hugeFrameStaysEmpty_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("20000 x 20000 x 4") << QSize(20000, 20000) << 4;
        QTest::newRow("65536 x 65537") << QSize(65536, 65537) << 1;
        QTest::newRow("pixel size beyond four") << QSize(10, 10) << 1000;
    }

    void hugeFrameStaysEmpty()
    {
        QFETCH(QSize, size);
        QFETCH(int, pixelSize);
        VTNFrame frame(QSize(4, 4), 1);
        // Every row exceeds VTNFrame::fits, so the frame becomes invalid with an empty buffer
        // instead of keeping its 4 x 4 cells.
        frame.setFrameSize(size, pixelSize);
        QVERIFY(!frame.valid());
        QCOMPARE(frame.bufferSizeGray(), 0);
        QCOMPARE(frame.value(QPoint(3, 3)), uchar(0));
        frame.setValue(QPoint(3, 3), 7); // ignored, no crash
        VTNFrame direct(size, unsigned(pixelSize));
        QVERIFY(!direct.valid());
        QVERIFY(!VTNFrame::fits(size, pixelSize));
        // The largest product frame, 236 x 134 at four bytes per cell, still fits.
        QVERIFY(VTNFrame::fits(QSize(236, 134), 4));
    }

    void assembly_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("reports");
        // Reports are the cell bytes divided by 4032, rounded up. 2592 bytes take one, 5184 two,
        // 16128 exactly four, 31624 eight and 63248 sixteen.
        QTest::newRow("48 x 27 x 2 in one report") << QSize(48, 27) << 2 << 1;
        QTest::newRow("48 x 27 x 4 in two") << QSize(48, 27) << 4 << 2;
        QTest::newRow("168 x 96 x 1 in exactly four") << QSize(168, 96) << 1 << 4;
        QTest::newRow("236 x 134 x 1 in eight") << QSize(236, 134) << 1 << 8;
        QTest::newRow("236 x 134 x 2 in sixteen") << QSize(236, 134) << 2 << 16;
        QTest::newRow("4 x 4 x 1 in one") << QSize(4, 4) << 1 << 1;
    }

    void assembly()
    {
        QFETCH(QSize, size);
        QFETCH(int, bytes);
        QFETCH(int, reports);
        VTNFrame frame(size, unsigned(bytes));
        const int payload = int(frame.sizeAbsoluteGray());
        const QByteArray stream = patternStream(payload);
        StreamConnection connection(stream);
        frame.setReportID(9);
        int read = 0;
        // The frame must equal the stream exactly and keep report ID 9, so readReports fills only
        // the cell bytes and drops the 0xEE padding of the last report.
        QVERIFY(VTNDeviceReadFrame::readReports(connection, frame.bufferGray(), payload, &read));
        QCOMPARE(read, reports);
        QCOMPARE(VTNDeviceReadFrame::reportCount(payload), reports);
        QCOMPARE(frame.reportID(), uchar(9));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame.constDataGray()), payload), stream);
        // Whole values of wide cells: little-endian.
        if (bytes == 2)
            QCOMPARE(frame.cellValue(1), quint32(2 + 3 * 256));
    }

    void readFailingMidStream()
    {
        VTNFrame frame(QSize(168, 96), 1);
        // Read index 2, the third report, fails.
        StreamConnection connection(patternStream(int(frame.sizeAbsoluteGray())), 2);
        int read = -1;
        QVERIFY(!VTNDeviceReadFrame::readReports(connection, frame.bufferGray(), frame.sizeAbsoluteGray(), &read));
        QCOMPARE(read, 2);
        // Two reads are served before the failure, and no read follows it.
        QCOMPARE(connection.reads, 2); // nothing asked after the failure
    }

    void frameOfTheScene_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<int>("normalBytes");
        QTest::newRow("ORVA KESTO, one byte") << 2 << 1;
        QTest::newRow("PALVO 70, two bytes") << 10 << 2;
        QTest::newRow("Palvo 55, one byte") << 32 << 1;
    }

    void frameOfTheScene()
    {
        QFETCH(int, productId);
        QFETCH(int, normalBytes);
        VTNSimFrameConfig config;
        config.normalBytesPerCell = normalBytes;
        // The finger sits at a quarter of the width and three quarters of the height, where the
        // peak is expected within two cells.
        attach(productId, config, fingerAt(25, 75));
        VTNDeviceReadFrame reader(device.get());
        QVERIFY(reader.isUsable());
        QCOMPARE(reader.frameType(), VTNDeviceReadFrame::Normal); // as the controller has it
        QCOMPARE(reader.normalBytesPerCell(), normalBytes);
        QSignalSpy ready(&reader, &VTNDeviceReadFrame::frameReady);
        VTNFrame* frame = reader.readFrame();
        QVERIFY(frame);
        QCOMPARE(ready.count(), 1);
        // One frirf command is sent per frame.
        QCOMPARE(count("frirf"), 1);
        QCOMPARE(frame->size(), device->frameSize());
        // The finger's blob is where the scene puts it, the rest is quiet.
        quint32 peak = 0;
        QPoint at;
        for (int y = 0; y < frame->size().height(); ++y) {
            for (int x = 0; x < frame->size().width(); ++x) {
                const quint32 v = frame->cellValue(unsigned(y * frame->size().width() + x));
                if (v > peak) {
                    peak = v;
                    at = QPoint(x, y);
                }
            }
        }
        // Thresholds for two-byte cells are 16 times the one-byte ones.
        const int scale = normalBytes == 2 ? 16 : 1;
        QVERIFY2(peak > quint32(120 * scale), qPrintable(QString::number(peak)));
        QVERIFY(qAbs(at.x() - frame->size().width() / 4) <= 2);
        QVERIFY(qAbs(at.y() - frame->size().height() * 3 / 4) <= 2);
        QVERIFY(frame->cellValue(0) < quint32(10 * scale)); // far corner
    }

    void buffersAlternate()
    {
        attach(2);
        VTNDeviceReadFrame reader(device.get());
        // The reader alternates between two buffers, so the third frame lands in the first one
        // again.
        VTNFrame* first = reader.readFrame();
        VTNFrame* second = reader.readFrame();
        VTNFrame* third = reader.readFrame();
        QVERIFY(first && second);
        QVERIFY(first != second);
        QCOMPARE(third, first);
        QCOMPARE(reader.currentFrame(), third);
    }

    // Other programs talking to the controller keep out of a frame's
    // series of reports 9: it is read as one exchange.
    void frameIsOneExchange()
    {
        attach(2);
        QStringList log;
        auto* d = device->d_func();
        // The device's connection is wrapped so every request passes through the log.
        d->handle = std::make_unique<ExchangeLog>(std::move(d->handle), &log);
        VTNDeviceReadFrame reader(device.get());
        QVERIFY(reader.readFrame());
        const int first = log.indexOf(QStringLiteral("frame"));
        const int last = log.lastIndexOf(QStringLiteral("frame"));
        // first > 0 requires an entry before the first frame read. The frame reads must be
        // contiguous and as many as the frame has reports.
        QVERIFY2(first > 0 && last - first + 1 == VTNDeviceReadFrame::reportCount(qint64(reader.currentFrame()->sizeAbsoluteGray())),
                 qPrintable(log.join(' ')));
        QCOMPARE(log.at(first - 1), QStringLiteral("begin"));
        QCOMPARE(log.mid(first, last - first + 1).count(QStringLiteral("frame")), last - first + 1);
        QCOMPARE(log.value(last + 1), QStringLiteral("end"));
    }

    void failedReadDropsTheFrame()
    {
        VTNSimFrameConfig config;
        // failReport counts from 0, so report 2 is the third.
        config.failReport = 2;
        config.failEvery = 2; // every second frame breaks off at its third report
        attach(2, config);
        VTNDeviceReadFrame reader(device.get());
        QSignalSpy ready(&reader, &VTNDeviceReadFrame::frameReady);
        QSignalSpy dropped(&reader, &VTNDeviceReadFrame::frameDropped);
        VTNFrame* good = reader.readFrame();
        QVERIFY(good);
        const QByteArray kept(reinterpret_cast<const char*>(good->constDataGray()), int(good->sizeAbsoluteGray()));
        // The second frame fails, so readFrame returns null and frameDropped fires once.
        QVERIFY(!reader.readFrame());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(reader.droppedFrames(), 1);
        // The failed read used the other buffer, so the current frame is still the first and its
        // bytes are as kept.
        QCOMPARE(reader.currentFrame(), good);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(good->constDataGray()), int(good->sizeAbsoluteGray())),
                 kept);
        // The next frame is whole again, in the other buffer.
        VTNFrame* next = reader.readFrame();
        QVERIFY(next && next != good);
        QCOMPARE(ready.count(), 2);
    }

    void frameTypeSwitch()
    {
        attach(2);
        VTNDeviceReadFrame reader(device.get());
        QCOMPARE(reader.frameType(), VTNDeviceReadFrame::Normal);
        QVERIFY(reader.setFrameType(VTNDeviceReadFrame::Raw));
        // Asking again for the mode already set sends nothing.
        QVERIFY(reader.setFrameType(VTNDeviceReadFrame::Raw));
        QCOMPARE(count("fmode"), 2); // the constructor's question, then one switch
        QCOMPARE(controller->value("fmode"), QByteArray("raw"));
        VTNFrame* frame = reader.readFrame();
        QVERIFY(frame);
        // Raw frames of this simulated controller have two bytes per cell.
        QCOMPARE(frame->pixelSize(), 2u);
        // Raw counts sit on a baseline.
        QVERIFY(frame->cellValue(5 * 168 + 100) > 30);
    }

    void refusedFrameModeKeepsOneFormat_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("error") << QByteArray("Error: bad value");
        QTest::newRow("other word") << QByteArray("normal");
    }

    void refusedFrameModeKeepsOneFormat()
    {
        QFETCH(QByteArray, answer);
        attach(2);
        VTNDeviceReadFrame reader(device.get());
        // Overrides the next fmode answer once. The reply "normal" to a raw request counts as a
        // refusal, just like an error text.
        controller->setAnswerOverride("fmode", answer, 1);
        QVERIFY(!reader.setFrameType(VTNDeviceReadFrame::Raw));
        // The controller stays in normal mode and the reader keeps its one-byte format.
        QCOMPARE(controller->value("fmode"), QByteArray("normal"));
        QCOMPARE(reader.frameType(), VTNDeviceReadFrame::Normal);
        VTNFrame* frame = reader.readFrame();
        QVERIFY(frame);
        QCOMPARE(frame->pixelSize(), 1u);
    }

    void refusedFrameModeFollowsTheController()
    {
        // The controller is in raw already but refuses to say so on a switch.
        attach(2);
        controller->setValue("fmode", "raw");
        VTNDeviceReadFrame reader(device.get());
        QCOMPARE(reader.frameType(), VTNDeviceReadFrame::Raw);
        controller->setValue("fmode", "normal"); // changed behind the reader's back
        controller->setAnswerOverride("fmode", "Error: busy", 1);
        // The switch is refused, yet the reader ends up in the mode the controller actually holds,
        // normal, and reads one-byte frames.
        QVERIFY(!reader.setFrameType(VTNDeviceReadFrame::Normal));
        QCOMPARE(reader.frameType(), VTNDeviceReadFrame::Normal);
        QCOMPARE(reader.readFrame()->pixelSize(), 1u);
    }

    void lockOwnerAsksAsOwner()
    {
        VTNSimFrameConfig config;
        config.normalBytesPerCell = 2;
        attach(2, config);
        // The test object's address serves as the lock owner token.
        auto* owner = reinterpret_cast<VTNDeviceHIDRWProtocol*>(this);
        device->lock(owner);
        VTNDeviceReadFrame ownReader(device.get(), owner);
        // The owner's reader may ask finfo while the device is locked and learns of two-byte
        // cells.
        QCOMPARE(ownReader.normalBytesPerCell(), 2);
        QVERIFY(ownReader.readFrame());
        // Anybody else is refused and falls back to the product's size at
        // one byte: that reader would misread two-byte frames.
        VTNDeviceReadFrame otherReader(device.get());
        QCOMPARE(otherReader.normalBytesPerCell(), 1);
        device->unlock(owner);
    }

    void unusableReaders()
    {
        attach(2);
        // Answers the constructor's finfo once with a frame too large to allocate.
        controller->setAnswerOverride("finfo", "20000 20000 4 0", 1);
        VTNDeviceReadFrame huge(device.get());
        QVERIFY(!huge.isUsable());
        QVERIFY(!huge.readFrame());
        // An unusable reader sends no frame request.
        QCOMPARE(count("frirf"), 0);
        VTNDeviceReadFrame none(nullptr);
        QVERIFY(!none.isUsable());
        QVERIFY(!none.readFrame());
    }

    void threadedReaderHandsFramesOver()
    {
        attach(10);
        // Threaded reading is switched on after attach, so readFrame only starts a transfer and
        // returns null.
        device->d_func()->reader.setThreaded(true);
        VTNDeviceReadFrame reader(device.get());
        QSignalSpy ready(&reader, &VTNDeviceReadFrame::frameReady);
        QVERIFY(!reader.readFrame()); // on its way
        QVERIFY(reader.isReading());
        // A request while a transfer runs is skipped, not queued, so frirf is counted once.
        QVERIFY(!reader.readFrame()); // skipped while the first runs
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(count("frirf"), 1);
        // The signal carries the frame that has become the reader's current one.
        QCOMPARE(ready.at(0).at(0).value<VTNFrame*>(), reader.currentFrame());
        // A format switch drops a transfer in progress.
        reader.readFrame();
        reader.setFrameType(VTNDeviceReadFrame::Raw);
        // 50 ms of events pass without a frameReady for the dropped transfer.
        QTest::qWait(50);
        QCOMPARE(ready.count(), 1);
        QVERIFY(!reader.isReading());
    }

    void colorSchemes_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("value");
        QTest::addColumn<QColor>("color");
        // White inverts the value (200 shows 55), and black shows it as is.
        QTest::newRow("white, 0") << 0 << 0 << QColor(255, 255, 255);
        QTest::newRow("white, 200") << 0 << 200 << QColor(55, 55, 55);
        QTest::newRow("black, 7") << 1 << 7 << QColor(7, 7, 7);
        // Heat has hue 100 at 0, 60 at 40 and 0 from 100 up, with saturation 170 and value 150
        // throughout.
        QTest::newRow("heat, 40") << 2 << 40 << QColor::fromHsv(60, 170, 150);
        QTest::newRow("heat, 100") << 2 << 100 << QColor::fromHsv(0, 170, 150);
        QTest::newRow("heat, 200") << 2 << 200 << QColor::fromHsv(0, 170, 150);
        QTest::newRow("heat, 0") << 2 << 0 << QColor::fromHsv(100, 170, 150);
        QTest::newRow("unknown scheme is heat") << 7 << 40 << QColor::fromHsv(60, 170, 150);
    }

    void colorSchemes()
    {
        QFETCH(int, scheme);
        QFETCH(int, value);
        QFETCH(QColor, color);
        // The lookup table and coloring a one-pixel grayscale image must give the same color.
        QCOMPARE(VTNFrameColors::table(scheme).at(value), color.rgb());
        QImage cell(1, 1, QImage::Format_Grayscale8);
        cell.fill(value);
        QCOMPARE(VTNFrameColors::colored(cell, scheme).pixel(0, 0), color.rgb());
        if (scheme == VTNFrameColors::Heat)
            QCOMPARE(VTNFrameColors::heatColor(value).hsvHue(), color.hsvHue());
    }

    void twoByteCellsKeepTheirValues_data()
    {
        QTest::addColumn<QVector<int>>("values");
        QTest::addColumn<QVector<int>>("shown");
        QTest::addColumn<int>("shift");
        QTest::newRow("all below 256: as one byte") << QVector<int>{0, 40, 255} << QVector<int>{0, 40, 255} << 0;
        QTest::newRow("twelve bits") << QVector<int>{16, 640, 4095} << QVector<int>{1, 40, 255} << 4;
        QTest::newRow("full sixteen") << QVector<int>{256, 65535, 0} << QVector<int>{1, 255, 0} << 8;
    }

    void twoByteCellsKeepTheirValues()
    {
        QFETCH(QVector<int>, values);
        QFETCH(QVector<int>, shown);
        // Column 0 stays at 0; values go into columns 1 onward as two little-endian bytes.
        VTNFrame frame(QSize(values.size() + 1, 1), 2);
        for (int x = 0; x < values.size(); ++x) {
            frame.dataGray()[2 * (x + 1)] = uchar(values[x] & 0xFF);
            frame.dataGray()[2 * (x + 1) + 1] = uchar(values[x] >> 8);
        }
        const QImage image = VTNFrameColors::frameImage(frame);
        // frameImage keeps the full 16-bit values.
        QCOMPARE(image.format(), QImage::Format_Grayscale16);
        for (int x = 0; x < values.size(); ++x)
            QCOMPARE(int(reinterpret_cast<const quint16*>(image.constScanLine(0))[x + 1]), values[x]);
        int shift = 0;
        // The shift makes the largest shown value fit eight bits: 4095 >> 4 = 255 and 65535 >> 8 =
        // 255, while values below 256 need none. 640 >> 4 gives 40.
        const QImage eight = VTNFrameColors::eightBit(image, 1, &shift); // column 0 hidden
        QTEST(shift, "shift");
        QCOMPARE(eight.width(), values.size());
        for (int x = 0; x < values.size(); ++x)
            QCOMPARE(int(eight.constScanLine(0)[x]), shown[x]);
        // The shift only grows: a quieter frame keeps the scale.
        frame.dataGray()[3] = 0;
        // Bytes 3 and 5 are the high bytes of the first two shown cells. Zeroing them lowers the
        // maximum, and the shift passed in must stay as it was.
        frame.dataGray()[5] = 0;
        int kept = shift;
        VTNFrameColors::eightBit(VTNFrameColors::frameImage(frame), 1, &kept);
        QCOMPARE(kept, shift);
    }

    void framesAndTouchesShareTheReaderThread()
    {
        attach(2);
        device->d_func()->reader.setThreaded(true);
        VTNDeviceReadFrame reader(device.get());
        QSignalSpy ready(&reader, &VTNDeviceReadFrame::frameReady);
        // Starts a frame transfer on the reader thread shared with touch polling.
        reader.readFrame();
        // Stopping the touch poll drops touch reads only.
        device->d_func()->reader.cancel();
        QVERIFY(ready.wait(5000));
        // A reader that goes while its transfer runs hears nothing more.
        auto* gone = new VTNDeviceReadFrame(device.get());
        QSignalSpy goneReady(gone, &VTNDeviceReadFrame::frameReady);
        gone->readFrame();
        delete gone;
        reader.readFrame();
        QVERIFY(ready.wait(5000));
        // Only this reader's two frames are counted; the deleted reader's transfer did not keep
        // the second one from finishing.
        QCOMPARE(ready.count(), 2);
    }

    void simulatedFaults()
    {
        VTNSimFrameConfig config;
        config.deadColumn = 7;
        config.noisyRegion = QRect(20, 10, 10, 10);
        // A 40 x 30 cell frame spans a 4000 x 3000 coordinate area, so the finger at (2000, 1500)
        // lands on cell (20, 15).
        const VTNSimFramePainter painter(QSize(40, 30), QSize(4000, 3000), true, config);
        const QByteArray raw = painter.paint({}, false, 2, 1);
        const auto cell = [&raw](int x, int y) {
            const int i = 2 * (y * 40 + x);
            // Two-byte cells are little-endian, low byte first.
            return uchar(raw[i]) | uchar(raw[i + 1]) << 8;
        };
        QCOMPARE(cell(7, 3), 0);            // the dead column
        QCOMPARE(cell(0, 3), cell(0, 20)); // the reference column is constant
        // Ten times the noise in the region: compare frame to frame.
        const QByteArray next = painter.paint({}, false, 2, 2);
        const auto change = [&](int x0, int y0) {
            int sum = 0;
            for (int y = y0; y < y0 + 10; ++y) {
                for (int x = x0; x < x0 + 10; ++x) {
                    const int i = 2 * (y * 40 + x);
                    sum += qAbs((uchar(next[i]) | uchar(next[i + 1]) << 8) - (uchar(raw[i]) | uchar(raw[i + 1]) << 8));
                }
            }
            return sum;
        };
        // The noisy block (20..29, 10..19) is compared with a block of the same size at (8..17,
        // 10..19), which leaves out dead column 7.
        QVERIFY(change(20, 10) > 4 * change(8, 10));
        // A finger raises the normal frame under it.
        VTNSimContact finger;
        finger.position = QPoint(2000, 1500);
        finger.pressure = VTNSimSceneObject::kFingerPressure;
        const QByteArray normal = painter.paint({finger}, true, 1, 1);
        QVERIFY(uchar(normal[15 * 40 + 20]) > 150);
        // Cell (35, 2), far from the finger, stays close to zero.
        QVERIFY(uchar(normal[2 * 40 + 35]) < 10);
    }
};

QTEST_GUILESS_MAIN(TestFrameReader)
#include "tst_framereader.moc"
