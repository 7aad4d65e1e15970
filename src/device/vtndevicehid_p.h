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
    // Sends `name`/`value` without waiting and without the mutex; false when
    // the transfer failed, so that a load stops at a controller that no
    // longer answers instead of waiting out every remaining exchange, and
    // false (nothing sent) for a name longer than 8 bytes.
    bool writeProperty(const QString& name, const QString& value) override;
    // Reads report 21 and returns its text part; false when the transfer failed.
    bool readProperty(const QString& name, QString& value) override;
    // Waits for a transfer of the reader thread before closing.
    void closeHandle() override;
    // The same controller came back at a new interface path: swaps the
    // interface under the mutex (a touch read may be in flight on the reader
    // thread) and forgets what was read from the restarted controller.
    void takeOverInterface(std::unique_ptr<VTNHidConnection> newHandle, const QString& newPath,
                           const QString& newVersion);
    bool lastQueryTransferred() const override { return m_queryTransferred; }

    // One text exchange on report 21. `owner` is the process on whose behalf
    // the call is made, or null. Empty when the transfer fails;
    // nameTooLongAnswer, with nothing sent, for a name longer than 8 bytes.
    QString request(const QString& name, const QString& value = QString(), bool waitForReply = true,
                    VTNDeviceHIDRWProtocol* owner = nullptr);
    // The same exchange, telling a failed transfer (false, empty reply) from
    // an empty or refused answer (true).
    bool exchange(const QString& name, const QString& value, bool waitForReply, VTNDeviceHIDRWProtocol* owner,
                  QString* reply);
    // One binary exchange: an 8-byte name and 64 data bytes. When `reply` is
    // given it receives the 64 answer bytes (zeros on a failed transfer,
    // "Error: device blocked" when refused, nameTooLongAnswer for a name
    // longer than 8 bytes). False when refused or a transfer failed.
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
    // When the last "ssave" went out, on the clock's monotonic time (a
    // wall clock set back must not let a restart cut the flash write short);
    // no save yet while saveSent is false.
    qint64 lastSaveTime = 0;
    bool saveSent = false;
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
    // Whether a failed validation restarts the controller ("dreset"); the
    // manager clears it for the last attempt it makes.
    bool resetWhenUnusable = true;
    // Guards report, lockOwner and lastSaveTime; not recursive: no exchange
    // may start from inside another.
    mutable QMutex mutex;

    static const QString blockedAnswer;
    static const QString nameTooLongAnswer;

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
    // Both transfers of the last writeProperty/readProperty pair went through.
    bool m_queryTransferred = false;
    // writeProperty() began an exchange that readProperty() ends: other
    // programs are kept out until the answer has been read.
    bool m_propertyExchangeOpen = false;
    void endPropertyExchange();
};
