/*
 * Private state behind the sensor tests: a shared base holds the bound device and its HID
 * internals, the size, the line results, the result frame and the run flags, and two subclasses
 * add what the foil-health and grid tests keep between exchanges. A test keeps no stored block, so
 * the protocol's storage hooks report nothing to copy and refuse every push and pull. The public
 * test classes reach this state through d(), fd() and gd().
 */
#pragma once

#include "vtndevicehidprocessprotocol_p.h"
#include "vtnsensortest.h"

#include <QMetaObject>
#include <QStringList>

#include <memory>

class VTNClock;
class VTNDeviceHIDPrivate;
class VTNDeviceReadFrame;
class VTNTimer;

class VTNSensorTestPrivate : public VTNDeviceHIDProcessProtocolPrivate
{
public:
    explicit VTNSensorTestPrivate(const QString& testName) : name(testName) {}
    ~VTNSensorTestPrivate() override;

    // A test has no stored block.
    std::size_t dataSize() const override { return 0; }
    void copyTo(std::uint8_t*) const override {}
    void copyFrom(const std::uint8_t*) override {}
    bool pushToDevice(VTNDeviceHIDPrivate*) override { return false; }
    bool pullFromDevice(VTNDeviceHIDPrivate*) override { return false; }

    // Each concrete test supplies these three: starting its run on the controller, ending it
    // there, and painting what it found into a frame.
    virtual bool startOnDevice(VTNSensorTest* q) = 0;
    virtual bool stopOnDevice(VTNSensorTest* q) = 0;
    virtual void paintResult(VTNFrame* frame) = 0;

    void setDevice(VTNDeviceHID* d);
    void resize(const QSize& newSize);
    QString ask(VTNSensorTest* q, const QString& property, const QString& value = QString());
    VTNClock* clock() const;

    VTNDeviceHID* device = nullptr;
    VTNDeviceHIDPrivate* hid = nullptr;
    QSize size;
    QString name;
    std::vector<VTNSensorLineInfo> cols;
    std::vector<VTNSensorLineInfo> rows;
    VTNFrame result{QSize(1, 1), 1};
    bool running = false;
    bool locked = false;
    bool hasResult = false;
    // Handle of one connection, kept so that exactly that connection can be dropped again later.
    QMetaObject::Connection removedConnection;
};

class VTNFoilHealthPrivate : public VTNSensorTestPrivate
{
public:
    VTNFoilHealthPrivate() : VTNSensorTestPrivate(QStringLiteral("Foil health")) {}
    ~VTNFoilHealthPrivate() override;
    bool startOnDevice(VTNSensorTest* q) override;
    bool stopOnDevice(VTNSensorTest* q) override;
    void paintResult(VTNFrame* frame) override;

    QByteArray cells;
    QSize cellsSize;
    bool foilIsOK = false;
    // A point in time as a number; the test uses it together with kMaxRunMs and the timer below.
    qint64 deadline = 0;
    std::unique_ptr<VTNTimer> timer;
    VTNClock* timerClock = nullptr;
};

class VTNGridTestPrivate : public VTNSensorTestPrivate
{
public:
    VTNGridTestPrivate() : VTNSensorTestPrivate(QStringLiteral("Grid test")) {}
    ~VTNGridTestPrivate() override;
    bool startOnDevice(VTNSensorTest* q) override;
    bool stopOnDevice(VTNSensorTest* q) override;
    void paintResult(VTNFrame* frame) override;
    bool restore(VTNSensorTest* q);

    VTNDeviceReadFrame* reader = nullptr;
    std::unique_ptr<VTNTimer> timer;
    VTNClock* timerClock = nullptr;
    int requests = 0;
    int savedCapmode = -1;
    int savedGain = -1;
    QString savedFmode;
    // Setting names, as listed by unrestoredSettings(); retryRestore() works on the ones still
    // held here.
    QStringList unrestored;
};
