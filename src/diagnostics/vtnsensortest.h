#pragma once

#include "vtndevicehidprocessprotocol.h"
#include "vtnframe.h"

#include <QByteArray>
#include <QList>
#include <QSize>

#include <vector>

class VTNDevice;
class VTNFoilHealthPrivate;
class VTNGridTestPrivate;
class VTNSensorTestPrivate;

// What a sensor test found out about one column or row of electrodes.
class VTNSensorLineInfo
{
public:
    virtual ~VTNSensorLineInfo();

    void reset();
    bool isBad() const { return status != 0; }

    // 0 good; 2, 3, 4 or 5 the kind of defect.
    quint8 status = 0;
    // Grid test: percentile spread of the line's values; 255 = no data.
    quint8 spread = 0;
    // Grid test, columns: most frequent raw value.
    quint8 mode = 0;
    // Grid test, columns: mean raw value.
    int mean = 0;
    // Grid test, columns: 1 when the column is stuck at an extreme value.
    int flat = 0;
};

// A test that finds broken sensor lines of one controller. It locks the
// device while it runs and makes its exchanges as the lock's owner. stop()
// may be called any number of times, also from inside the test's own
// signals; a test destroyed while running stops first, so the device is
// never left locked.
class VTNSensorTest : public VTNDeviceHIDProcessProtocol
{
    Q_OBJECT

public:
    ~VTNSensorTest() override;

    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    void clearDataOnDevice(VTNDeviceHID* device) override;
    void start(VTNDeviceHID* device) override;
    void stop() override;
    bool terminated() override;

    QString name() const;
    QSize size() const;
    bool isRunning() const;
    const std::vector<VTNSensorLineInfo>& cols() const;
    const std::vector<VTNSensorLineInfo>& rows() const;
    // Indices of the bad lines, ascending.
    QList<int> badColumns() const;
    QList<int> badRows() const;
    VTNFrame* resultFrame();

signals:
    void frameResultReady(VTNFrame* frame);

public slots:
    void processResult();
    void deviceRemoved(VTNDevice* device);
    void deviceRemoved(VTNDeviceHID* device);

protected:
    VTNSensorTest(VTNSensorTestPrivate* dd, VTNDeviceHID* device, QObject* parent = nullptr);
    VTNSensorTestPrivate* d();
    const VTNSensorTestPrivate* d() const;
    // Ends the run with failed(), then stops (which releases the device).
    void fail();
    // The run is complete: paints the result, announces it and stops.
    void finishRun();
};

// The foil-health test the controller runs by itself ("foilh"): started,
// polled until done, its cell bitmap fetched in blocks and every line
// classified from it.
class VTNFoilHealth : public VTNSensorTest
{
    Q_OBJECT

public:
    // How long a run may take before it counts as failed.
    static constexpr int kMaxRunMs = 120000;
    static constexpr int kPollMs = 500;
    static constexpr int kFetchDelayMs = 1000;
    static constexpr int kCellsPerBlock = 480;
    static constexpr int kBytesPerBlock = 60;

    explicit VTNFoilHealth(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);
    ~VTNFoilHealth() override;

    // Starts the test (false only without a HID device).
    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;
    void start(VTNDeviceHID* device) override;

    bool foilIsOK() const;
    // One byte per cell, row-major: 1 good, 0 bad.
    QByteArray bufferCells() const;

    static int blockCount(const QSize& size);
    // Classifies every line from the cell map (w x h bytes, non-zero good);
    // false when the foil is not OK. A map of the wrong size marks nothing.
    static bool screenLines(const QByteArray& goodCells, const QSize& size, std::vector<VTNSensorLineInfo>& cols,
                            std::vector<VTNSensorLineInfo>& rows);
    // The cell map from the bitmap the controller sends (bit k of byte k / 8,
    // least significant first); cells the bitmap does not reach are bad.
    static QByteArray cellsFromBitmap(const QByteArray& bitmap, const QSize& size);

private:
    void checkRunningStatus();
    void getResult();
    VTNFoilHealthPrivate* fd();
    const VTNFoilHealthPrivate* fd() const;
};

// The grid test the program runs: the controller switched to raw frames at
// gain 0, one frame grabbed and every line classified from its statistics;
// the controller's settings are restored when it stops.
class VTNGridTest : public VTNSensorTest
{
    Q_OBJECT

public:
    static constexpr int kFrameIntervalMs = 32;
    // Frames asked for before the run counts as failed.
    static constexpr int kMaxFrameRequests = 100;
    // Restores tried before the user is told the settings could not be put back.
    static constexpr int kRestoreAttempts = 3;

    explicit VTNGridTest(VTNDeviceHID* device = nullptr, QObject* parent = nullptr);
    ~VTNGridTest() override;

    bool deviceHasFeature(VTNDeviceHID* device) override;
    void start(VTNDeviceHID* device) override;
    // Settings the last stop could not put back ("capmode", "gain", "fmode");
    // empty when all were restored.
    QStringList unrestoredSettings() const;
    // Tries the restore of the settings still outstanding again.
    bool retryRestore(VTNDeviceHID* device);
    void stop() override;

    // The analysis of one raw frame (values 0..255, w x h row-major).
    static void analyse(const QByteArray& frame, const QSize& size, std::vector<VTNSensorLineInfo>& cols,
                        std::vector<VTNSensorLineInfo>& rows);

signals:
    // Some settings could not be restored after the retries: the user must know.
    void restoreFailed(const QStringList& settings);

private slots:
    void requestNewFrame();
    void executeTest(VTNFrame* frame);
    void abortTest();
    void deviceGone();

private:
    VTNGridTestPrivate* gd();
    const VTNGridTestPrivate* gd() const;
    friend class VTNGridTestPrivate;
};
