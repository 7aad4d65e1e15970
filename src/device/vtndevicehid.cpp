#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnclock.h"
#include "vtnlogging.h"
#include "touch/vtntouchtracker.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDeferredSaveMs = 10000;
constexpr int kResetAfterSaveMs = 1000;
constexpr int kValidationRetries = 20;
constexpr int kValidationPauseMs = 10;
// The controller keeps its foil specification in a small flash page; a length
// above this is a corrupt answer, not a block to read.
constexpr int kMaxFoilSpecBytes = 64 * 1024;
constexpr std::size_t kBlockSize = VTNTextReport::kValueSize;

const QString kSave = QStringLiteral("ssave");
const QString kReset = QStringLiteral("dreset");
const QString kGain = QStringLiteral("gain");
const QString kSettingsVersion = QStringLiteral("sversion");
// What firmware answers to a command it does not know.
const QLatin1String kUnknownCommand("Unknow command");

// Keeps other programs' exchanges with the controller out from a request
// until its reply has been read.
class ExchangeGuard
{
public:
    explicit ExchangeGuard(VTNHidConnection* connection)
        : m_connection(connection)
    {
        if (m_connection)
            m_connection->beginExchange();
    }
    ~ExchangeGuard()
    {
        if (m_connection)
            m_connection->endExchange();
    }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

private:
    VTNHidConnection* m_connection;
};

// Settings-protocol versions are compared against thresholds such as 2 or
// 2.2: a small bias keeps "2.2" from reading as 2.19999.
float parseSettingsVersion(const QString& answer, bool* ok = nullptr)
{
    return static_cast<float>(static_cast<double>(answer.trimmed().toFloat(ok)) + 0.00009);
}

// The first character of a gain answer as a number 0-9, or -1.
int gainDigit(const QString& answer)
{
    if (answer.isEmpty() || !answer.at(0).isDigit())
        return -1;
    return answer.at(0).digitValue();
}

QString blockText(const std::uint8_t* block)
{
    const auto* begin = reinterpret_cast<const char*>(block);
    return QString::fromLocal8Bit(begin, static_cast<int>(qstrnlen(begin, kBlockSize)));
}

} // namespace

const QString VTNDeviceHIDPrivate::blockedAnswer = QStringLiteral("Error: device blocked");
const QString VTNDeviceHIDPrivate::nameTooLongAnswer = QStringLiteral("Error: command name longer than 8 characters");

VTNDeviceHIDPrivate::VTNDeviceHIDPrivate(VTNClock* clock)
    : m_clock(clock ? clock : VTNClock::system())
{
    mode = VTNDevice::Hid;
    tracker = std::make_unique<VTNTouchTracker>(m_clock);
}

VTNDeviceHIDPrivate::~VTNDeviceHIDPrivate() = default;

bool VTNDeviceHIDPrivate::sendReport()
{
    return handle && handle->setFeature(report.data(), report.size());
}

bool VTNDeviceHIDPrivate::receiveReport()
{
    report[0] = VTNTextReport::kReportId;
    return handle && handle->getFeature(report.data(), report.size());
}

void VTNDeviceHIDPrivate::pace(const QString& name)
{
    if (name == kSave) {
        lastSaveTime = m_clock->monotonicMsecs();
        saveSent = true;
    } else if (name == kReset && saveSent) {
        // A clock that went back waits the whole second rather than none of it.
        const qint64 elapsed = std::max<qint64>(0, m_clock->monotonicMsecs() - lastSaveTime);
        if (elapsed < kResetAfterSaveMs)
            m_clock->sleep(static_cast<int>(kResetAfterSaveMs - elapsed));
    }
}

QString VTNDeviceHIDPrivate::request(const QString& name, const QString& value, bool waitForReply,
                                     VTNDeviceHIDRWProtocol* owner)
{
    QString reply;
    exchange(name, value, waitForReply, owner, &reply);
    return reply;
}

