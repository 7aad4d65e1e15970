#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class VTNClock;
class VTNDeviceHID;
class VTNDeviceManager;
class VTNFirmwareUpdateJobPrivate;

// One whole firmware update of one controller, found by its serial number:
// the image is checked for the controller's product, a controller in HID
// mode is restarted into its loader, the loader with the same serial is
// waited for, the image is downloaded, and the controller is waited for
// until it is back in HID mode. Every wait is bounded on the clock.
//
// start() either refuses at once (another update runs: false, nothing is
// emitted) or leads to finished() exactly once, possibly before start()
// returns (no such controller, a bad file). Only one update runs in the
// process at a time, whoever started it.
class VTNFirmwareUpdateJob : public QObject
{
    Q_OBJECT

public:
    enum Phase {
        Idle,
        Restarting,       // the controller is told to restart into its loader
        WaitingForLoader, // until the loader with the serial is published
        Downloading,
        WaitingForReturn, // until the controller is back in HID mode
        Done,             // finished() was emitted
    };
    Q_ENUM(Phase)

    struct Limits
    {
        int loaderMs = 20000;   // until the loader is published
        int stallMs = 60000;    // the download without any progress
        int returnMs = 30000;   // until the controller is back in HID mode
        int stepMs = 50;        // one turn of the waits
    };

    // Firmware images are small; a larger file is not one.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    // `clock` null: the system clock.
    VTNFirmwareUpdateJob(VTNDeviceManager& manager, VTNClock* clock, QObject* parent = nullptr);
    // A running update is abandoned (a running download still ends on its
    // own); finished() is not emitted any more.
    ~VTNFirmwareUpdateJob() override;

    void setLimits(const Limits& limits);
    Limits limits() const;
    // Downloads on the calling thread (the command line); by default the
    // download runs on its worker thread and the event loop keeps turning.
    void setBlockingDownload(bool blocking);
    // Called with the HID controller just before it is restarted into its
    // loader (e.g. to send a pending settings save); false stops the update
    // with `why`, the controller untouched.
    void setBeforeRestart(std::function<bool(VTNDeviceHID* device, QString* why)> hook);

    // Reads a firmware file (a path or a "file:" URL); empty with `error`
    // set when it cannot be read or is too large.
    static QByteArray readFile(const QString& fileName, QString* error);

    bool start(const QString& serialNumber, const QByteArray& image);

    bool isRunning() const;
    // Whether any update runs in the process.
    static bool isAnyRunning();
    Phase phase() const;
    QString serialNumber() const;
    float progress() const;
    // After finished(): whether it worked, the message (why it failed, or
    // which firmware the controller now runs) and the new version.
    bool succeeded() const;
    QString message() const;
    QString version() const;

signals:
    void phaseChanged(VTNFirmwareUpdateJob::Phase phase);
    // 0..1 during the download, at most once per block.
    void progressChanged(float progress);
    // Exactly once per accepted start().
    void finished(bool ok, const QString& message);

private:
    void step();
    void setPhase(Phase phase);
    void startDownload();
    void downloadFinished(int status, const QString& error);
    void finish(bool ok, const QString& message);

    std::unique_ptr<VTNFirmwareUpdateJobPrivate> d;
};
