#pragma once

#include <QObject>
#include <QString>

// The access PIN of the settings screens and its entry pop-up.
//
// The PIN is four digits kept in the settings store ("window/pin"; empty:
// no PIN). The pad works in one of three states:
//  - Lock: no PIN stored, the user opened the pad: the new PIN is typed
//    twice; different entries give "The Pin don't match" and start over;
//  - Unlock: a PIN is stored, the user opened the pad: typing it removes it;
//  - Locked: a PIN is stored and the program has just started: the pad is
//    modal, cannot be closed and stays until the right PIN is typed.
// A wrong or short entry gives "Pin invalid". Success stores or removes the
// PIN (Locked keeps it) and closes the pad.
class VTNPinPad : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool closable READ isClosable NOTIFY stateChanged)
    Q_PROPERTY(bool confirming READ isConfirming NOTIFY titleChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString entry READ entry NOTIFY entryChanged)
    Q_PROPERTY(int length READ length NOTIFY entryChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY hasPinChanged)

public:
    static constexpr int kLength = 4;

    enum State { Lock, Unlock, Locked };
    Q_ENUM(State)

    explicit VTNPinPad(QObject* parent = nullptr);

    bool isOpen() const { return m_open; }
    State state() const { return m_state; }
    bool isClosable() const { return m_state != Locked; }
    bool isConfirming() const { return !m_first.isEmpty(); }
    QString title() const;
    QString entry() const { return m_entry; }
    int length() const { return m_entry.size(); }
    QString message() const { return m_message; }
    bool hasPin() const;
    QString storedPin() const;

    static bool isValidPin(const QString& pin);

public slots:
    // Opened from the settings panel: Lock or Unlock by the stored PIN.
    void begin();
    // At start-up: opens in the Locked state when a PIN is stored; returns
    // whether it did.
    bool lockAtStart();
    // One digit from the pad or the keyboard; ignored beyond four.
    void press(const QString& digit);
    void clear();
    void backspace();
    // Enter.
    void confirm();
    // Escape or the close button: closes unless locked; returns whether it
    // closed.
    bool cancel();
    // A key from the keyboard (Qt::Key and its text): digits, Backspace,
    // Enter, Return and Escape. Returns whether the key was used.
    bool key(int key, const QString& text);

signals:
    void openChanged(bool open);
    void stateChanged();
    void titleChanged();
    void entryChanged();
    void messageChanged();
    void hasPinChanged();
    // The pad closed after a successful entry.
    void accepted();

private:
    void start(State state);
    void close();
    void setEntry(const QString& entry);
    void setMessage(const QString& message);
    void setFirst(const QString& first);
    void storePin(const QString& pin);

    bool m_open = false;
    State m_state = Lock;
    QString m_entry;
    QString m_first; // Lock: the first entry while it is being confirmed
    QString m_message;
};
