#pragma once

// A device over one simulated controller, for the setting-controller tests.

#include "vtndevicehid.h"
#include "vtnmanualclock.h"
#include "vtnsimdevice.h"
#include "vtnsimhidbackend.h"

#include <QtTest>

struct SettingRig
{
    VTNManualClock clock;
    std::unique_ptr<VTNSimHidBackend> backend;
    std::shared_ptr<VTNSimController> sim;
    std::unique_ptr<VTNDeviceHID> device;

    // `revision`: the two serial characters after the product ID ("20":
    // revision 2).
    static VTNSimControllerConfig config(int productId, const QString& revision = QStringLiteral("20"),
                                         quint16 firmware = 0)
    {
        VTNSimControllerConfig c;
        c.productId = productId;
        c.serialNumber = VTNSimControllerConfig::makeSerial(productId, 0, revision);
        c.firmwareRelease = firmware;
        return c.completed();
    }

    bool attach(const VTNSimControllerConfig& c)
    {
        device.reset();
        backend = std::make_unique<VTNSimHidBackend>();
        sim = backend->addController(c);
        if (!sim)
            return false;
        device = openSimulatedHid(*backend, &clock);
        if (device)
            sim->clearCommandLog();
        return device != nullptr;
    }

    // "name=value" presets, stored without checks.
    void preset(const QStringList& settings)
    {
        for (const QString& s : settings) {
            const int eq = s.indexOf(QLatin1Char('='));
            sim->setValue(s.left(eq).toLatin1(), s.mid(eq + 1).toLatin1());
        }
    }

    // "name=answer": the command answers this instead of running.
    void override(const QStringList& answers)
    {
        for (const QString& s : answers) {
            const int eq = s.indexOf(QLatin1Char('='));
            sim->setAnswerOverride(s.left(eq).toLatin1(), s.mid(eq + 1).toLatin1());
        }
    }

    // The values sent with `name`, in order (queries have empty values).
    QStringList sent(const QByteArray& name) const
    {
        QStringList values;
        for (const VTNSimCommand& command : sim->commandLog()) {
            if (command.name == name && !command.value.isEmpty())
                values << QString::fromLatin1(command.value);
        }
        return values;
    }

    int count(const QByteArray& name) const { return sim->commandNames().count(name); }
    QString value(const QByteArray& name) const { return QString::fromLatin1(sim->value(name)); }
};
