#pragma once

// One simulated controller behind an opened device, for the feature tests.

#include "vtndevicehid.h"
#include "vtndevicehid_p.h"
#include "vtnmanualclock.h"
#include "vtnsimdevice.h"
#include "vtnsimhidbackend.h"

#include <QStringList>

#include <memory>

struct FeatureSim
{
    VTNManualClock clock;
    std::unique_ptr<VTNSimHidBackend> backend = std::make_unique<VTNSimHidBackend>();
    std::shared_ptr<VTNSimController> controller;
    std::unique_ptr<VTNDeviceHID> device;

    // `settings` empty: the product's current settings version. `ordinal`
    // tells controllers of the same product apart.
    explicit FeatureSim(int product, const QString& settings = QString(), int ordinal = 0, quint16 firmware = 0)
    {
        VTNSimControllerConfig config;
        config.productId = product;
        config.serialNumber = VTNSimControllerConfig::makeSerial(product, ordinal);
        config.settingsVersion = settings;
        config.firmwareRelease = firmware;
        controller = backend->addController(config);
        device = openSimulatedHid(*backend, &clock);
        controller->clearCommandLog();
    }

    VTNDeviceHIDPrivate* hid() const { return device->d_func(); }

    QString ask(const QString& name, const QString& value = QString()) const
    {
        return hid()->request(name, value);
    }

    QStringList names() const
    {
        QStringList list;
        for (const QByteArray& name : controller->commandNames())
            list << QString::fromLatin1(name);
        return list;
    }

    // The commands received whose name is `name` (binary ones with their payload).
    QList<VTNSimCommand> commands(const QByteArray& name) const
    {
        QList<VTNSimCommand> list;
        for (const VTNSimCommand& c : controller->commandLog()) {
            if (c.name == name)
                list << c;
        }
        return list;
    }
};