bool VTNDeviceHIDPrivate::exchange(const QString& name, const QString& value, bool waitForReply,
                                   VTNDeviceHIDRWProtocol* owner, QString* reply)
{
    reply->clear();
    if (!VTNTextReport::fitsName(name)) {
        *reply = nameTooLongAnswer;
        return true;
    }
    QMutexLocker locker(&mutex);
    if (owner != lockOwner) {
        *reply = blockedAnswer;
        return true;
    }
    forgetAnswers(); // whatever it says may change what the controllers read
    pace(name);
    VTNTextReport::fill(report, name, value);
    endPropertyExchange(); // a property written and never read back
    const ExchangeGuard exchangeGuard(handle.get());
    bool transferred = sendReport();
    if (waitForReply && transferred) {
        transferred = receiveReport();
        if (transferred)
            *reply = VTNTextReport::replyText(report);
    }
    qCDebug(lcHidChannel) << name << value << "->" << *reply << (transferred ? "" : "(transfer failed)");
    return transferred;
}

bool VTNDeviceHIDPrivate::requestBlock(const QString& name, const std::uint8_t* data, std::uint8_t* reply,
                                       VTNDeviceHIDRWProtocol* owner)
{
    if (reply)
        std::memset(reply, 0, kBlockSize);
    if (!VTNTextReport::fitsName(name)) {
        if (reply)
            std::memcpy(reply, nameTooLongAnswer.toLatin1().constData(), std::size_t(nameTooLongAnswer.size()));
        return false;
    }
    QMutexLocker locker(&mutex);
    if (owner != lockOwner) {
        // Refused exchanges answer like the text channel, so that callers
        // that look for "error" in the reply see the refusal.
        if (reply)
            std::memcpy(reply, blockedAnswer.toLatin1().constData(), static_cast<std::size_t>(blockedAnswer.size()));
        return false;
    }
    forgetAnswers();
    pace(name);
    VTNTextReport::fill(report, name.toLocal8Bit(),
                        QByteArray::fromRawData(reinterpret_cast<const char*>(data), kBlockSize));
    endPropertyExchange();
    const ExchangeGuard exchangeGuard(handle.get());
    if (!sendReport())
        return false;
    if (!reply)
        return true;
    if (!receiveReport())
        return false;
    std::memcpy(reply, report.data() + VTNTextReport::kValueOffset, kBlockSize);
    return true;
}

float VTNDeviceHIDPrivate::settingsVersion()
{
    if (settingsVersionCache != -1.0f)
        return settingsVersionCache;
    bool ok = false;
    const float version = parseSettingsVersion(request(kSettingsVersion), &ok);
    // A refused or lost answer is not the controller's version: ask again next time.
    if (ok)
        settingsVersionCache = version;
    return version;
}

bool VTNDeviceHIDPrivate::writeProperty(const QString& name, const QString& value)
{
    if (!VTNTextReport::fitsName(name))
        return false;
    {
        // A restart must not cut short the flash write of a save, whichever
        // way the two are sent.
        QMutexLocker locker(&mutex);
        pace(name);
    }
    VTNTextReport::fill(report, name, value);
    // The answer is read by readProperty(); another program must not ask in between.
    endPropertyExchange();
    if (handle) {
        handle->beginExchange();
        m_propertyExchangeOpen = true;
    }
    m_queryTransferred = sendReport();
    return m_queryTransferred;
}

void VTNDeviceHIDPrivate::endPropertyExchange()
{
    if (m_propertyExchangeOpen && handle)
        handle->endExchange();
    m_propertyExchangeOpen = false;
}

bool VTNDeviceHIDPrivate::readProperty(const QString&, QString& value)
{
    report.fill(0);
    if (!m_propertyExchangeOpen && handle) {
        handle->beginExchange();
        m_propertyExchangeOpen = true;
    }
    const bool received = receiveReport();
    endPropertyExchange();
    m_queryTransferred = m_queryTransferred && received;
    value = received ? VTNTextReport::replyText(report) : QString();
    return received;
}

