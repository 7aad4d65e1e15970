// Feature-report transfers per user action, as counted by the simulated
// controllers. On real USB every transfer is a control transfer of about a
// millisecond on the GUI thread, so these counts are the window's freezes:
//
//   start-up    the manager finds two controllers (an ORVA KESTO and a
//               Palvo 55), parks both in stand-by and the window selects
//               the first: its settings page binds to it;
//   selection   the page's controllers move to the other controller (the
//               Palvo page for the Palvo, the Kesto page back again);
//   setting     one threshold step on the selected controller, with the
//               reload of the other controllers that follows a write.
//
// The pages are built from the controllers the QML pages instantiate
// (src/qml/settings, src/qml/components), bound the way the page binds them.

#include "vtnblobrejectioncontroller.h"
#include "vtnblobrejectionpalvocontroller.h"
#include "vtndccontroller.h"
#include "vtndevicemanager.h"
#include "vtnfatoryresetcontroller.h"
#include "vtngaincontroller.h"
#include "vtnnumbertouchescontroller.h"
#include "vtnrestartcontroller.h"
#include "vtnsettingscontroller.h"
#include "vtnshieldcontroller.h"
#include "vtnsimbus.h"
#include "vtnsmoothcontroller.h"
#include "vtnsmoothpalvocontroller.h"
#include "vtnthresholdcontroller.h"
#include "vtnthresholdpalvocontroller.h"
#include "vtntouchmodecontroller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStandardPaths>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

// The controllers of the window bound to the selected controller: the
// settings controller of the main document, the top bar's touch mode and
// the settings page of the product family.
class Page
{
public:
    explicit Page(bool palvo)
    {
        add<VTNSettingsController>();
        add<VTNTouchModeController>(); // top bar
        add<VTNTouchModeController>(); // touch mode view
        add<VTNRestartController>();
        add<VTNFatoryResetController>();
        add<VTNNumberTouchesController>();
        if (palvo) {
            threshold = add<VTNThresholdPalvoController>();
            add<VTNBlobRejectionPalvoController>();
            add<VTNSmoothPalvoController>();
        } else {
            threshold = add<VTNThresholdController>();
            add<VTNGainController>();
            add<VTNShieldController>();
            add<VTNBlobRejectionController>();
            add<VTNSmoothController>();
        }
    }

    void bind(VTNDevice* device)
    {
        for (const auto& controller : m_controllers)
            controller->setDevice(device);
    }

    void stepThreshold()
    {
        if (auto* kesto = qobject_cast<VTNThresholdController*>(threshold))
            kesto->decrease();
        else if (auto* palvo = qobject_cast<VTNThresholdPalvoController*>(threshold))
            palvo->increase();
    }

    bool allActive() const
    {
        for (const auto& controller : m_controllers) {
            if (!controller->isActive())
                return false;
        }
        return true;
    }

    VTNDeviceController* threshold = nullptr;

private:
    template <typename T>
    T* add()
    {
        m_controllers.push_back(std::make_unique<T>());
        return static_cast<T*>(m_controllers.back().get());
    }

    std::vector<std::unique_ptr<VTNDeviceController>> m_controllers;
};

// Transfers (set-feature + get-feature) every controller has seen since the
// last call.
class Counter
{
public:
    explicit Counter(VTNSimBus& bus)
        : m_bus(bus)
    {
    }

    // Each action is a turn of the event loop of its own, as in the window.
    QList<int> take()
    {
        QCoreApplication::processEvents();
        QList<int> counts;
        for (const auto& controller : m_bus.controllers()) {
            counts.append(controller->setFeatureCount() + controller->getFeatureCount());
            // BENCH_NAMES=1: what each controller was asked, in order.
            if (qEnvironmentVariableIsSet("BENCH_NAMES"))
                qInfo() << controller->serialNumber() << controller->commandNames();
            controller->clearCommandLog();
        }
        return counts;
    }

private:
    VTNSimBus& m_bus;
};

QString describe(const QList<int>& counts)
{
    QStringList parts;
    int total = 0;
    for (const int n : counts) {
        parts.append(QString::number(n));
        total += n;
    }
    return QStringLiteral("%1 transfers (%2)").arg(total).arg(parts.join(QLatin1String(" + ")));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The stand-by switch at its default, whatever this user chose.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Vortane bench"));
    QTextStream out(stdout);

    VTNSimBus bus({VTNSimControllerConfig::forProduct(2), VTNSimControllerConfig::forProduct(32)});
    VTNDeviceManager manager(false, std::shared_ptr<VTNDevicePlatform>(&bus, [](VTNDevicePlatform*) {}));
    Counter counter(bus);

    VTNDcController dc;
    dc.setManager(&manager);
    QCoreApplication::processEvents(); // the manager starts on the next turn
    // The window selects the first controller on a later turn.
    QCoreApplication::processEvents();
    const QList<VTNDevice*> devices = manager.devices(VTNDevice::Hid);
    if (devices.size() != 2)
        qFatal("expected two simulated controllers, found %d", int(devices.size()));
    VTNDevice* kestoDevice = devices.at(0)->productID() == 32 ? devices.at(1) : devices.at(0);
    VTNDevice* palvoDevice = kestoDevice == devices.at(0) ? devices.at(1) : devices.at(0);

    auto kesto = std::make_unique<Page>(false);
    kesto->bind(kestoDevice);
    if (!kesto->allActive())
        qFatal("the Kesto page did not load");
    out << "start-up, two controllers:   " << describe(counter.take()) << "\n";

    // The window holds one page at a time: another product, another page.
    kesto.reset();
    auto palvo = std::make_unique<Page>(true);
    palvo->bind(palvoDevice);
    if (!palvo->allActive())
        qFatal("the Palvo page did not load");
    out << "selecting the Palvo 55:      " << describe(counter.take()) << "\n";

    palvo.reset();
    kesto = std::make_unique<Page>(false);
    kesto->bind(kestoDevice);
    out << "selecting the ORVA KESTO:    " << describe(counter.take()) << "\n";

    kesto->stepThreshold();
    out << "one threshold step (Kesto):  " << describe(counter.take()) << "\n";

    kesto.reset();
    palvo = std::make_unique<Page>(true);
    palvo->bind(palvoDevice);
    counter.take();
    palvo->stepThreshold();
    out << "one threshold step (Palvo):  " << describe(counter.take()) << "\n";
    return 0;
}
