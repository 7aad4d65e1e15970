#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class VTNDevice;
class VTNDeviceController;

// The short-lived handle through which a controller reads and writes device
// properties by name. It holds the device for one load or one change; after
// a successful write it makes every other controller of the device reload.
// All operations fail without touching the device when no device is bound,
// when another client holds the device, or once one of them has failed.
class VTNDeviceClient
{
public:
    VTNDeviceClient(VTNDeviceController* controller, quint32 writable, bool propagate);
    ~VTNDeviceClient();
    VTNDeviceClient(const VTNDeviceClient&) = delete;
    VTNDeviceClient& operator=(const VTNDeviceClient&) = delete;

    bool write(const QString& name, const QString& value);
    // Reads a property's answer into stream(). A name followed by a blank
    // and an index ("fec 3") is an indexed property: the answer must echo
    // the index. A value just written is read back without sending again,
    // and so is one that a controller of the device asked for since the
    // device was last told anything (in the same turn of the event loop).
    bool read(const QString& name);
    bool set(const QString& name, int value);
    bool set(const QString& name, const QString& value);
    // Reads values in order from the answer, which must be consumed to its end.
    template <typename... Values>
    bool get(const QString& name, Values&... values);
    // False, and the controller unavailable, when the firmware does not
    // know one of the names.
    bool supports(const QStringList& names);

    // Marks the client failed, as a read that could not be parsed would: the
    // controller turns inactive when the client ends.
    void fail() { m_ok = false; }
    // Records a write made beside the client while it holds the device (a
    // whole settings block through a feature): the other controllers reload
    // when it ends, as after set().
    void markWritten() { m_written = m_writable != 0; }
    // The values written are a passing state that the controller's flash is
    // not meant to keep (touches parked in stand-by while the tool runs):
    // the reload that follows tells the settings controller so.
    void setTransient(bool transient) { m_transient = transient; }

    // The reload that follows another controller's write: the device's
    // values have just changed.
    bool followsWrite() const { return m_followsWrite; }
    // ... of a write that is not to be saved (setTransient()).
    bool followsTransientWrite() const { return m_followsWrite && m_transient; }
    bool isOk() const { return m_ok; }
    bool hasLock() const { return m_locked; }
    bool hasWritten() const { return m_written; }
    QString answer() const { return m_answer; }
    QTextStream& stream() { return m_stream; }

private:
    bool usable() const;
    // Sends without forgetting the device's remembered answers (a query).
    bool send(const QString& name, const QString& value);
    VTNDevice* device() const;
    void resetStream();
    bool finishGet();

    VTNDeviceController* m_controller;
    quint32 m_writable;
    bool m_propagate;
    QString m_lastCommand;
    QString m_answer;
    QTextStream m_stream;
    bool m_ok = true;
    bool m_written = false;
    bool m_locked = false;
    bool m_followsWrite = false;
    bool m_transient = false;
};

template <typename... Values>
bool VTNDeviceClient::get(const QString& name, Values&... values)
{
    if (!read(name))
        return false;
    (m_stream >> ... >> values);
    return finishGet();
}