bool VTNDeviceHIDPrivate::validate()
{
    valid = false;
    validationFailure.clear();
    // A controller that stopped answering can block each transfer for
    // seconds: the first failed transfer ends the handshake.
    bool transferred = true;
    const auto ask = [this, &transferred](const QString& name) {
        QString reply;
        if (transferred)
            transferred = exchange(name, QString(), true, nullptr, &reply);
        return reply;
    };

    QString answer = ask(kGain);
    for (int i = 0; transferred && answer.isEmpty() && i < kValidationRetries; ++i) {
        answer = ask(kGain);
        m_clock->sleep(kValidationPauseMs);
    }
    QString a = ask(kGain);
    if (transferred && a.isEmpty()) {
        m_clock->sleep(kValidationPauseMs);
        a = ask(kGain);
    }
    const QString b = ask(kGain);

    bool isNumber = false;
    const int gain = a.trimmed().toInt(&isNumber);
    QString failure;
    if (a.isEmpty()) {
        failure = QStringLiteral("no answer to \"gain\"");
    } else if (a != b || !isNumber || gain < 0 || gain >= 8) {
        failure = QStringLiteral("unexpected answers to \"gain\" (\"%1\", \"%2\")").arg(a, b);
    } else {
        const QString build = ask(QStringLiteral("dbuild"));
        if (q_ptr->versionf() >= 1.25f) {
            if (build == b || build.size() != 40)
                failure = QStringLiteral("no 40-character build string (\"dbuild\")");
            else if (ask(QStringLiteral("dserial")).size() != 12)
                failure = QStringLiteral("no 12-character serial number (\"dserial\")");
        }
    }
    if (!transferred)
        failure = QStringLiteral("the controller stopped answering");

    valid = failure.isEmpty();
    if (!valid) {
        validationFailure = failure;
        // Restarting needs a working link; the manager decides when to stop trying.
        const bool restart = transferred && resetWhenUnusable;
        qCDebug(lcDevice) << "controller" << serialNumber << "failed validation:" << failure
                          << (restart ? "; restarting it" : "");
        if (restart)
            ask(kReset);
    }
    return valid;
}

void VTNDeviceHIDPrivate::sendSave()
{
    forgetAnswers();
    pace(kSave);
    VTNTextReport::fill(report, kSave, QString());
    sendReport();
}

VTNDeviceHID::VTNDeviceHID(VTNDeviceHIDPrivate& dd, QObject* parent)
    : VTNDeviceRFrame(dd, parent)
{
}

VTNDeviceHID::~VTNDeviceHID()
{
    // A pending deferred save is dropped: the controller is gone or the
    // program is closing (closing saves explicitly beforehand).
    d_func()->saveTimer.reset();
    d_func()->stopTouchPoll();
}

VTNDeviceHIDPrivate* VTNDeviceHID::d_func()
{
    return static_cast<VTNDeviceHIDPrivate*>(d_ptr.get());
}

const VTNDeviceHIDPrivate* VTNDeviceHID::d_func() const
{
    return static_cast<const VTNDeviceHIDPrivate*>(d_ptr.get());
}

int VTNDeviceHID::gain()
{
    VTNDeviceHIDPrivate* d = d_func();
    if (d->cacheEnabled && d->gainCache >= 0)
        return d->gainCache;
    const int gain = gainDigit(d->request(kGain));
    // A refused or lost answer reads as 0 but is not cached.
    if (gain < 0)
        return 0;
    d->gainCache = gain;
    return gain;
}

void VTNDeviceHID::setGain(int gain)
{
    VTNDeviceHIDPrivate* d = d_func();
    if (d->cacheEnabled && d->gainCache == gain)
        return;
    const int answered = gainDigit(d->request(kGain, QString::number(gain)));
    // The device has the last word; without an answer the value is unknown.
    d->gainCache = answered;
}

int VTNDeviceHID::frameRate()
{
    return d_func()->request(QStringLiteral("dfps")).trimmed().toInt();
}

