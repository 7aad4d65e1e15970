#pragma once

#include "vtndevicehid.h"
#include "vtndevicereader.h"
#include "vtndevicerframe_p.h"
#include "vtntextreport.h"

#include <QMutex>

#include <memory>
#include <vector>

class VTNClock;
class VTNTimer;
class VTNTouchContacts;
class VTNTouchTracker;

class VTNDeviceHIDPrivate : public VTNDeviceRFramePrivate
{
public:
    explicit VTNDeviceHIDPrivate(VTNClock* clock = nullptr);
    ~VTNDeviceHIDPrivate() override;

    // The validation handshake: gain, build and serial questions that tell a
    // usable controller from one that must be restarted.
    bool validate() override;
    // Sends `name`/`value` without waiting and without the mutex; true
    // whatever the transfer gave.
    bool writeProperty(const QString& name, const QString& value) override;
    // Reads report 21 and returns its text part; always true.
    bool readProperty(const QString& name, QString& value) override;
    // Waits for a transfer of the reader thread before closing.
    void closeHandle() override;

    // One text exchange on report 21. `owner` is the process on whose behalf
    // the call is made, or null. Empty when the transfer fails.
    QString request(const QString& name, const QString& value = QString(), bool waitForReply = true,
                    VTNDeviceHIDRWProtocol* owner = nullptr);
    // One binary exchange: an 8-byte name and 64 data bytes. When `reply` is
    // given it receives the 64 answer bytes (zeros on a failed transfer,
    // "Error: device blocked" when refused). False when refused or a
    // transfer failed.
    bool requestBlock(const QString& name, const std::uint8_t* data, std::uint8_t* reply,
                      VTNDeviceHIDRWProtocol* owner = nullptr);
    // The settings-protocol version, read once with "sversion".
    float settingsVersion();

    bool sendReport();
    bool receiveReport();

    VTNClock* clock() const { return m_clock; }

    VTNTextReport::Buffer report{};
    int gainCache = -1;
    bool cacheEnabled = true;
    std::unique_ptr<VTNTimer> saveTimer;
    bool captureTouches = false;
    bool captureReport = false;
    float settingsVersionCache = -1.0f;
    qint64 lastSaveTime = 0;
    // Touch capture (vtndevicehidcapture.cpp). The poll timer is shared by
    // both captures; a timer stopped from inside its own tick is retired
    // and deleted later, never while it runs.
    std::unique_ptr<VTNTimer> pollTimer;
    std::vector<std::unique_ptr<VTNTimer>> retiredPollTimers;
    int pollInterval = 0;
    bool inPollTick = false;
    int touchReadFailures = 0;
    bool touchPollSlowed = false;
    std::unique_ptr<VTNTouchTracker> tracker;

    void startTouchPoll(int interval);
    void stopTouchPoll();
    void touchPollTick();
    void pollTouches();
    // Reads and decodes report 13 under the mutex; any thread.
    bool readTouchReport(VTNTouchContacts& contacts);
    void touchReportRead(bool ok, const VTNTouchContacts& contacts);
    int currentPollInterval() const;
    VTNDeviceHIDRWProtocol* lockOwner = nullptr;
    // Guards report, lockOwner and lastSaveTime; not recursive: no exchange
    // may start from inside another.
    mutable QMutex mutex;

    static const QString blockedAnswer;

    // Runs the touch (and later frame) transfers off the window's thread.
    // Declared last: it is destroyed first and waits for its transfer
    // before anything that transfer uses goes away.
    VTNDeviceReader reader;

private:
    friend class VTNDeviceHID;

    // Called with the mutex held: records an "ssave", delays a "dreset" that
    // follows one by less than a second.
    void pace(const QString& name);
    void sendSave();

    VTNClock* m_clock;
};
