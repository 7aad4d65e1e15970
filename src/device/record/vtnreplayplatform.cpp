/*
 * Serves a recorded traffic log back as a device platform. Hid, Usb and Monitor share one State,
 * which sorts the log at construction into list, open and monitor-start queues and per-connection
 * streams. Each call locks the state, takes the next fitting unconsumed event, compares what the
 * program asked with what was recorded and returns the recorded answer. The first mismatch or
 * overrun sets an error, calls the handler and announces every opened path as removed. Hot-plug
 * notices go out in recorded order once the monitor has started and the events before them, polls
 * aside, have been consumed.
 */
#include "vtnreplayplatform.h"

#include "hid/vtnhidtransport.h"
#include "hotplug/vtnhotplugmonitor.h"
#include "usb/vtnusbtransport.h"
#include "vtnlogging.h"
#include "vtntextreport.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QVector>

#include <cstring>

namespace {

// A report as a person reads it: the text channel's name and value, or the
// report ID and size of anything else.
QString describeReport(const QByteArray& bytes)
{
    // A report with ID 21 and at least 9 bytes is shown as an 8-byte name plus the rest as value,
    // each cut at its first zero byte; e.g. name "abc" and value "1" read as report 21 "abc 1".
    if (bytes.size() >= 9 && quint8(bytes.at(0)) == 21) {
        const QByteArray name = bytes.mid(1, 8);
        const QByteArray value = bytes.mid(9);
        const auto text = [](const QByteArray& b) {
            const int end = b.indexOf('\0');
            return QString::fromLatin1(end < 0 ? b : b.left(end));
        };
        const QString command = text(value).isEmpty() ? text(name) : text(name) + QLatin1Char(' ') + text(value);
        return QStringLiteral("report 21 \"%1\"").arg(command);
    }
    if (bytes.isEmpty())
        return QStringLiteral("nothing");
    // Any other report shows its ID, its size and up to 12 bytes in hex, with " ..." when it is
    // longer.
    return QStringLiteral("report %1 of %2 bytes (%3%4)")
        .arg(quint8(bytes.at(0)))
        .arg(bytes.size())
        .arg(QString::fromLatin1(bytes.left(12).toHex(' ')))
        .arg(bytes.size() > 12 ? QStringLiteral(" ...") : QString());
}

QString describeEvent(const VTNTrafficEvent& event)
{
    if (event.kind == "hid.set")
        return QStringLiteral("a set-feature of %1").arg(describeReport(event.bytes(2)));
    if (event.kind == "hid.get")
        return QStringLiteral("a get-feature of report %1 (%2 bytes)").arg(event.integer(1)).arg(event.integer(2));
    if (event.kind == "hid.close" || event.kind == "usb.close")
        return QStringLiteral("closing the interface");
    return event.summary();
}

bool isHotplugNotice(const QByteArray& kind)
{
    return kind == "hotplug.arrived" || kind == "hotplug.removed";
}

} // namespace

// Everything the replaying back-ends share; every call takes its lock.
class VTNReplayPlatform::State
{
public:
    State(const QList<VTNTrafficEvent>& recorded, const QString& recordingName)
        : events(recorded)
        , name(recordingName)
        , consumed(recorded.size(), false)
    {
        // Each index goes into the queue of whatever will ask for it: lists, opens keyed by kind
        // and lower-cased path, monitor starts, or a connection's stream; enumeration members and
        // hot-plug notices join no queue and are reached through their list or releaseNotices().
        for (int i = 0; i < events.size(); ++i) {
            const VTNTrafficEvent& e = events.at(i);
            if (e.kind == "hid.list")
                hidLists << i;
            else if (e.kind == "usb.list")
                usbLists << i;
            else if (e.kind == "hid.open" || e.kind == "usb.open")
                opens[e.kind + ' ' + e.text(0).toLower().toUtf8()] << i;
            else if (e.kind == "hotplug.start")
                monitorStarts << i;
            else if (e.kind == "hid.set" || e.kind == "hid.get")
                streams[hidStream(e.integer(0), reportIdOf(e))] << i;
            else if (e.kind == "hid.close" || e.kind == "usb.close")
                streams[closeStream(e.integer(0))] << i;
            else if (e.kind.startsWith("usb.") && e.kind != "usb.device" && e.kind != "usb.iface")
                streams[usbStream(e.integer(0))] << i;
        }
    }

