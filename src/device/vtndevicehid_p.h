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
    // Sends `name`/`value` without waiting and without the mutex; false when
    // the transfer failed, so that a load stops at a controller that no
    // longer answers instead of waiting out every remaining exchange, and
    // false (nothing sent) for a name longer than 8 bytes.
    bool writeProperty(const QString& name, const QString& value) override;
    // Reads report 21 and returns its text part; false when the transfer failed.
    bool readProperty(const QString& name, QString& value) override;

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
    qint64 lastSaveTime = 0;
    // Object-recognition switches, stored here until the touch tracker holds them.
    bool objectRecognition = false;
    int objectRecognitionSpec = 0;
    VTNDeviceHIDRWProtocol* lockOwner = nullptr;
    // Whether a failed validation restarts the controller ("dreset"); the
    // manager clears it for the last attempt it makes.
    bool resetWhenUnusable = true;
    // Guards report, lockOwner and lastSaveTime; not recursive: no exchange
    // may start from inside another.
    mutable QMutex mutex;

    static const QString blockedAnswer;
    static const QString nameTooLongAnswer;

private:
    friend class VTNDeviceHID;

    // Called with the mutex held: records an "ssave", delays a "dreset" that
    // follows one by less than a second.
    void pace(const QString& name);
    void sendSave();

    VTNClock* m_clock;
};
