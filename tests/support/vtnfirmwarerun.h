#pragma once

#include "vtndevicedfu.h"
#include "vtndevicemanager.h"
#include "vtnfirmwarecontroller.h"
#include "vtnmanualclock.h"

#include <QCoreApplication>
#include <QTest>

// Lets an update of `firmware` run on simulated controllers: events, and the
// manual clock in steps while no download runs on the worker thread (which
// reads the clock itself). Bounded in turns. Header-only: for tests that link
// the controllers.
inline void runFirmwareUpdate(VTNFirmwareController& firmware, VTNDeviceManager& manager, const QString& serial,
                              VTNManualClock& clock)
{
    for (int turn = 0; turn < 20000 && firmware.upgrading(); ++turn) {
        auto* dfu = qobject_cast<VTNDeviceDFU*>(manager.findDeviceBySerial(serial));
        if (dfu && dfu->isUploading()) {
            QTest::qWait(1);
            continue;
        }
        QCoreApplication::processEvents();
        clock.advance(50);
    }
    QCoreApplication::processEvents();
}