    // Each interface answers in streams of their own: every report ID (the
    // text channel's requests and answers, touch reports, frame reports),
    // the USB requests, and its close. Timers poll touches and frames at
    // their own pace, so only the order within a stream is the recording's.
    static qlonglong hidStream(qlonglong connection, int reportId) { return connection * 512 + reportId; }
    // E.g. for connection 3, report 21 is stream 1557, its USB requests 1792 and its close 1793;
    // report IDs stay below 256, so the keys of one connection never meet.
    static qlonglong usbStream(qlonglong connection) { return connection * 512 + 256; }
    static qlonglong closeStream(qlonglong connection) { return connection * 512 + 257; }
    static int reportIdOf(const VTNTrafficEvent& e)
    {
        if (e.kind == "hid.get")
            return int(e.integer(1) & 0xFF);
        const QByteArray sent = e.bytes(2);
        return sent.isEmpty() ? 0 : quint8(sent.at(0));
    }
    // A get-feature of anything but the text channel: reports read when a
    // timer says so.
    static bool isPoll(const VTNTrafficEvent& e)
    {
        // Text-channel reads are answers to requests, not polls, and keep their turn.
        return e.kind == "hid.get" && e.integer(1) != VTNTextReport::kReportId;
    }

    // Marks events as asked for and lets any hot-plug notice that now
    // comes next go out.
    void consume(int index, int count = 1)
    {
        // Indexes past the end of the log are ignored.
        for (int i = index; i < index + count && i < consumed.size(); ++i)
            consumed[i] = true;
        releaseNotices();
    }

    void releaseNotices()
    {
        // firstUnconsumed only moves forward and stops at the first event still owed that is not a
        // poll; e.g. with set, poll, hotplug.removed, consuming the set alone lets the notice go
        // out.
        for (;;) {
            // Polls of touches and frames hold no notice back: their timers
            // need not have ticked as often as they did then.
            while (firstUnconsumed < consumed.size()
                   && (consumed.at(firstUnconsumed) || isPoll(events.at(firstUnconsumed))))
                ++firstUnconsumed;
            // A notice waits until the monitor has started, and any other unconsumed event before
            // it holds it back.
            if (firstUnconsumed >= events.size() || !monitorStarted
                || !isHotplugNotice(events.at(firstUnconsumed).kind))
                return;
            const VTNTrafficEvent& notice = events.at(firstUnconsumed);
            // Consumed before delivery, so the loop moves on and a run of consecutive notices goes
            // out together.
            consumed[firstUnconsumed] = true;
            deliver(notice.kind == "hotplug.arrived", notice.text(0));
        }
    }

    // The stream's next recorded event, or -1 after telling why not.
    int next(qlonglong connection, qlonglong stream, const QString& asked)
    {
        // A stream never seen gives an empty queue, which counts as an overrun.
        const QList<int>& queue = streams.value(stream);
        int& at = streamNext[stream];
        while (at < queue.size() && consumed.at(queue.at(at)))
            ++at; // taken out of turn (text exchanges)
        if (at >= queue.size()) {
            diverge(QStringLiteral("the program asked for %1 on %2, more than the recording holds for it")
                        .arg(asked, pathOf(connection)));
            return -1;
        }
        // The index is only peeked here; it is consumed once the caller has checked that the event
        // matches.
        return queue.at(at);
    }

    // The stream argument is unused: next() finds its place again by skipping consumed entries.
    void advance(qlonglong /*stream*/, int index) { consume(index); }

    bool isExhausted(qlonglong stream) const
    {
        // True when nothing unconsumed is left from the stream's position on; this lets a surplus
        // poll fail quietly instead of diverging.
        const QList<int> queue = streams.value(stream);
        for (int at = streamNext.value(stream); at < queue.size(); ++at) {
            if (!consumed.at(queue.at(at)))
                return false;
        }
        return true;
    }