QString VTNDeviceHID::build()
{
    VTNDeviceHIDPrivate* d = d_func();
    if (parseSettingsVersion(d->request(kSettingsVersion)) >= 2.0f)
        return d->request(QStringLiteral("dbuild"));

    // Old firmware keeps its build string in feature report 22.
    std::uint8_t buffer[VTNTextReport::kBuildReportSize] = {VTNTextReport::kBuildReportId};
    if (!d->handle || !d->handle->getFeature(buffer, sizeof buffer))
        return QString();
    const auto* text = reinterpret_cast<const char*>(buffer + 1);
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, sizeof buffer - 1)));
}

bool VTNDeviceHID::reboot(bool dfu, QString* failure)
{
    VTNDeviceHIDPrivate* d = d_func();
    const auto fail = [this, failure](const QString& why) {
        qCDebug(lcDevice) << "controller" << serialNumber() << "not restarted:" << why;
        if (failure)
            *failure = why;
        return false;
    };
    // A process (a sensor test) holds the controller: nothing restarts it
    // under the process, and its refusal of the version question must not
    // read as old firmware, whose restart goes through report 7.
    if (isLocked())
        return fail(VTNDeviceHIDPrivate::blockedAnswer);

    // The way to restart depends on the firmware generation: only a real
    // answer chooses it.
    QString answer;
    if (!d->exchange(kSettingsVersion, QString(), true, nullptr, &answer))
        return fail(QStringLiteral("the controller did not answer"));
    bool isNumber = false;
    float version = parseSettingsVersion(answer, &isNumber);
    if (!isNumber) {
        if (!answer.contains(kUnknownCommand))
            return fail(QStringLiteral("unexpected answer to \"sversion\": \"%1\"").arg(answer));
        version = 0.0f; // firmware older than the version question
    }

    if (version < 2.0f) {
        if (!dfu)
            return fail(QStringLiteral("this firmware restarts only into its loader"));
        // Report 7 restarts the controller as "dreset" does: not within a
        // second of a settings save, whose flash write it would cut short.
        QMutexLocker locker(&d->mutex);
        if (d->lockOwner)
            return fail(VTNDeviceHIDPrivate::blockedAnswer);
        d->forgetAnswers();
        d->pace(kReset);
        const std::uint8_t restart[VTNTextReport::kRestartReportSize] = {VTNTextReport::kRestartReportId, 0};
        if (!d->handle || !d->handle->setFeature(restart, sizeof restart))
            return fail(QStringLiteral("the restart report could not be sent"));
        return true;
    }
    QMutexLocker locker(&d->mutex);
    if (d->lockOwner)
        return fail(VTNDeviceHIDPrivate::blockedAnswer);
    d->forgetAnswers();
    d->pace(kReset);
    VTNTextReport::fill(d->report, kReset, dfu ? QStringLiteral("dfu") : QString());
    if (!d->sendReport())
        return fail(QStringLiteral("the restart request could not be sent"));
    return true;
}

void VTNDeviceHID::lock(VTNDeviceHIDRWProtocol* owner)
{
    VTNDeviceHIDPrivate* d = d_func();
    QMutexLocker locker(&d->mutex);
    if (!d->lockOwner)
        d->lockOwner = owner;
}

void VTNDeviceHID::unlock(VTNDeviceHIDRWProtocol* owner)
{
    VTNDeviceHIDPrivate* d = d_func();
    QMutexLocker locker(&d->mutex);
    if (d->lockOwner == owner)
        d->lockOwner = nullptr;
}

bool VTNDeviceHID::isLocked() const
{
    const VTNDeviceHIDPrivate* d = d_func();
    QMutexLocker locker(&d->mutex);
    return d->lockOwner != nullptr;
}

bool VTNDeviceHID::objectRecognitionEnabled() const
{
    return d_func()->tracker->objectRecognitionEnabled();
}

void VTNDeviceHID::setObjectRecognitionEnabled(bool enabled)
{
    const int id = productID();
    d_func()->tracker->setObjectRecognitionEnabled(enabled && (id == 2 || id == 32));
}

