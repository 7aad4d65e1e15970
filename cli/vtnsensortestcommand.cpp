/*
 * Picks a sensor test, starts it on the controller and waits in a local event loop until it
 * terminates, fails or times out, then prints the bad columns and rows. The result is Failure when
 * no device is found or the test fails or runs out of time, kBadLines when any line is bad, and Ok
 * otherwise.
 */
#include "vtnsensortestcommand.h"

#include "vtncli.h"
#include "vtnclicontroller.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtnsensortest.h"

#include <QEventLoop>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <memory>

QString VTNSensorTestCommand::lineList(const QList<int>& lines)
{
    if (lines.isEmpty())
        return QStringLiteral("none");
    QStringList numbers;
    for (int line : lines)
        numbers << QString::number(line);
    return numbers.join(QLatin1Char(' '));
}

int VTNSensorTestCommand::run(VTNDeviceManager& manager, const QString& serial, Kind kind, QTextStream& out,
                              QTextStream& err)
{
    VTNDeviceHID* device = VTNCliController::findHid(manager, serial, err);
    if (!device)
        return VTNCli::Failure;
    bool foil = kind == Foil;
    // Automatic asks a temporary VTNFoilHealth whether the device has the feature.
    if (kind == Automatic)
        foil = VTNFoilHealth().deviceHasFeature(device);
    std::unique_ptr<VTNSensorTest> test;
    if (foil)
        test = std::make_unique<VTNFoilHealth>();
    else
        test = std::make_unique<VTNGridTest>();

    QEventLoop loop;
    bool done = false;
    bool failed = false;
    QStringList unrestored;
    QObject::connect(test.get(), &VTNSensorTest::hasTerminated, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(test.get(), &VTNSensorTest::failed, &loop, [&] {
        failed = true;
        loop.quit();
    });
    // Only the grid test reports settings it could not put back.
    if (auto* grid = qobject_cast<VTNGridTest*>(test.get())) {
        QObject::connect(grid, &VTNGridTest::restoreFailed, &loop,
                         [&](const QStringList& settings) { unrestored = settings; });
    }
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(kTimeoutMs);
    test->start(device);
    // The test may end inside start, setting a flag, and then the loop is not entered; otherwise
    // it runs until hasTerminated, failed or kTimeoutMs.
    if (!done && !failed && test->isRunning())
        loop.exec();
    // Stopped on every path, including after a timeout.
    test->stop();

    // Reported even when the test itself ended well.
    if (!unrestored.isEmpty()) {
        err << "Controller " << device->serialNumber() << " kept the test's values of " << unrestored.join(", ")
            << ": set them back by hand.\n";
    }
    // `done` is false both on failure and on timeout; `failed` picks the message.
    if (!done) {
        err << test->name() << " of " << device->serialNumber()
            << (failed ? QStringLiteral(" failed.\n") : QStringLiteral(" did not end in time.\n"));
        return VTNCli::Failure;
    }
    const QList<int> cols = test->badColumns();
    const QList<int> rows = test->badRows();
    out << test->name() << " of " << device->serialNumber() << "\n";
    out << "bad columns: " << lineList(cols) << "\n";
    out << "bad rows: " << lineList(rows) << "\n";
    // Any bad line gives kBadLines (3).
    return cols.isEmpty() && rows.isEmpty() ? VTNCli::Ok : kBadLines;
}
