/*
 * Each client binds to one controller and tries to take its device's single client slot and
 * session lock. It fails quietly when another client holds them. Reads and writes go by property
 * name through the device's private writeProperty and readProperty. Answers can be remembered on
 * the device and are dropped on every write. The destructor releases the lock and then, after a
 * successful write, runs one read-only reload client across the device's other controllers. A
 * failed client turns its controller inactive when it ends.
 */
#include "vtndeviceclient.h"

#include "vtndevice_p.h"
#include "vtndevicecontroller.h"
#include "vtnlogging.h"

namespace {
const QString kUnknownCommand = QStringLiteral("Error! Unknow command!");
} // namespace

VTNDeviceClient::VTNDeviceClient(VTNDeviceController* controller, quint32 writable, bool propagate)
    : m_controller(controller)
    , m_writable(writable)
    , m_propagate(propagate)
{
    // The stream reads m_answer in place. Every new answer re-attaches it, so extraction starts at
    // the beginning.
    m_stream.setString(&m_answer, QIODevice::ReadOnly);
    VTNDevice* bound = device();
    if (!bound)
        return;
    VTNDevicePrivate* d = bound->d_func();
    // Only one client at a time may hold a device. A second one keeps m_locked false, so usable()
    // refuses every operation.
    if (d->client) {
        qCWarning(lcDevice) << "can't lock: some other client has locked the device";
        return;
    }
    d->client = this;
    d->clientSession.lock();
    m_locked = true;
}

VTNDeviceClient::~VTNDeviceClient()
{
    VTNDevice* bound = device();
    if (m_locked && bound) {
        // The lock is released before the reload client is built. Otherwise that client would find
        // the slot taken and all its reads would fail.
        bound->d_func()->client = nullptr;
        bound->d_func()->clientSession.unlock();
        if (m_written) {
            if (!m_writable)
                qCWarning(lcDevice) << "something is wrong: written in ReadOnlyMode";
            // Other controllers reload only after a successful write, and only when the writer
            // asked for propagation.
            if (m_ok && m_propagate) {
                VTNDeviceClient reload(m_controller, 0, true);
                reload.m_followsWrite = true;
                reload.m_transient = m_transient;
                const auto controllers = bound->d_func()->controllers;
                for (VTNDeviceController* other : controllers) {
                    if (other != m_controller && m_controller->isAvailable() && other->isAvailable())
                        other->synchronize(reload);
                }
            }
        }
    } else if (bound) {
        qCWarning(lcDevice) << "not locked: some other client has locked the device";
    }
    // Runs whether or not the client held the lock, so any failure resets and deactivates the
    // controller.
    if (!m_ok)
        m_controller->setActive(false);
}

VTNDevice* VTNDeviceClient::device() const
{
    return m_controller ? m_controller->device() : nullptr;
}

bool VTNDeviceClient::usable() const
{
    return m_ok && m_locked && device();
}

void VTNDeviceClient::resetStream()
{
    m_stream.setString(&m_answer, QIODevice::ReadOnly);
}

bool VTNDeviceClient::write(const QString& name, const QString& value)
{
    if (!usable())
        return false;
    // A setting or a command may change any answer the device gave so far.
    device()->d_func()->forgetAnswers();
    return send(name, value);
}

bool VTNDeviceClient::send(const QString& name, const QString& value)
{
    // m_lastCommand is set only on success, so read() of the same name can read back without
    // sending again.
    m_ok = device()->d_func()->writeProperty(name, value);
    if (m_ok)
        m_lastCommand = name;
    return m_ok;
}

bool VTNDeviceClient::read(const QString& name)
{
    if (!usable())
        return false;
    VTNDevicePrivate* d = device()->d_func();
    const QStringList parts = name.split(QLatin1Char(' '));
    // Example: "fec 3" sends "fec" with value "3" unless "fec" was just sent. An answer "3 17"
    // echoes the index and leaves "17" in the stream. Any other first word returns false. Names
    // with more than one blank take the plain path.
    if (parts.size() == 2) {
        // An indexed question changes nothing: the answers the device gave
        // so far stay valid.
        if (m_lastCommand != parts.at(0) && !send(parts.at(0), parts.at(1)))
            return false;
        QString answer;
        m_ok = d->readProperty(parts.at(0), answer);
        const QStringList answerParts = answer.split(QLatin1Char(' '));
        if (answerParts.size() > 1 && answerParts.at(0) == parts.at(1)) {
            m_answer = answerParts.at(1);
            resetStream();
            return m_ok;
        }
        return false;
    }
    QString answer;
    // Remembered answers are reused. A fresh answer is remembered only when the device reports
    // that the query was really transferred.
    if (d->recallAnswer(name, &answer)) {
        // Asked already since the device was last told anything.
    } else if (m_lastCommand == name) {
        // The answer to what was just written through this client.
        m_ok = d->readProperty(name, answer);
    } else {
        if (!send(name, QString()))
            return false;
        m_ok = d->readProperty(name, answer);
        if (m_ok && d->lastQueryTransferred())
            d->rememberAnswer(name, answer);
    }
    if (m_ok) {
        m_answer = answer;
        resetStream();
    }
    return m_ok;
}

bool VTNDeviceClient::set(const QString& name, int value)
{
    return set(name, QString::number(value));
}

bool VTNDeviceClient::set(const QString& name, const QString& value)
{
    if (!m_writable || !write(name, value))
        return false;
    m_written = true;
    return true;
}

bool VTNDeviceClient::finishGet()
{
    // Trailing blanks are not extra text; anything else is.
    const bool parsed = m_stream.status() == QTextStream::Ok;
    m_stream.skipWhiteSpace();
    m_ok = parsed && m_stream.atEnd();
    return m_ok;
}

bool VTNDeviceClient::supports(const QStringList& names)
{
    for (const QString& name : names) {
        if (!read(name))
            continue;
        // The whole remaining answer is searched for the firmware's unknown-command text, not just
        // its first word.
        const QString rest = m_stream.readAll();
        m_ok = m_stream.atEnd();
        if (rest.contains(kUnknownCommand)) {
            m_controller->setAvailable(false);
            return false;
        }
    }
    // Success never makes the controller available again; it returns the flag as it stands.
    return m_controller->isAvailable();
}
