#pragma once

#include "vtndevicedfu.h"
#include "vtndevicehid.h"
#include "vtndevicemanager.h"
#include "vtnfirmwarecontroller.h"
#include "vtnmanualclock.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtnsimdfuloader.h"
#include "vtnsimusbbackend.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One simulated controller of `product` on a manual clock, with a firmware
// controller bound to it and a loader without poll waits (the download runs
// on its worker thread, so the manual clock only moves on this thread).
// Header-only: for tests that link the controllers.
struct VTNFirmwareBench
{
    explicit VTNFirmwareBench(int product = 2)
        : bus(std::make_shared<VTNSimBus>(QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(product)},
                                          &clock))
        , manager(true, bus)
    {
        sim = bus->controllers().first();
        serial = sim->serialNumber();
        manager.start();
        firmware.setDeviceManager(&manager);
        firmware.setClock(&clock);
        firmware.setDevice(manager.findDeviceBySerial(serial));
        VTNSimDfuLoaderConfig c = loader()->config();
        c.writePollTimeout = c.erasePollTimeout = c.manifestPollTimeout = 0;
        loader()->setConfig(c);
    }

    std::shared_ptr<VTNSimDfuLoader> loader() { return static_cast<VTNSimUsbBackend&>(bus->usb()).loader(serial); }

    VTNDeviceHID* hid() const { return qobject_cast<VTNDeviceHID*>(manager.findDeviceBySerial(serial)); }

    // Lets the update run: events, and the clock in steps while no download
    // runs on the worker thread. Bounded in turns.
    void runUpdate()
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

    VTNManualClock clock;
    std::shared_ptr<VTNSimBus> bus;
    VTNDeviceManager manager;
    std::shared_ptr<VTNSimController> sim;
    QString serial;
    QTemporaryDir dir;
    VTNFirmwareController firmware;
};