    // A text request may come a little out of its recorded turn: the
    // window's controllers load in an order that varies from run to run.
    // The first unused recorded request with the same bytes among the next
    // kTextLookAhead of the stream; -1 when there is none. `answer` is the
    // get-feature recorded right after it, or -1.
    int findTextRequest(qlonglong stream, const QByteArray& sent, int* answer)
    {
        const QList<int>& queue = streams.value(stream);
        int at = streamNext.value(stream);
        // Only unconsumed entries count toward kTextLookAhead, so requests already taken out of
        // turn do not shrink the window.
        for (int seen = 0; at < queue.size() && seen < kTextLookAhead; ++at) {
            const int index = queue.at(at);
            if (consumed.at(index))
                continue;
            ++seen;
            const VTNTrafficEvent& e = events.at(index);
            if (e.kind != "hid.set" || e.bytes(2) != sent)
                continue;
            *answer = -1;
            // The answer must be the very next entry of the stream and still unconsumed; otherwise
            // the request is matched with no recorded answer.
            if (at + 1 < queue.size() && events.at(queue.at(at + 1)).kind == "hid.get"
                && !consumed.at(queue.at(at + 1)))
                *answer = queue.at(at + 1);
            return index;
        }
        return -1;
    }

    static constexpr int kTextLookAhead = 64;
    // Set on every text set-feature, to -1 when it had no answer, and taken by the next text
    // get-feature on that stream.
    QHash<qlonglong, int> pendingAnswers; // text stream -> the recorded answer to its last request

    // The recorded answer to the next open of `path` ("hid.open", "usb.open"),
    // consumed; null when the session opens it once more than the recording.
    // `connection` is the opened interface's number, 0 for a failed open.
    const VTNTrafficEvent* takeOpen(const char* kind, const QString& path, qlonglong* connection)
    {
        // Paths are compared without regard to case through the lower-cased key, the same form the
        // constructor used when building opens.
        const QByteArray key = QByteArray(kind) + ' ' + path.toLower().toUtf8();
        const QList<int> queue = opens.value(key);
        int& at = openNext[key];
        if (at >= queue.size()) {
            diverge(QStringLiteral("the program opened %1 more often than the recording did").arg(path));
            return nullptr;
        }
        // Opens of one path are answered in recorded order, and the open event is consumed at
        // once, whether it succeeded or failed.
        const int index = queue.at(at++);
        const VTNTrafficEvent& e = events.at(index);
        consume(index);
        *connection = e.integer(1);
        // Only successful opens give a path for pathOf() and for the removals announced on
        // divergence.
        if (*connection != 0)
            paths.insert(*connection, path);
        return &e;
    }

    void diverge(const QString& why, int index = -1)
    {
        // Only the first divergence is kept and reported; later ones return here.
        if (!error.isEmpty())
            return;
        // Events are numbered from 1 for people, so index 0 reads as event 1.
        const QString where = index >= 0 ? QStringLiteral(" (event %1, %2 ms into the recording)")
                                               .arg(index + 1)
                                               .arg(events.at(index).msecs)
                                         : QString();
        error = QStringLiteral("The session left the recording %1%2: %3.").arg(name, where, why);
        qCWarning(lcDevice).noquote() << error;
        // Every caller holds the state's mutex, so the handler runs with it held, on whichever
        // thread diverged.
        if (handler)
            handler(error);
        // From here on the recorded controllers are gone.
        if (monitorStarted) {
            QStringList gone;
            // Each opened path, counted once without regard to case, is announced as removed.
            for (const QString& path : qAsConst(paths)) {
                if (!gone.contains(path, Qt::CaseInsensitive))
                    gone << path;
            }
            for (const QString& path : qAsConst(gone))
                deliver(false, path);
        }
    }

    QString pathOf(qlonglong connection) const
    {
        // An unknown connection shows an empty path before its number.
        return QStringLiteral("%1 (connection %2)").arg(paths.value(connection), QString::number(connection));
    }

    void deliver(bool arrived, const QString& path);

    // Closing consumes the connection's close, wherever it lies in its queue.
    void close(qlonglong connection, const QByteArray& closeKind)
    {
        // Only the first unconsumed close of this kind is consumed; a close with none left in the
        // recording is ignored and does not diverge.
        QMutexLocker locker(&mutex);
        for (const int index : streams.value(closeStream(connection))) {
            if (events.at(index).kind == closeKind && !consumed.at(index)) {
                consume(index);
                return;
            }
        }
    }

