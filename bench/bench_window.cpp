// Feature-report transfers per action in the real window: the main document
// on two simulated controllers (an ORVA KESTO and a Palvo 55), counted by the
// simulator. Start-up (until the first settings page is loaded), Tab to the
// Palvo 55, Tab back, and "-" (one threshold step) on the ORVA KESTO.
// Runs without a display: QT_QPA_PLATFORM=offscreen build/bench/bench_window

#include "vtnapplication.h"
#include "vtndevicemanager.h"
#include "vtnlaunchmodes.h"
#include "vtnqmltypes.h"
#include "vtnsimbus.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>

namespace {

// Lets the window settle: the event loop runs until nothing has been sent
// to a controller for a while.
void settle(VTNSimBus& bus)
{
    int last = -1;
    for (;;) {
        QTest::qWait(300);
        int now = 0;
        for (const auto& controller : bus.controllers())
            now += controller->setFeatureCount();
        if (now == last)
            return;
        last = now;
    }
}

QString take(VTNSimBus& bus)
{
    settle(bus);
    QStringList parts;
    int total = 0;
    for (const auto& controller : bus.controllers()) {
        const int n = controller->setFeatureCount() + controller->getFeatureCount();
        // BENCH_NAMES=1: what each controller was asked, in order.
        if (qEnvironmentVariableIsSet("BENCH_NAMES"))
            qInfo() << controller->serialNumber() << controller->commandNames();
        parts.append(QString::number(n));
        total += n;
        controller->clearCommandLog();
    }
    return QStringLiteral("%1 transfers (%2)").arg(total).arg(parts.join(QLatin1String(" + ")));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
    QSettings().setValue(QStringLiteral("firstUse"), false);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    VTNQmlTypes::registerAll();
    QTextStream out(stdout);

    auto bus = std::make_shared<VTNSimBus>(
        QList<VTNSimControllerConfig>{VTNSimControllerConfig::forProduct(2), VTNSimControllerConfig::forProduct(32)});
    VTNDeviceManager manager(true, bus);
    QQmlApplicationEngine engine;
    VTNLaunchModes launchModes(QStringList{QStringLiteral("bench_window"), QStringLiteral("-ignoreprivacy")}, &engine);
    VTNApplication::publish(engine.rootContext(), &manager);
    engine.rootContext()->setContextProperty(QStringLiteral("savingNoticeDelay"), QVariant(0));
    engine.load(QUrl(QStringLiteral("qrc:/Main")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        qFatal("the main document did not load");
    if (!QTest::qWaitFor([&] { return manager.devices().size() == 2; }, 10000))
        qFatal("the simulated controllers did not show up");
    out << "start-up, two controllers:   " << take(*bus) << "\n";

    QTest::keyClick(window, Qt::Key_Tab);
    out << "selecting the Palvo 55:      " << take(*bus) << "\n";
    QTest::keyClick(window, Qt::Key_Tab);
    out << "selecting the ORVA KESTO:    " << take(*bus) << "\n";
    QTest::keyClick(window, Qt::Key_Minus);
    out << "one threshold step (Kesto):  " << take(*bus) << "\n";
    return 0;
}
