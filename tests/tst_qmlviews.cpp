// QML tests of the window's documents (tests/qml/tst_*.qml) against
// simulated controllers: the settings page chosen for each serial number and
// product, the views on it, and the Tools script.
//
// Controllers on the bus: 0C10... and 0C35... (ORVA TWINTAP), and three
// that are not yet personalised (serial 0000...): an ORVA KESTO in normal
// operation, one in its loader (product 3) and a Palvo 55 in its loader
// (product 0x21).

#include "vtnapplication.h"
#include "vtndevicemanager.h"
#include "vtnlaunchmodes.h"
#include "vtnmanualclock.h"
#include "vtnqmltypes.h"
#include "vtnsimbus.h"
#include "vtnsimcontroller.h"
#include "vtntextreport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

VTNSimControllerConfig controller(int productId, const QString& serial)
{
    VTNSimControllerConfig config;
    config.productId = productId;
    config.serialNumber = serial;
    return config.completed();
}

} // namespace

class Setup : public QObject
{
    Q_OBJECT

public:
    Setup() = default;

public slots:
    void applicationAvailable()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Vortane"));
        QCoreApplication::setApplicationName(QStringLiteral("Vortane Lintra"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        VTNQmlTypes::registerAll();

        m_bus = std::make_shared<VTNSimBus>(
            QList<VTNSimControllerConfig>{controller(12, QStringLiteral("0C10AAAA0001")),
                                          controller(12, QStringLiteral("0C35AAAA0002")),
                                          controller(2, QStringLiteral("000000000001")),
                                          controller(2, QStringLiteral("000000000002")),
                                          controller(32, QStringLiteral("000000000003"))},
            &m_clock);
        // Two of them restart into their loader before anybody looks.
        for (const QString& serial : {QStringLiteral("000000000002"), QStringLiteral("000000000003")}) {
            VTNTextReport::Buffer report;
            VTNTextReport::fill(report, QByteArray("dreset"), QByteArray("dfu"));
            m_bus->controller(serial)->setFeature(report.data(), report.size());
        }
        m_clock.advance(m_bus->restartDelay());
        m_manager = std::make_unique<VTNDeviceManager>(false, m_bus);
        m_manager->start();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        VTNLaunchModes launchModes(QStringList{QStringLiteral("tst_qmlviews"), QStringLiteral("-ignoreprivacy")},
                                   engine);
        VTNApplication::publish(engine->rootContext(), m_manager.get());
        // A scratch directory for the files the views write.
        engine->rootContext()->setContextProperty(QStringLiteral("testDirectory"), m_settingsDir.path());
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        m_bus.reset();
    }

private:
    QTemporaryDir m_settingsDir;
    VTNManualClock m_clock;
    std::shared_ptr<VTNSimBus> m_bus;
    std::unique_ptr<VTNDeviceManager> m_manager;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qmlviews, Setup)
#include "tst_qmlviews.moc"