    const QList<VTNTrafficEvent> events;
    const QString name;
    QVector<bool> consumed;
    // Everything before this index is consumed or a poll; only releaseNotices() advances it.
    int firstUnconsumed = 0;
    QList<int> hidLists;
    QList<int> usbLists;
    int hidListNext = 0;
    int usbListNext = 0;
    // Indexes of the last lists handed out, given again once the recorded lists run out; -1 before
    // any.
    int lastHidList = -1;
    int lastUsbList = -1;
    QHash<QByteArray, QList<int>> opens; // by kind and lower-case path
    QHash<QByteArray, int> openNext;
    QList<int> monitorStarts;
    int monitorStartNext = 0;
    QHash<qlonglong, QList<int>> streams;
    // Per stream, the queue position that next() resumes from.
    QHash<qlonglong, int> streamNext;
    // Connection number mapped to the path it was opened with.
    QHash<qlonglong, QString> paths;
    QString error;
    std::function<void(const QString&)> handler;
    // QPointer clears itself when the monitor is destroyed, so deliver() then does nothing.
    QPointer<VTNHotplugMonitor> monitor;
    bool monitorStarted = false;
    QMutex mutex;
};

// --- the monitor ----------------------------------------------------------------------

class VTNReplayPlatform::Monitor : public VTNHotplugMonitor
{
public:
    explicit Monitor(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    bool start() override
    {
        QMutexLocker locker(&m_state->mutex);
        // Starting makes this monitor the target for notices, even when the recording has no start
        // left.
        m_state->monitor = this;
        m_state->monitorStarted = true;
        bool ok = true;
        // Past the recorded starts, a start succeeds; otherwise the recorded outcome (field 0) is
        // returned.
        if (m_state->monitorStartNext < m_state->monitorStarts.size()) {
            const int index = m_state->monitorStarts.at(m_state->monitorStartNext++);
            ok = m_state->events.at(index).integer(0) != 0;
            m_state->consume(index);
        }
        // Called even when no start was consumed, since setting monitorStarted alone may have
        // unblocked a notice.
        m_state->releaseNotices();
        return ok;
    }

    void stop() override
    {
        QMutexLocker locker(&m_state->mutex);
        // Notices then stay in the log until a later start.
        m_state->monitorStarted = false;
    }

    void announce(bool arrived, const QString& path)
    {
        if (arrived)
            emit interfaceArrived(path);
        else
            emit interfaceRemoved(path);
    }

private:
    const std::shared_ptr<State> m_state;
};

void VTNReplayPlatform::State::deliver(bool arrived, const QString& path)
{
    // On the monitor's thread, after the transfer that came before it in the
    // recording has returned.
    if (VTNHotplugMonitor* target = monitor) {
        // The cast holds because only VTNReplayPlatform::Monitor::start() assigns State::monitor.
        auto* m = static_cast<VTNReplayPlatform::Monitor*>(target);
        // Queued, so the signal is emitted from the monitor's event loop, after the state lock is
        // released and the current call has returned.
        QMetaObject::invokeMethod(m, [m, arrived, path] { m->announce(arrived, path); }, Qt::QueuedConnection);
    }
}

// --- HID ------------------------------------------------------------------------------

namespace {

// Forwards both directions to one transfer function together with its connection number; once
// closed, transfers fail without reaching the state.
class ReplayHidConnection : public VTNHidConnection
{
public:
    ReplayHidConnection(qlonglong id,
                        std::function<bool(qlonglong, bool, const std::uint8_t*, std::uint8_t*, std::size_t)> transfer,
                        std::function<void(qlonglong)> closer)
        : m_id(id)
        , m_transfer(std::move(transfer))
        , m_close(std::move(closer))
    {
    }
    ~ReplayHidConnection() override { close(); }

