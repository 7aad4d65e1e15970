#pragma once

#include "vtndevicehid.h"
#include "vtndevicerframe_p.h"
#include "vtntextreport.h"

#include <QMutex>

#include <memory>

class VTNClock;
class VTNTimer;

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
    bool lastQueryTransferred() const override { return m_queryTransferred; }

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
    // Object-recognition switches, stored here until the touch tracker holds them.
    bool objectRecognition = false;
    int objectRecognitionSpec = 0;
    VTNDeviceHIDRWProtocol* lockOwner = nullptr;
    // Guards report, lockOwner and lastSaveTime; not recursive: no exchange
    // may start from inside another.
    mutable QMutex mutex;

    static const QString blockedAnswer;

private:
    friend class VTNDeviceHID;

    // Called with the mutex held: records an "ssave", delays a "dreset" that
    // follows one by less than a second.
    void pace(const QString& name);
    void sendSave();

    VTNClock* m_clock;
    // Both transfers of the last writeProperty/readProperty pair went through.
    bool m_queryTransferred = false;
};
