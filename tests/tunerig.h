#pragma once

// One simulated ORVA KESTO (or another product) that tunes itself on the
// manual clock, with frames and the controller's own sensor test, for the
// auto-tune and configuration-wizard tests.

#include "settingrig.h"
#include "vtndevicehid_p.h"
#include "vtnsimautotune.h"
#include "vtnsimframes.h"
#include "vtnsimsensortest.h"

struct TuneRig : SettingRig
{
    VTNSimTuneConfig tune;
    VTNSimSensorConfig sensor;

    // Tests and processes deleted later still hold timers of this clock.
    ~TuneRig() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    bool attachTuning(int productId = 2, const QString& revision = QStringLiteral("20"))
    {
        if (!attach(config(productId, revision)))
            return false;
        VTNSimAutoTune::install(*sim, &clock, tune);
        VTNSimFrameConfig frames;
        frames.rawBytesPerCell = 1;
        VTNSimFrames::install(*sim, nullptr, &clock, frames);
        sensor.cells = device->frameSize();
        VTNSimSensorTest::install(*sim, sensor);
        device->d_func()->valid = true;
        device->d_func()->reader.setThreaded(false);
        sim->clearCommandLog();
        return true;
    }

    bool deviceIsFree() const
    {
        return device->d_func()->request(QStringLiteral("dfps")) != QLatin1String("Error: device blocked");
    }

    // Advances the clock in steps of `step` ms until `done` holds or `limit`
    // ms have passed; false on the limit.
    template <typename Done>
    bool advanceUntil(Done done, qint64 limit, int step = 10)
    {
        for (qint64 t = 0; t <= limit; t += step) {
            if (done())
                return true;
            clock.advance(step);
        }
        return done();
    }
};