    bool setFeature(const std::uint8_t* data, std::size_t length) override
    {
        return !m_closed && m_transfer(m_id, true, data, nullptr, length);
    }
    bool getFeature(std::uint8_t* data, std::size_t length) override
    {
        return !m_closed && m_transfer(m_id, false, nullptr, data, length);
    }
    void close() override
    {
        if (m_closed)
            return;
        m_closed = true;
        m_close(m_id);
    }

private:
    const qlonglong m_id;
    const std::function<bool(qlonglong, bool, const std::uint8_t*, std::uint8_t*, std::size_t)> m_transfer;
    const std::function<void(qlonglong)> m_close;
    bool m_closed = false;
};

} // namespace

class VTNReplayPlatform::Hid : public VTNHidBackend
{
public:
    explicit Hid(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    QList<VTNHidInterfaceInfo> enumerate() override
    {
        QMutexLocker locker(&m_state->mutex);
        State& s = *m_state;
        // After a divergence the machine looks empty.
        if (!s.error.isEmpty())
            return {};
        // Enumerations are not answers to anything: past the recorded ones
        // the machine stays as it was last seen.
        int index = s.lastHidList;
        // Each call takes the next recorded list; with none recorded and none handed out yet,
        // index stays -1 and the answer is empty.
        if (s.hidListNext < s.hidLists.size()) {
            index = s.hidLists.at(s.hidListNext++);
            s.lastHidList = index;
        }
        if (index < 0)
            return {};
        // The list event's field 0 is the member count, and its members are the events right after
        // it.
        const int count = int(s.events.at(index).integer(0));
        QList<VTNHidInterfaceInfo> list;
        for (int i = index + 1; i <= index + count; ++i) {
            const VTNTrafficEvent& e = s.events.at(i);
            VTNHidInterfaceInfo info;
            info.path = e.text(0);
            info.vendorId = quint16(e.integer(1));
            info.productId = quint16(e.integer(2));
            info.releaseNumber = quint16(e.integer(3));
            info.serialNumber = e.text(4);
            info.usagePage = quint16(e.integer(5));
            info.usage = quint16(e.integer(6));
            list.append(info);
        }
        // The list and its members are consumed together, e.g. 3 members consume 4 events;
        // replaying the last list consumes them again, which changes nothing.
        s.consume(index, count + 1);
        return list;
    }

    VTNHidOpenResult open(const QString& path) override
    {
        QMutexLocker locker(&m_state->mutex);
        State& s = *m_state;
        VTNHidOpenResult result;
        // After a divergence, or on an open the recording does not have, the program sees a
        // missing device.
        result.error = VTNHidOpenError::NotFound;
        result.message = QStringLiteral("No such device");
        if (!s.error.isEmpty())
            return result;
        qlonglong id = 0;
        const VTNTrafficEvent* e = s.takeOpen("hid.open", path, &id);
        if (!e)
            return result;
        if (id == 0) {
            // The recorded error code is clamped into the enum's range, None to Failed.
            result.error = VTNHidOpenError(qBound<qlonglong>(0, e->integer(2), int(VTNHidOpenError::Failed)));
            result.message = e->text(3);
            return result;
        }
        result.error = VTNHidOpenError::None;
        result.message.clear();
        // The lambdas share ownership of the state, so a connection keeps it alive even after the
        // platform goes.
        const std::shared_ptr<State> state = m_state;
        result.connection = std::make_unique<ReplayHidConnection>(
            id,
            [state](qlonglong conn, bool set, const std::uint8_t* out, std::uint8_t* in, std::size_t length) {
                return transfer(*state, conn, set, out, in, length);
            },
            [state](qlonglong conn) { state->close(conn, "hid.close"); });
        return result;
    }

    static bool transfer(State& s, qlonglong id, bool set, const std::uint8_t* out, std::uint8_t* in,
                         std::size_t length)
    {
        QMutexLocker locker(&s.mutex);
        if (!s.error.isEmpty())
            return false;
        const QByteArray sent = set ? QByteArray(reinterpret_cast<const char*>(out), int(length)) : QByteArray();
        // A set's report ID is the first byte it sends; a get's is the ID the caller put in in[0].
        const int reportId = set ? (length ? out[0] : 0) : (length ? in[0] : 0);
        const QString asked = set ? QStringLiteral("a set-feature of %1").arg(describeReport(sent))
                                  : QStringLiteral("a get-feature of report %1 (%2 bytes)").arg(reportId).arg(length);
        const qlonglong stream = State::hidStream(id, reportId & 0xFF);
        int index = -1;
        // A text request is looked up within the look-ahead window and its recorded answer
        // remembered; the next text read on the stream then takes that answer instead of the
        // stream's next entry.
        if (reportId == VTNTextReport::kReportId && set) {
            int answer = -1;
            index = s.findTextRequest(stream, sent, &answer);
            s.pendingAnswers.insert(stream, answer);
        } else if (reportId == VTNTextReport::kReportId && s.pendingAnswers.value(stream, -1) >= 0) {
            index = s.pendingAnswers.take(stream);
        }
        // Only non-text reads get this leniency; a set or a text read with nothing left diverges
        // in next().
        if (index < 0 && !set && reportId != VTNTextReport::kReportId && s.isExhausted(stream)) {
            // A timer polled once more than it did then: no report, as
            // when a read fails, not a different session.
            return false;
        }
        if (index < 0)
            index = s.next(id, stream, asked);
        if (index < 0)
            return false;
        const VTNTrafficEvent& e = s.events.at(index);
        // A set matches on its exact bytes, a get on report ID and length.
        const bool match = set ? e.kind == "hid.set" && e.bytes(2) == sent
                               : e.kind == "hid.get" && e.integer(1) == reportId && e.integer(2) == qlonglong(length);
        if (!match) {
            s.diverge(QStringLiteral("on %1 the program made %2 where the recording has %3")
                          .arg(s.pathOf(id), asked, describeEvent(e)),
                      index);
            return false;
        }
        s.advance(stream, index);
        // The recorded success flag decides the result: field 1 for a set, field 3 for a get.
        const bool ok = set ? e.integer(1) != 0 : e.integer(3) != 0;
        if (!set && ok) {
            const QByteArray reply = e.bytes(4);
            // The reply fills the buffer from the start and the rest is zeroed, like the real
            // connection's padding of short reads; e.g. a 10-byte recorded reply into length 64
            // leaves 54 zeros.
            std::memset(in, 0, length);
            std::memcpy(in, reply.constData(), std::min<std::size_t>(length, std::size_t(reply.size())));
        }
        return ok;
    }

private:
    const std::shared_ptr<State> m_state;
};

// --- USB ------------------------------------------------------------------------------

namespace {

// Funnels each USB request into one call that takes the event kind, the fields to match and a
// description for messages; close() reaches the closer only once.
class ReplayUsbConnection : public VTNUsbConnection
{
public:
    using Call = std::function<int(const QByteArray& kind, const QVariantList& asked, const QString& what,
                                   QVariant* answer)>;

