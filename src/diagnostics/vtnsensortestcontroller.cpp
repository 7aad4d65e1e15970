#include "vtnsensortestcontroller.h"

#include "vtndevicecontroller_p.h"
#include "vtndevicehid.h"
#include "vtnsensortest.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcSensorTest)

class VTNSensorTestControllerPrivate : public VTNDeviceControllerPrivate
{
public:
    QPointer<VTNSensorTest> test;
    // The controller the test runs on.
    QPointer<VTNDevice> testDevice;
    int process = VTNSensorTestController::FoilHealth;
    QList<int> cols;
    QList<int> rows;
    // A grid test whose settings are still to be put back, and its device.
    QPointer<VTNGridTest> pendingRestore;
    QPointer<VTNDeviceHID> pendingDevice;
    QStringList unrestored;
};

VTNSensorTestController::VTNSensorTestController(QObject* parent)
    : VTNDeviceController(*new VTNSensorTestControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
    // A test belongs to the controller it runs on: bound to another one, or
    // to none (the sensor tools closed), this one stops the test now, which
    // gives that controller back as it was, and its lines are not shown for
    // the new one.
    connect(this, &VTNDeviceController::deviceChanged, this, [this](VTNDevice* device) {
        if (!d()->test || !d()->test->isRunning() || d()->testDevice == device)
            return;
        retire();
        clear();
    });
}

VTNSensorTestController::~VTNSensorTestController()
{
    // The running test stops now, while this controller still exists to
    // hear of it, so the device is never left locked.
    retire();
    delete d()->pendingRestore.data();
}

VTNSensorTestControllerPrivate* VTNSensorTestController::d()
{
    return static_cast<VTNSensorTestControllerPrivate*>(d_ptr.get());
}

const VTNSensorTestControllerPrivate* VTNSensorTestController::d() const
{
    return static_cast<const VTNSensorTestControllerPrivate*>(d_ptr.get());
}

bool VTNSensorTestController::load(VTNDeviceClient&)
{
    return qobject_cast<VTNDeviceHID*>(device()) != nullptr;
}

QList<int> VTNSensorTestController::cols() const
{
    return d()->cols;
}

void VTNSensorTestController::setCols(const QList<int>& cols)
{
    d()->cols = cols;
    emit colsChanged(cols);
}

QList<int> VTNSensorTestController::rows() const
{
    return d()->rows;
}

void VTNSensorTestController::setRows(const QList<int>& rows)
{
    d()->rows = rows;
    emit rowsChanged(rows);
}

bool VTNSensorTestController::isRunning() const
{
    return d()->test && d()->test->isRunning();
}

QStringList VTNSensorTestController::unrestoredSettings() const
{
    return d()->unrestored;
}

VTNSensorTest* VTNSensorTestController::test() const
{
    return d()->test;
}

int VTNSensorTestController::process() const
{
    return d()->process;
}

void VTNSensorTestController::clear()
{
    setCols({});
    setRows({});
}

void VTNSensorTestController::start()
{
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (!hid || hid->mode() != VTNDevice::Hid)
        return;
    startProcess(VTNFoilHealth().deviceHasFeature(hid) ? FoilHealth : GridTest);
}

void VTNSensorTestController::startProcess(ProcessType type)
{
    auto* hid = qobject_cast<VTNDeviceHID*>(device());
    if (!hid || hid->mode() != VTNDevice::Hid)
        return;
    // Settings an earlier grid test left behind go back first.
    retryRestore();
    retire();
    VTNSensorTestControllerPrivate* p = d();
    p->process = type;
    VTNSensorTest* test = type == FoilHealth ? static_cast<VTNSensorTest*>(new VTNFoilHealth)
                                             : static_cast<VTNSensorTest*>(new VTNGridTest);
    p->test = test;
    p->testDevice = hid;
    connect(test, &VTNSensorTest::hasTerminated, this, &VTNSensorTestController::hasTerminated);
    connect(test, &VTNSensorTest::failed, this, &VTNSensorTestController::failed);
    if (auto* grid = qobject_cast<VTNGridTest*>(test)) {
        connect(grid, &VTNGridTest::restoreFailed, this, [this, grid, hid](const QStringList& settings) {
            if (d()->pendingRestore && d()->pendingRestore != grid && d()->pendingRestore != d()->test)
                d()->pendingRestore->deleteLater();
            d()->pendingRestore = grid;
            d()->pendingDevice = hid;
            d()->unrestored = settings;
            emit restoreFailed(settings);
        });
    }
    test->start(hid);
    emit runningChanged(isRunning());
}

bool VTNSensorTestController::retryRestore()
{
    VTNSensorTestControllerPrivate* p = d();
    if (!p->pendingRestore)
        return true;
    if (!p->pendingDevice)
        return false;
    if (!p->pendingRestore->retryRestore(p->pendingDevice))
        return false;
    p->unrestored.clear();
    VTNGridTest* done = p->pendingRestore;
    p->pendingRestore = nullptr;
    if (done != p->test)
        done->deleteLater();
    emit restoreFailed({});
    return true;
}

void VTNSensorTestController::collect(VTNSensorTest* test)
{
    disconnect(test, &VTNSensorTest::hasTerminated, this, &VTNSensorTestController::hasTerminated);
    disconnect(test, &VTNSensorTest::failed, this, &VTNSensorTestController::failed);
    setCols(test->badColumns());
    setRows(test->badRows());
    test->stop();
    emit runningChanged(isRunning());
    emit finish();
}

void VTNSensorTestController::hasTerminated()
{
    if (auto* test = qobject_cast<VTNSensorTest*>(sender()))
        collect(test);
}

void VTNSensorTestController::failed()
{
    qCWarning(lcSensorTest) << "failed";
    if (auto* test = qobject_cast<VTNSensorTest*>(sender()))
        collect(test);
}

// The current test stops (publishing what it found when it was still
// running) and goes later, never inside one of its own signals.
void VTNSensorTestController::retire()
{
    VTNSensorTestControllerPrivate* p = d();
    VTNSensorTest* test = p->test;
    p->test = nullptr;
    if (!test)
        return;
    if (test->isRunning())
        collect(test);
    test->disconnect(this);
    if (test != p->pendingRestore)
        test->deleteLater();
}
