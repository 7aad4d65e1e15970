// Touch report capture: report 13 decoding, the shared poll of the two
// captures, failed reads, stopping from a receiver, and the reader thread.

#include "vtnclock.h"
#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnmanualclock.h"
#include "vtntouchentity.h"
#include "vtntouchreport.h"
#include "vtntouchscene.h"
#include "vtntouchtracker.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

using namespace VTNTouchScene;

namespace {

// Builds a raw report of kSize zeroed bytes. Byte 0 is kReportId, and from byte 1 each pair fills
// one 8-byte record: id, status, x = 0x1234 little-endian, y = index k in byte 4 with byte 5 left
// 0, and pressure 0x01FF. Records past the list stay all zero; the third record, for example,
// starts at byte 1 + 8 × 2 = 17. The caller must keep 1 + 8 × size within kSize.
QByteArray rawReport(const QList<QPair<int, int>>& idAndStatus)
{
    QByteArray report(int(VTNTouchReport::kSize), '\0');
    report[0] = char(VTNTouchReport::kReportId);
    for (int k = 0; k < idAndStatus.size(); ++k) {
        char* record = report.data() + 1 + 8 * k;
        record[0] = char(idAndStatus[k].first);
        record[1] = char(idAndStatus[k].second);
        record[2] = char(0x34); // x = 0x1234
        record[3] = char(0x12);
        record[4] = char(k); // y = k
        record[6] = char(0xFF); // pressure 0x01FF
        record[7] = char(0x01);
    }
    return report;
}

// Counts warnings of the "vtn.device" category while failedReads has countWarnings installed; that
// test resets it before use.
int warnings = 0;
QtMessageHandler previousHandler = nullptr;
// Counts only warnings of that category, then hands every message on to the handler it replaced,
// so the output still appears.
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && QByteArray(context.category) == "vtn.device")
        ++warnings;
    previousHandler(type, context, message);
}

} // namespace

// Each test gets a new link and device from init. Nothing runs on its own: timers fire only when
// the shared manual clock is advanced, so each advance is an exact number of polls.
class TestTouchCapture : public QObject
{
    Q_OBJECT

private:
    VTNManualClock clock;
    std::shared_ptr<VTNTouchLink> link;
    std::unique_ptr<VTNDeviceHID> device;

    // Reaches the device's private state; valid only between init and cleanup, while device is
    // set.
    VTNDeviceHIDPrivate* d() { return device->d_func(); }

private slots:
    // A new link per test keeps queued reports, the read counter and the hooks from leaking into
    // the next test.
    void init()
    {
        link = std::make_shared<VTNTouchLink>();
        device = makeTouchDevice(link, &clock);
    }
    // Destroys the device before the next init replaces the link it reads from.
    void cleanup() { device.reset(); }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("count");