    ReplayUsbConnection(Call call, std::function<void()> closer)
        : m_call(std::move(call))
        , m_close(std::move(closer))
    {
    }
    ~ReplayUsbConnection() override { close(); }

    QString stringDescriptor(quint8 index) override
    {
        QVariant answer;
        const int ok = m_call("usb.string", {int(index)}, QStringLiteral("string descriptor %1").arg(index), &answer);
        // A positive flag means the descriptor existed, and the answer then carries its text.
        return ok > 0 ? answer.toString() : QString();
    }
    int claimInterface(int number) override
    {
        return m_call("usb.claim", {number}, QStringLiteral("claiming interface %1").arg(number), nullptr);
    }
    int releaseInterface(int number) override
    {
        return m_call("usb.release", {number}, QStringLiteral("releasing interface %1").arg(number), nullptr);
    }
    int setAlternateSetting(int number, int alternateSetting) override
    {
        return m_call("usb.alt", {number, alternateSetting},
                      QStringLiteral("alternate setting %1 of interface %2").arg(alternateSetting).arg(number),
                      nullptr);
    }
    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, std::uint8_t* data,
                        quint16 length, unsigned int /*timeoutMs*/) override
    {
        const bool toHost = requestType & 0x80;
        QVariant answer;
        // Host-to-device data is matched against the recording; device-to-host requests send
        // nothing and get the recorded reply copied back, at most length bytes.
        const QByteArray sent = toHost || !data ? QByteArray()
                                                : QByteArray(reinterpret_cast<const char*>(data), length);
        const int result = m_call("usb.control",
                                  {int(requestType), int(request), int(value), int(index), int(length), sent},
                                  QStringLiteral("control request %1 (type 0x%2, value %3, index %4, %5 bytes)")
                                      .arg(request)
                                      .arg(requestType, 2, 16, QLatin1Char('0'))
                                      .arg(value)
                                      .arg(index)
                                      .arg(length),
                                  &answer);
        if (toHost && result > 0 && data) {
            const QByteArray reply = answer.toByteArray();
            std::memcpy(data, reply.constData(), std::min<std::size_t>(length, std::size_t(reply.size())));
        }
        return result;
    }
    int resetDevice() override { return m_call("usb.reset", {}, QStringLiteral("a reset"), nullptr); }
    void close() override
    {
        if (m_closed)
            return;
        m_closed = true;
        m_close();
    }

private:
    const Call m_call;
    const std::function<void()> m_close;
    bool m_closed = false;
};

} // namespace

class VTNReplayPlatform::Usb : public VTNUsbBackend
{
public:
    explicit Usb(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    QList<VTNUsbDeviceInfo> enumerate() override
    {
        QMutexLocker locker(&m_state->mutex);
        State& s = *m_state;
        if (!s.error.isEmpty())
            return {};
        int index = s.lastUsbList;
        if (s.usbListNext < s.usbLists.size()) {
            index = s.usbLists.at(s.usbListNext++);
            s.lastUsbList = index;
        }
        if (index < 0)
            return {};
        const int count = int(s.events.at(index).integer(0));
        QList<VTNUsbDeviceInfo> list;
        int i = index + 1;
        for (int d = 0; d < count; ++d) {
            const VTNTrafficEvent& e = s.events.at(i++);
            VTNUsbDeviceInfo info;
            info.path = e.text(0);
            info.vendorId = quint16(e.integer(1));
            info.productId = quint16(e.integer(2));
            info.releaseNumber = quint16(e.integer(3));
            info.serialNumberIndex = quint8(e.integer(4));
            info.maxPacketSize0 = quint8(e.integer(5));
            // Field 6 of each device is its interface count, and that many usb.iface events follow
            // it, so i walks the nested list; e.g. 2 devices with 1 and 3 interfaces span 6 events
            // after the list event.
            for (qlonglong k = 0; k < e.integer(6); ++k) {
                const VTNTrafficEvent& f = s.events.at(i++);
                VTNUsbInterfaceInfo iface;
                iface.number = int(f.integer(0));
                iface.alternateSetting = int(f.integer(1));
                iface.interfaceClass = quint8(f.integer(2));
                iface.interfaceSubClass = quint8(f.integer(3));
                iface.interfaceProtocol = quint8(f.integer(4));
                iface.nameIndex = quint8(f.integer(5));
                iface.extra = f.bytes(6);
                info.interfaces.append(iface);
            }
            list.append(info);
        }
        // Consumes the list event together with every event just read.
        s.consume(index, i - index);
        return list;
    }

    VTNUsbOpenResult open(const QString& path) override
    {
        QMutexLocker locker(&m_state->mutex);
        State& s = *m_state;
        VTNUsbOpenResult result;
        result.error = VTNUsbOpenError::NotFound;
        result.message = QStringLiteral("No such device");
        if (!s.error.isEmpty())
            return result;
        qlonglong id = 0;
        const VTNTrafficEvent* e = s.takeOpen("usb.open", path, &id);
        if (!e)
            return result;
        if (id == 0) {
            // The recorded error code is clamped into the enum's range, None to Failed.
            result.error = VTNUsbOpenError(qBound<qlonglong>(0, e->integer(2), int(VTNUsbOpenError::Failed)));
            result.message = e->text(3);
            return result;
        }
        result.error = VTNUsbOpenError::None;
        result.message.clear();
        const std::shared_ptr<State> state = m_state;
        result.connection = std::make_unique<ReplayUsbConnection>(
            [state, id](const QByteArray& kind, const QVariantList& asked, const QString& what, QVariant* answer) {
                return call(*state, id, kind, asked, what, answer);
            },
            [state, id] { state->close(id, "usb.close"); });
        return result;
    }

    // One USB request: `asked` are the fields that must match the recording
    // (the control transfer's data only when it goes to the device).
    static int call(State& s, qlonglong id, const QByteArray& kind, const QVariantList& asked, const QString& what,
                    QVariant* answer)
    {
        QMutexLocker locker(&s.mutex);
        if (!s.error.isEmpty())
            return int(VTNUsbError::NoDevice);
        const qlonglong stream = State::usbStream(id);
        const int index = s.next(id, stream, what);
        if (index < 0)
            return int(VTNUsbError::NoDevice);
        const VTNTrafficEvent& e = s.events.at(index);
        bool match = e.kind == kind;
        if (match && kind == "usb.control") {
            // Fields 1 to 5 hold request type, request, value, index and length, matched against
            // asked 0 to 4; the data in field 8 is compared only for host-to-device requests.
            for (int i = 0; i < 5; ++i)
                match = match && e.integer(i + 1) == asked.at(i).toLongLong();
            if (match && !(asked.at(0).toInt() & 0x80))
                match = e.bytes(8) == asked.at(5).toByteArray();
        } else if (match) {
            // Other kinds match their asked fields in order from field 1; e.g. usb.alt compares
            // interface and alternate setting with fields 1 and 2.
            for (int i = 0; i < asked.size(); ++i)
                match = match && e.integer(i + 1) == asked.at(i).toLongLong();
        }
        if (!match) {
            s.diverge(QStringLiteral("on %1 the program asked for %2 where the recording has %3")
                          .arg(s.pathOf(id), what, describeEvent(e)),
                      index);
            // Every failure on this path returns NoDevice.
            return int(VTNUsbError::NoDevice);
        }
        s.advance(stream, index);
        if (kind == "usb.string") {
            if (answer)
                *answer = e.integer(2) ? QVariant(e.text(3).isNull() ? QStringLiteral("") : e.text(3)) : QVariant();
            return int(e.integer(2));
        }
        if (kind == "usb.control") {
            if (answer)
                *answer = e.bytes(8);
            return int(e.integer(7));
        }
        // Claim, release, alternate setting and reset each end their event with the result.
        return int(e.fields.last().toLongLong());
    }

private:
    const std::shared_ptr<State> m_state;
};

// --- platform -------------------------------------------------------------------------

std::shared_ptr<VTNReplayPlatform> VTNReplayPlatform::load(const QString& path, QString* error)
{
    const VTNTrafficLog::Loaded loaded = VTNTrafficLog::load(path);
    if (!loaded.isValid()) {
        *error = loaded.error;
        return nullptr;
    }
    // The recording's path is the name its messages use.
    return std::make_shared<VTNReplayPlatform>(loaded.events, path);
}

VTNReplayPlatform::VTNReplayPlatform(const QList<VTNTrafficEvent>& events, const QString& name)
    : m_state(std::make_shared<State>(events, name))
    , m_hid(std::make_unique<Hid>(m_state))
    , m_usb(std::make_unique<Usb>(m_state))
    , m_monitor(std::make_unique<Monitor>(m_state))
{
}

VTNReplayPlatform::~VTNReplayPlatform()
{
    QMutexLocker locker(&m_state->mutex);
    // Connections may keep the state alive after the platform goes; clearing these stops their
    // deliveries and handler calls.
    m_state->monitor = nullptr;
    m_state->handler = nullptr;
}

VTNHidBackend& VTNReplayPlatform::hid()
{
    return *m_hid;
}

VTNUsbBackend& VTNReplayPlatform::usb()
{
    return *m_usb;
}

VTNHotplugMonitor* VTNReplayPlatform::hotplug()
{
    return m_monitor.get();
}

QString VTNReplayPlatform::error() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->error;
}

bool VTNReplayPlatform::hasDiverged() const
{
    return !error().isEmpty();
}

void VTNReplayPlatform::setDivergenceHandler(std::function<void(const QString&)> handler)
{
    QMutexLocker locker(&m_state->mutex);
    // Only the first divergence reaches the handler.
    m_state->handler = std::move(handler);
}

QString VTNReplayPlatform::unplayed() const
{
    QMutexLocker locker(&m_state->mutex);
    const State& s = *m_state;
    int left = 0;
    int first = -1;
    // Counts the unconsumed events the program should have asked for and remembers the first; e.g.
    // a final set-feature that was never made reports 1 event at that event's time.
    for (int i = 0; i < s.events.size(); ++i) {
        const QByteArray& kind = s.events.at(i).kind;
        // Timers need not poll as often as they did then.
        if (s.consumed.at(i) || kind == "hid.close" || kind == "usb.close" || State::isPoll(s.events.at(i)))
            continue;
        // Enumerations are answered as last seen; their members go with them.
        if (kind == "hid.iface" || kind == "usb.device" || kind == "usb.iface")
            continue;
        ++left;
        if (first < 0)
            first = i;
    }
    // Empty when every owed event was played.
    if (!left)
        return QString();
    return QStringLiteral("The session ended before the recording %1 did: %2 recorded events were not asked for, "
                          "the first at %3 ms: %4.")
        .arg(s.name)
        .arg(left)
        .arg(s.events.at(first).msecs)
        .arg(describeEvent(s.events.at(first)));
}
