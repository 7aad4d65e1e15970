#pragma once

#include "vtndevicecontroller.h"

#include <QList>
#include <QStringList>

class VTNSensorTest;
class VTNSensorTestControllerPrivate;

// Runs a sensor test on the bound controller for QML: the foil-health test
// when the controller has one, the grid test otherwise, and publishes the
// numbers of the bad columns and rows. A test that is replaced, or that the
// controller outlives, stops first (the device is unlocked) and still
// publishes what it found; one whose controller is unbound (or bound to
// another device) stops and its lines are cleared. Grid-test settings the controller would not take
// back are announced and tried again.
class VTNSensorTestController : public VTNDeviceController
{
    Q_OBJECT
    Q_PROPERTY(QList<int> cols READ cols WRITE setCols NOTIFY colsChanged)
    Q_PROPERTY(QList<int> rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    // The test last started (ProcessType), for bindings.
    Q_PROPERTY(int processType READ process NOTIFY runningChanged)
    Q_PROPERTY(QStringList unrestoredSettings READ unrestoredSettings NOTIFY restoreFailed)

public:
    enum ProcessType { FoilHealth = 0, GridTest = 1 };
    Q_ENUM(ProcessType)

    explicit VTNSensorTestController(QObject* parent = nullptr);
    ~VTNSensorTestController() override;

    QList<int> cols() const;
    void setCols(const QList<int>& cols);
    QList<int> rows() const;
    void setRows(const QList<int>& rows);
    bool isRunning() const;
    QStringList unrestoredSettings() const;
    VTNSensorTest* test() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void startProcess(ProcessType type);
    Q_INVOKABLE int process() const;
    Q_INVOKABLE void clear();
    // Tries again to put back the settings a grid test could not; true when
    // nothing is outstanding any more.
    Q_INVOKABLE bool retryRestore();

signals:
    void colsChanged(const QList<int>& cols);
    void rowsChanged(const QList<int>& rows);
    void runningChanged(bool running);
    void finish();
    // The controller kept test values of these settings ("capmode", "gain",
    // "fmode"): the user must be told.
    void restoreFailed(const QStringList& settings);

protected:
    bool load(VTNDeviceClient& client) override;

private slots:
    void hasTerminated();
    void failed();

private:
    VTNSensorTestControllerPrivate* d();
    const VTNSensorTestControllerPrivate* d() const;
    void collect(VTNSensorTest* test);
    void retire();
};
