#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class VTNDevice;

// One line of the console and everything the device and the local commands
// answered to it. The entry outlives the device it was typed for: the device
// pointer turns null when the device goes, and the serial number stays.
class VTNConsoleCmd : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString cmd READ cmd NOTIFY cmdChanged)
    Q_PROPERTY(QString result READ result NOTIFY resultChanged)
    Q_PROPERTY(VTNDevice* device READ device NOTIFY deviceChanged)
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY deviceChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY resultChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)

public:
    VTNConsoleCmd(const QString& cmd, VTNDevice* device);
    ~VTNConsoleCmd() override;

    QString cmd() const { return m_cmd; }
    QString result() const { return m_result; }
    // Null once the device is gone (unplugged, restarted into its loader).
    VTNDevice* device() const;
    // The serial number of the device the line was typed for.
    QString serialNumber() const { return m_serialNumber; }
    // The command failed: the controller refused it, a transfer failed or a
    // local command could not do its job.
    bool failed() const { return m_failed; }
    // The output is complete (a firmware upload answers later).
    bool isFinished() const { return m_finished; }

    // Appends `text` and a line break.
    void appendResult(const QString& text);
    void setFailed() { m_failed = true; }
    void finish();

signals:
    void cmdChanged();
    void resultChanged();
    void deviceChanged();
    void finishedChanged();

private:
    QString m_cmd;
    QString m_result;
    QPointer<VTNDevice> m_device;
    QString m_serialNumber;
    bool m_failed = false;
    bool m_finished = false;
};