int VTNDeviceHID::objectRecognitionSpec() const
{
    return d_func()->tracker->processVersion();
}

void VTNDeviceHID::setObjectRecognitionSpec(int spec)
{
    const int id = productID();
    d_func()->tracker->setProcessVersion((id == 2 || id == 32) ? spec : 0);
}

void VTNDeviceHID::saveSettings(bool force)
{
    VTNDeviceHIDPrivate* d = d_func();
    const bool pending = d->saveTimer && d->saveTimer->isActive();
    if (!pending && !force)
        return;
    if (d->saveTimer)
        d->saveTimer->stop();
    QMutexLocker locker(&d->mutex);
    if (d->lockOwner) {
        // A process holds the controller: keep an earlier deferred save
        // instead of losing the user's changes.
        if (pending)
            d->saveTimer->start(kDeferredSaveMs);
        return;
    }
    d->sendSave();
}

void VTNDeviceHID::saveSettings()
{
    saveSettings(true);
}

void VTNDeviceHID::saveSettingsLater()
{
    VTNDeviceHIDPrivate* d = d_func();
    if (!d->saveTimer) {
        d->saveTimer = d->clock()->createTimer();
        d->saveTimer->setCallback([this] {
            VTNDeviceHIDPrivate* d = d_func();
            QMutexLocker locker(&d->mutex);
            if (d->lockOwner)
                d->saveTimer->start(kDeferredSaveMs);
            else
                d->sendSave();
        });
    }
    d->saveTimer->start(kDeferredSaveMs);
}

int VTNDeviceHID::downloadFoilSpecs(QByteArray& block)
{
    VTNDeviceHIDPrivate* d = d_func();
    const std::uint8_t zeros[kBlockSize] = {};
    std::uint8_t reply[kBlockSize];
    const auto step = [&](const QString& name) {
        return d->requestBlock(name, zeros, reply) && !blockText(reply).toLower().contains(QLatin1String("error"));
    };

    if (!step(QStringLiteral("fsbg")))
        return 0;
    bool ok = step(QStringLiteral("fsl"));
    const int length = ok ? blockText(reply).trimmed().toInt(&ok) : 0;
    ok = ok && length >= 0 && length <= kMaxFoilSpecBytes;
    if (!ok)
        qCWarning(lcDevice) << "controller" << serialNumber() << "gave no usable foil-specification length";

    QByteArray data;
    for (int i = 0; ok && i * int(kBlockSize) < length; ++i) {
        ok = step(QStringLiteral("fsg%1").arg(i));
        if (ok)
            data.append(reinterpret_cast<const char*>(reply), kBlockSize);
    }
    step(QStringLiteral("fse"));
    if (!ok)
        return 0;
    block.append(data);
    return 1;
}

int VTNDeviceHID::uploadFoilSpecs(const QByteArray& block)
{
    VTNDeviceHIDPrivate* d = d_func();
    std::uint8_t reply[kBlockSize];
    const auto step = [&](const QString& name, const QByteArray& payload) {
        std::uint8_t data[kBlockSize] = {};
        std::memcpy(data, payload.constData(), std::min<std::size_t>(payload.size(), kBlockSize));
        return d->requestBlock(name, data, reply) && !blockText(reply).toLower().contains(QLatin1String("error"));
    };

    if (!step(QStringLiteral("fsbs"), QByteArray()))
        return 0;
    // A failed chunk ends the upload before "fse": the controller must not
    // commit a partly written block.
    for (int i = 0; i * int(kBlockSize) < block.size(); ++i) {
        if (!step(QStringLiteral("fss%1").arg(i), block.mid(i * int(kBlockSize), kBlockSize)))
            return 0;
    }
    if (!step(QStringLiteral("fse"), QByteArray::number(block.size()))) {
        qCWarning(lcDevice) << "controller" << serialNumber()
                            << "did not take the foil specification:" << blockText(reply);
        return 0;
    }
    return 1;
}
