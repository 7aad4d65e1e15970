/*
 * Drives the PIN pad: a state, the typed entry, a first entry awaiting confirmation and a message.
 * The PIN itself is read from and written to the default settings store on each use. begin and
 * lockAtStart open the pad through start, which resets the entry, the first entry and the message.
 * press, backspace and clear edit the entry. confirm checks the entry against the state, then
 * stores, removes or keeps the PIN, closes the pad and emits accepted. The private setters emit
 * only when a value actually changes.
 */
#include "vtnpinpad.h"

#include <QSettings>

namespace {

const char* const kPinKey = "window/pin";
const char* const kInvalid = "Pin invalid";
const char* const kMismatch = "The Pin don't match";

} // namespace

VTNPinPad::VTNPinPad(QObject* parent)
    : QObject(parent)
{
}

QString VTNPinPad::title() const
{
    switch (m_state) {
    case Lock:
        return isConfirming() ? QStringLiteral("Confirm Security Pin") : QStringLiteral("Set Security Pin");
    case Unlock:
        return QStringLiteral("Remove Security Pin");
    case Locked:
        return QStringLiteral("Enter Security Pin");
    }
    return QString();
}

QString VTNPinPad::storedPin() const
{
    return QSettings().value(QLatin1String(kPinKey)).toString();
}

bool VTNPinPad::hasPin() const
{
    return !storedPin().isEmpty();
}

bool VTNPinPad::isValidPin(const QString& pin)
{
    if (pin.size() != kLength)
        return false;
    for (const QChar c : pin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

void VTNPinPad::begin()
{
    start(hasPin() ? Unlock : Lock);
}

bool VTNPinPad::lockAtStart()
{
    if (!hasPin())
        return false;
    start(Locked);
    return true;
}

void VTNPinPad::start(State state)
{
    const bool stateChange = state != m_state;
    // The old title is taken before the state changes, so titleChanged fires only when the shown
    // text differs. Lock to Unlock changes it; restarting Lock in its first step does not.
    const QString oldTitle = title();
    m_state = state;
    setFirst(QString());
    setEntry(QString());
    setMessage(QString());
    if (stateChange)
        emit stateChanged();
    if (title() != oldTitle)
        emit titleChanged();
    if (!m_open) {
        m_open = true;
        emit openChanged(true);
    }
}

void VTNPinPad::close()
{
    setEntry(QString());
    setFirst(QString());
    if (m_open) {
        m_open = false;
        emit openChanged(false);
    }
}

void VTNPinPad::press(const QString& digit)
{
    if (!m_open || digit.size() != 1 || !digit.at(0).isDigit() || m_entry.size() >= kLength)
        return;
    setMessage(QString());
    setEntry(m_entry + digit);
}

void VTNPinPad::clear()
{
    setEntry(QString());
}

void VTNPinPad::backspace()
{
    setEntry(m_entry.left(m_entry.size() - 1));
}

void VTNPinPad::confirm()
{
    if (!m_open)
        return;
    const QString typed = m_entry;
    // The entry is cleared before any check, so every failed attempt leaves an empty field plus
    // the message.
    setEntry(QString());
    if (!isValidPin(typed)) {
        setMessage(QLatin1String(kInvalid));
        return;
    }
    switch (m_state) {
    case Lock:
        // In Lock the first valid entry is only remembered. The second must equal it, and a
        // mismatch drops the first so that the next entry starts over.
        if (!isConfirming()) {
            setMessage(QString());
            setFirst(typed);
            return;
        }
        if (typed != m_first) {
            setFirst(QString());
            setMessage(QLatin1String(kMismatch));
            return;
        }
        storePin(typed);
        break;
    case Unlock:
    case Locked:
        if (typed != storedPin()) {
            setMessage(QLatin1String(kInvalid));
            return;
        }
        // Locked only checks the PIN and keeps it; Unlock removes it on success.
        if (m_state == Unlock)
            storePin(QString());
        break;
    }
    setMessage(QString());
    close();
    emit accepted();
}

bool VTNPinPad::cancel()
{
    // A Locked pad refuses to cancel, so the start-up pad stays until confirm succeeds.
    if (!m_open || m_state == Locked)
        return false;
    setMessage(QString());
    close();
    return true;
}

bool VTNPinPad::key(int key, const QString& text)
{
    switch (key) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        confirm();
        return true;
    case Qt::Key_Escape:
        cancel();
        return true;
    case Qt::Key_Backspace:
        backspace();
        return true;
    case Qt::Key_Delete:
        clear();
        return true;
    default:
        break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Qt::Key_0 to Qt::Key_9 are consecutive codes, so Qt::Key_7 minus Qt::Key_0 gives 7,
        // which is pressed as "7".
        press(QString::number(key - Qt::Key_0));
        return true;
    }
    return false;
}

void VTNPinPad::setEntry(const QString& entry)
{
    if (entry == m_entry)
        return;
    m_entry = entry;
    emit entryChanged();
}

void VTNPinPad::setMessage(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
}

void VTNPinPad::setFirst(const QString& first)
{
    // The confirming property and the Set/Confirm title both follow isConfirming, so titleChanged
    // is emitted only when that value flips.
    const bool confirming = isConfirming();
    m_first = first;
    if (confirming != isConfirming())
        emit titleChanged();
}

void VTNPinPad::storePin(const QString& pin)
{
    const bool had = hasPin();
    QSettings settings;
    if (pin.isEmpty())
        settings.remove(QLatin1String(kPinKey));
    else
        settings.setValue(QLatin1String(kPinKey), pin);
    // sync writes the change at once. Comparing hasPin before and after means removing an absent
    // PIN emits nothing.
    settings.sync();
    if (had != hasPin())
        emit hasPinChanged();
}
