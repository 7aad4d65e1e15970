#pragma once

#include "vtndevicehidprocessprotocol.h"

class VTNAutoTuneProcessPrivate;

// The controller's own tuning of gain, threshold and the settings that go
// with them ("dtune"), as one long-running process: start() asks the
// controller to begin, then its status is read every queryStep ms and turned
// into progress and state signals until it is done, failed or stopped.
//
// While it runs the process holds the device lock, so no other writer
// changes the controller under the tuning, and it makes its exchanges as
// the lock's owner. Every poll is bounded: a run that is not over within
// kMaxRunMs of the clock, or whose status cannot be read kMaxFailedReads
// times in a row, fails. Exactly one of processDone(), processFailed() or
// processStopped() ends a run; the lock is released before it is emitted.
// A process destroyed while running stops the controller's run first.
class VTNAutoTuneProcess : public VTNDeviceHIDProcessProtocol
{
    Q_OBJECT

public:
    enum ProcState { Initial = -1, Stopped = 0, NoisePhase = 1, TouchPhase = 2, Done = 3, Failed = 4 };
    Q_ENUM(ProcState)

    static constexpr int kDefaultQueryStep = 100;
    // The touch phase waits for the user's finger: generous, but bounded.
    static constexpr int kMaxRunMs = 15 * 60 * 1000;
    static constexpr int kMaxFailedReads = 20;

    // The device is asked once whether it can tune itself; `parent` owns
    // the process (null: the caller does).
    explicit VTNAutoTuneProcess(VTNDeviceHID* device, QObject* parent = nullptr);
    ~VTNAutoTuneProcess() override;

    // The controller can tune itself: ORVA KESTO or LUMO (product 2 or 4),
    // board revision 2 or later (third character of the serial number a
    // digit above 1), and "dtune" answers without an error.
    bool isValid() const;
    int gain() const;
    int bmode() const;
    int threshold() const;
    int tdelayn() const;
    int tidlee() const;
    int tstrong() const;
    int procState() const;
    int queryStep() const;
    void setQueryStep(int ms);
    bool isRunning() const;

    void start();
    void start(VTNDeviceHID* device) override;
    // Asks the controller to end its run and stops polling; may be called
    // any number of times.
    void stop() override;
    bool terminated() override;

    bool readDataFromDevice(VTNDeviceHID* device) override;
    bool writeDataToDevice(VTNDeviceHID* device) override;
    void clearDataOnDevice(VTNDeviceHID* device) override;
    bool deviceHasFeature(VTNDeviceHID* device) override;

    // The answer to "dtune" reads as a device that can tune itself.
    static bool isTuneAnswer(const QString& answer);
    // The progress 0..100 of a "gain_noise" status, -1 when it does not parse.
    static int noiseProgress(const QString& status);
    // The touch state (0..6) of a "gain_touch" status.
    static int touchState(const QString& status);

signals:
    void processGainNoise(int progress);
    void processGainTouch(int procState);
    void processDone();
    void processFailed();
    void processStopped();

private:
    void queryProcessStatus();
    // Ends the run: stops polling and releases the device.
    void finishRun();
    void deviceGone();
    VTNAutoTuneProcessPrivate* d();
    const VTNAutoTuneProcessPrivate* d() const;
};