        QList<QPair<int, int>> twenty;
        for (int k = 0; k < 20; ++k)
            twenty << qMakePair(k, 1);
        // Status 0 in the first record means no contact at all, even with a valid record after it.
        QTest::newRow("first record absent") << rawReport({{0, 0}, {1, 1}}) << 0;
        QTest::newRow("all twenty") << rawReport(twenty) << 20;
        // Decoding stops at the first record whose status is 2, so records 0 and 1 count and
        // record 3 is never reached.
        QTest::newRow("stops at status 2") << rawReport({{0, 1}, {1, 1}, {2, 2}, {3, 1}}) << 2;
        QTest::newRow("id 255 is a record") << rawReport({{255, 1}, {4, 1}}) << 2;
        // 1 + 8 × 2 + 5 = 22 bytes: two whole records and five bytes of the third, which is not
        // decoded.
        QTest::newRow("short report") << rawReport({{0, 1}, {1, 1}, {2, 1}}).left(1 + 8 * 2 + 5) << 2;
    }

    void decoding()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, count);
        // The list starts with one stale entry, so the count of 0 in the first row shows that
        // decode replaces the contents rather than appending.
        VTNTouchContacts contacts;
        contacts.append(VTNRawContact());
        VTNTouchReport::decode(reinterpret_cast<const std::uint8_t*>(report.constData()), std::size_t(report.size()),
                               contacts);
        QCOMPARE(contacts.size(), count);
        for (int k = 0; k < count; ++k) {
            QCOMPARE(contacts.at(k).x, quint16(0x1234));
            // y equals the record index, so this also checks that the records keep their order.
            QCOMPARE(contacts.at(k).y, quint16(k));
            QCOMPARE(contacts.at(k).pressure, quint16(0x01FF));
        }
    }

    void encodeDecodeRoundTrip()
    {
        // The extremes 65535 and id 0 check that every 16-bit field survives encoding whole.
        VTNTouchContacts in = contacts(QList<Finger>{{9, {65535, 1}, 7}, {0, {3, 40000}, 65535}});
        const QByteArray report = touchReport(in);
        VTNTouchContacts out;
        VTNTouchReport::decode(reinterpret_cast<const std::uint8_t*>(report.constData()), std::size_t(report.size()), out);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out.at(0).id, quint8(9));
        QCOMPARE(out.at(0).x, quint16(65535));
        QCOMPARE(out.at(1).y, quint16(40000));
        QCOMPARE(out.at(1).pressure, quint16(65535));
        QCOMPARE(out.at(0).toTouch().position(), QPoint(65535, 1));
    }

    // Both captures share one poll; its interval is that of the capture
    // that started it.
    void sharedPoll_data()
    {
        QTest::addColumn<bool>("touchesFirst");
        QTest::addColumn<int>("interval");
        // Touch capture polls every 30 ms and report capture every 15 ms; whichever starts first
        // fixes the interval for both.
        QTest::newRow("touches first") << true << 30;
        QTest::newRow("report first") << false << 15;
    }

    void sharedPoll()
    {
        QFETCH(bool, touchesFirst);
        QFETCH(int, interval);
        if (touchesFirst) {
            device->startCaptureTouches();
            device->startCaptureTouchsReport();
        } else {
            device->startCaptureTouchsReport();
            device->startCaptureTouches();
        }
        QVERIFY(d()->pollTimer);
        QCOMPARE(d()->pollTimer->interval(), interval);

        // Stopping one capture keeps the shared timer at its interval, and one interval later
        // exactly one report is emitted for the capture still running.
        device->stopCaptureTouches();
        QVERIFY(d()->pollTimer);
        QCOMPARE(d()->pollTimer->interval(), interval);
        QSignalSpy reports(device.get(), &VTNDeviceHID::touchesReportReceived);
        clock.advance(interval);
        QCOMPARE(reports.count(), 1);

        device->stopCaptureTouchsReport();
        // The timer is deleted only when the last capture stops.
        QVERIFY(!d()->pollTimer);
        QVERIFY(!device->isCapturingTouches());
    }

    void reportCaptureStartsOnce()
    {
        // A second start does not need a second stop: one stop removes the timer.
        device->startCaptureTouchsReport();
        device->startCaptureTouchsReport();
        device->stopCaptureTouchsReport();
        QVERIFY(!d()->pollTimer);
        QVERIFY(!device->isCapturingTouches());
    }

    // Report capture alone polls too (its timer is connected to the poll).
    void reportCaptureAlonePolls()
    {
        link->queue(contacts(QList<Finger>{{1, {100, 100}}}));
        QSignalSpy touches(device.get(), &VTNDeviceHID::touchesReceived);
        QSignalSpy reports(device.get(), &VTNDeviceHID::touchesReportReceived);
        device->startCaptureTouchsReport();
        // 45 ms at the 15 ms interval of report capture is three polls, so three reports, and no
        // touches signal because touch capture never started.
        clock.advance(45);
        QCOMPARE(reports.count(), 3);
        QCOMPARE(touches.count(), 0);
        QCOMPARE(reports.last().first().value<QList<VTNTouchEntity*>>().size(), 1);
    }

    // Every report is emitted, an empty one too, with the tracker's list.
    void emitsEveryReport()
    {
        link->queue(contacts(QList<Finger>{{1, {100, 100}}, {2, {300, 300}}}));
        // A raw report whose first record has status 0 is read as a report with no contacts.
        link->queueRaw(rawReport({{0, 0}}));
        QSignalSpy touches(device.get(), &VTNDeviceHID::touchesReceived);
        device->startCaptureTouches();
        clock.advance(30);
        QCOMPARE(touches.count(), 1);
        QCOMPARE(touches.last().first().value<QList<VTNTouchEntity*>>().size(), 2);
        clock.advance(30);
        QCOMPARE(touches.count(), 2);
        // Nothing reported: the pointers age but stay two more reports.
        QCOMPARE(touches.last().first().value<QList<VTNTouchEntity*>>().size(), 2);
        // Two more polls without contacts age both pointers out. The four polls at 30, 60, 90 and
        // 120 ms make the four reads.
        clock.advance(60);
        QCOMPARE(touches.last().first().value<QList<VTNTouchEntity*>>().size(), 0);
        QCOMPARE(link->reads, 4);
    }

    void invalidDeviceDoesNotPoll()
    {
        // An invalid device is not read at all, however long the clock runs.
        d()->valid = false;
        device->startCaptureTouches();
        clock.advance(300);
        QCOMPARE(link->reads, 0);
    }

    // A receiver may stop the capture (and start it again) from inside the
    // signal; the running timer is not deleted under its own feet.
    void stopFromReceiver_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("stop") << false;
        QTest::newRow("stop and start again") << true;
    }

    void stopFromReceiver()
    {
        QFETCH(bool, restart);
        int received = 0;
        // The receiver stops the capture from inside the signal. In the restart row it also
        // starts, stops and starts again, which leaves the capture on.
        connect(device.get(), &VTNDeviceHID::touchesReceived, this, [&] {
            ++received;
            device->stopCaptureTouches();
            if (restart) {
                device->startCaptureTouches();
                device->stopCaptureTouches();
                device->startCaptureTouches();
            }
        });
        device->startCaptureTouches();
        clock.advance(30);
        QCOMPARE(received, 1);
        clock.advance(300);
        // With the restart, 300 ms more at 30 ms gives ten more signals, so 1 + 10 = 11; without
        // it the single signal stays.
        QCOMPARE(received, restart ? 11 : 1);
        QCOMPARE(device->isCapturingTouches(), restart);
    }

    // A failed read is no report: the entities stay without ageing and
    // nothing is emitted; after five failures the poll slows down (logged
    // once) and comes back when the controller answers again.
    void failedReads()
    {
        // Installed before the counter is reset, so only this test's warnings count.
        previousHandler = qInstallMessageHandler(countWarnings);
        warnings = 0;
        link->queue(contacts(QList<Finger>{{1, {100, 100}}}));
        QSignalSpy touches(device.get(), &VTNDeviceHID::touchesReceived);
        device->startCaptureTouches();
        clock.advance(30);
        QCOMPARE(touches.count(), 1);
        const quint32 id = d()->tracker->entities().first()->identifier();

        link->failGet = true;
        // Five failed polls at 30 ms switch the timer to 500 ms.
        clock.advance(30 * 5);
        QCOMPARE(d()->pollTimer->interval(), 500);
        // Ten more failed polls at 500 ms: no signal, one warning in all, and the entity still
        // present, not aged.
        clock.advance(500 * 10);
        QCOMPARE(touches.count(), 1);
        QCOMPARE(warnings, 1);
        QCOMPARE(d()->tracker->entities().size(), 1);

        link->failGet = false;
        // The first good read emits again, brings back 30 ms and keeps the entity's identifier.
        clock.advance(500);
        QCOMPARE(touches.count(), 2);
        QCOMPARE(d()->pollTimer->interval(), 30);
        QCOMPARE(d()->tracker->entities().first()->identifier(), id);
        clock.advance(30);
        QCOMPARE(touches.count(), 3);
        qInstallMessageHandler(previousHandler);
    }

    void recognitionSwitchesReachTheTracker()
    {
        // A new device: recognition off, process version 2 ready.
        QVERIFY(!device->objectRecognitionEnabled());
        QCOMPARE(device->objectRecognitionSpec(), 2);
        // The setters on the device must reach the tracker; the recognised triangle must then come
        // out as a single entity with the identifier below.
        device->setObjectRecognitionEnabled(true);
        device->setObjectRecognitionSpec(1);
        QVERIFY(d()->tracker->objectRecognitionEnabled());
        QCOMPARE(d()->tracker->processVersion(), 1);
        link->queue(contacts(triangle(QPointF(2000, 1500), 30, 800), 1));
        QSignalSpy touches(device.get(), &VTNDeviceHID::touchesReceived);
        device->startCaptureTouches();
        clock.advance(30);
        const auto entities = touches.last().first().value<QList<VTNTouchEntity*>>();
        QCOMPARE(entities.size(), 1);
        QCOMPARE(entities.first()->identifier(), quint32(201001));
    }

    // Threaded: the report is read on the reader thread, under the device
    // mutex, and emitted on the device's thread.
    void readerThread()
    {
        // Replaces the device from init with one built with the extra arguments this test uses for
        // reading on a reader thread.
        device = makeTouchDevice(link, &clock, 2, true);
        link->queue(contacts(QList<Finger>{{1, {100, 100}}}));
        QThread* readThread = nullptr;
        bool mutexHeld = false;
        // Runs inside the read. On the reader thread tryLock fails while another thread holds the
        // device mutex; if it does lock, it is unlocked again so nothing stays held.
        link->duringRead = [&] {
            readThread = QThread::currentThread();
            mutexHeld = !d()->mutex.tryLock();
            if (!mutexHeld)
                d()->mutex.unlock();
        };
        QThread* emitThread = nullptr;
        // A direct connection runs the lambda on the emitting thread, so emitThread records where
        // the signal is emitted.
        connect(device.get(), &VTNDeviceHID::touchesReceived, this,
                [&] { emitThread = QThread::currentThread(); }, Qt::DirectConnection);
        QSignalSpy touches(device.get(), &VTNDeviceHID::touchesReceived);
        device->startCaptureTouches();
        clock.advance(30);
        // Waiting spins the event loop, so the result handed back from the reader thread can be
        // emitted on this thread.
        QVERIFY(touches.wait(5000));
        QVERIFY(readThread && readThread != QThread::currentThread());
        QCOMPARE(emitThread, QThread::currentThread());
        QVERIFY(mutexHeld);
        QCOMPARE(touches.last().first().value<QList<VTNTouchEntity*>>().size(), 1);
    }

    // A tick while the last read is still running is skipped; a read that
    // finishes after the capture stopped is dropped.
    void slowReadIsNotQueuedTwice()
    {
        device = makeTouchDevice(link, &clock, 2, true);
        QSemaphore started;
        QSemaphore proceed;
        // holdReads makes each read release started when it begins and then wait on proceed.
        link->holdReads(started, proceed);
        QSignalSpy touches(device.get(), &VTNDeviceHID::touchesReceived);
        device->startCaptureTouches();
        clock.advance(30);
        QVERIFY(started.tryAcquire(1, 5000));
        // Three ticks fall while the read is blocked; the read count of 1 below shows that none of
        // them started another read.
        clock.advance(90);
        device->stopCaptureTouches();
        proceed.release();
        // Gives the released read time to deliver its result; the capture has stopped, so nothing
        // is emitted.
        QTest::qWait(20);
        QCOMPARE(touches.count(), 0);
        QCOMPARE(link->reads, 1);
    }

    // A program whose controllers are not safe to call from another thread
    // keeps every read on its own thread.
    void readerDefault()
    {
        QVERIFY(VTNDeviceReader::isThreadedByDefault());
        // The default is read when a reader is constructed. It is switched off only around this
        // construction and put back at once for the other tests.
        VTNDeviceReader::setThreadedByDefault(false);
        VTNDeviceReader unthreaded;
        VTNDeviceReader::setThreadedByDefault(true);
        QVERIFY(!unthreaded.isThreaded());
        QThread* ranOn = nullptr;
        bool done = false;
        // Unthreaded, run executes the work and then the completion on the caller's thread before
        // returning, so done is already set.
        unthreaded.run([&] { ranOn = QThread::currentThread(); }, [&] { done = true; });
        QVERIFY(done);
        QCOMPARE(ranOn, QThread::currentThread());
    }

    // Removing the device while a read runs waits for that read and drops
    // its result: nothing calls into the deleted device.
    void deviceGoneDuringRead()
    {
        device = makeTouchDevice(link, &clock, 2, true);
        QSemaphore started;
        QSemaphore proceed;
        link->holdReads(started, proceed);
        device->startCaptureTouches();
        clock.advance(30);
        QVERIFY(started.tryAcquire(1, 5000));
        // The read is released just before the device is destroyed, so the destructor meets a read
        // that may still be running.
        proceed.release();
        device.reset();
        // Delivers any completion the read queued; it must not reach the destroyed device.
        QCoreApplication::processEvents();
        QCOMPARE(link->reads, 1);
    }
};

QTEST_GUILESS_MAIN(TestTouchCapture)
#include "tst_touchcapture.moc"
