/*
 * Registers the application's C++ types with the QML engine under one module URI, version 2.0, so
 * documents that import it can use controllers and views by the given names. Types that QML may
 * receive but never create are registered as uncreatable, each with the message shown when a
 * document tries. Three window helpers are singletons made by their provider functions. A few
 * enums and value types are registered with the meta-type system. registerAll has to run before
 * the main document loads, because type names are resolved when a document is loaded.
 */
#include "vtnqmltypes.h"

#include "vtnblobrejectioncontroller.h"
#include "vtnblobrejectionpalvocontroller.h"
#include "vtnconsolecmd.h"
#include "vtnconsolecontroller.h"
#include "vtntuiocontroller.h"
#include "vtndccontroller.h"
#include "vtndevice.h"
#include "vtndevicemanager.h"
#include "vtndevicelabels.h"
#include "vtnfatoryresetcontroller.h"
#include "vtnfiledialog.h"
#include "vtnapimanager.h"
#include "vtnfirmwarecontroller.h"
#include "vtnupdatercontroller.h"
#include "vtnframecontroller.h"
#include "vtnframeview.h"
#include "vtnsensortestcontroller.h"
#include "vtnnoiseanalyzer.h"
#include "vtntunekestocontroller.h"
#include "vtntunepalvocontroller.h"
#include "vtncolsrowscells.h"
#include "vtndisablecellsview.h"
#include "vtngaincontroller.h"
#include "vtnnumbertouchescontroller.h"
#include "vtnpinpad.h"
#include "vtnrestartcontroller.h"
#include "vtnsettingscontroller.h"
#include "vtnsettingspages.h"
#include "vtnshieldcontroller.h"
#include "vtnsmoothcontroller.h"
#include "vtnsmoothpalvocontroller.h"
#include "vtnthresholdcontroller.h"
#include "vtnthresholdpalvocontroller.h"
#include "vtntouchmodecontroller.h"
#include "vtnwindowrules.h"
#include "vtnpaintfborender.h"
#include "vtnqmlsystemtouches.h"
#include "vtntouchctl.h"
#include "vtncalibrationcontroller.h"
#include "vtntouchescontroller.h"
#include "vtntouchesview.h"
#include "vtntouchpoint.h"
#include "vtntouchtestcontroller.h"
#include "vtntouchview.h"

#include <QList>
#include <QPoint>
#include <QtQml>

void VTNQmlTypes::registerAll()
{
    // Every registration shares this URI and version 2.0, which a document's import statement must
    // name.
    const char* const uri = "vortane";
    qmlRegisterType<VTNBlobRejectionController>(uri, 2, 0, "BlobRejectionController");
    qmlRegisterType<VTNBlobRejectionPalvoController>(uri, 2, 0, "BlobRejectionPalvoController");
    // Documents can still use Device and DeviceManager as property types and read their enums, but
    // writing "Device {}" in QML fails with this text.
    qmlRegisterUncreatableType<VTNDevice>(uri, 2, 0, "Device", QStringLiteral("Can not instantiate VTNDevice in qml"));
    qmlRegisterUncreatableType<VTNDeviceManager>(uri, 2, 0, "DeviceManager",
                                                 QStringLiteral("Can not instantiate VTNDeviceManager in qml"));
    qmlRegisterType<VTNConsoleController>(uri, 2, 0, "ConsoleController");
    qmlRegisterType<VTNTuioController>(uri, 2, 0, "TuioController");
    qmlRegisterUncreatableType<VTNConsoleCmd>(uri, 2, 0, "ConsoleCmd",
                                              QStringLiteral("Can not instantiate VTNConsoleCmd in qml"));
    qmlRegisterType<VTNDcController>(uri, 2, 0, "DcController");
    // Exported under its C++ name, unlike most types here, which drop the prefix.
    qmlRegisterType<VTNFileDialog>(uri, 2, 0, "VTNFileDialog");
    qmlRegisterType<VTNFatoryResetController>(uri, 2, 0, "FactoryResetController");
    qmlRegisterType<VTNFirmwareController>(uri, 2, 0, "FirmwareController");
    qmlRegisterType<VTNApiManager>(uri, 2, 0, "ApiManager");
    qmlRegisterType<VTNUpdaterController>(uri, 2, 0, "UpdaterController");
    qmlRegisterType<VTNNumberTouchesController>(uri, 2, 0, "NumberTouchesController");
    qmlRegisterType<VTNGainController>(uri, 2, 0, "GainController");
    qmlRegisterType<VTNFrameController>(uri, 2, 0, "FrameController");
    qmlRegisterType<VTNFrameView>(uri, 2, 0, "FrameView");
    qmlRegisterType<VTNSensorTestController>(uri, 2, 0, "SensorTestController");
    qmlRegisterType<VTNColsRowsCellsController>(uri, 2, 0, "ColsRowsCellsController");
    qmlRegisterType<VTNDisableCellsView>(uri, 2, 0, "DisableCellsView");
    qmlRegisterType<VTNNoiseAnalyzer>(uri, 2, 0, "NoiseAnalyzer");
    qmlRegisterType<VTNTuneKestoController>(uri, 2, 0, "TuneKestoController");
    qmlRegisterType<VTNTunePalvoController>(uri, 2, 0, "TunePalvoController");
    // ColsRowsCells objects come only from C++; registering the type still lets documents declare
    // properties of it.
    qmlRegisterUncreatableType<VTNColsRowsCells>(uri, 2, 0, "ColsRowsCells", QStringLiteral("made by the editor"));
    qmlRegisterType<VTNRestartController>(uri, 2, 0, "RestartController");
    qmlRegisterType<VTNSettingsController>(uri, 2, 0, "SettingsController");
    qmlRegisterType<VTNShieldController>(uri, 2, 0, "ShieldController");
    qmlRegisterType<VTNSmoothController>(uri, 2, 0, "SmoothController");
    qmlRegisterType<VTNSmoothPalvoController>(uri, 2, 0, "SmoothPalvoController");
    qmlRegisterType<VTNThresholdController>(uri, 2, 0, "ThresholdController");
    qmlRegisterType<VTNThresholdPalvoController>(uri, 2, 0, "ThresholdPalvoController");
    qmlRegisterType<VTNTouchModeController>(uri, 2, 0, "TouchModeController");
    qmlRegisterType<VTNTouchesController>(uri, 2, 0, "TouchesController");
    qmlRegisterType<VTNCalibrationController>(uri, 2, 0, "CalibrationController");
    // Calibration points, touch points and touch properties are made by their controllers in C++.
    // Registration only makes their types nameable in QML.
    qmlRegisterUncreatableType<VTNCalibrationPoint>(uri, 2, 0, "CalibrationPoint",
                                                    QStringLiteral("Made by CalibrationController"));
    qmlRegisterUncreatableType<VTNTouchPoint>(uri, 2, 0, "TouchPoint", QStringLiteral("Made by TouchesController"));
    qmlRegisterUncreatableType<VTNTouchProperties>(uri, 2, 0, "VTNTouchProperties",
                                                   QStringLiteral("Made by TouchesController"));
    qmlRegisterType<VTNTouchesView>(uri, 2, 0, "TouchesView");
    qmlRegisterType<VTNOrView>(uri, 2, 0, "OrView");
    // TouchCTL objects are handed out by SystemTouches and cannot be created in a document.
    qmlRegisterUncreatableType<VTNTouchCtl>(uri, 2, 0, "TouchCTL", QStringLiteral("Made by SystemTouches"));
    qmlRegisterType<VTNQMLSystemTouches>(uri, 2, 0, "SystemTouches");
    qmlRegisterType<VTNPaintFBORender>(uri, 2, 0, "PaintFBORender");
    qmlRegisterType<VTNTouchView>(uri, 2, 0, "TouchView");
    qmlRegisterType<VTNTouchTestController>(uri, 2, 0, "TouchTestController");

    // The main window's own helpers.
    qmlRegisterType<VTNPinPad>(uri, 2, 0, "PinPad");
    // Each provider is called once per engine, and the engine owns the returned object. This is
    // how the device list and the product information view share one DeviceLabels.
    qmlRegisterSingletonType<VTNSettingsPages>(uri, 2, 0, "SettingsPages", &VTNSettingsPages::provider);
    qmlRegisterSingletonType<VTNDeviceLabels>(uri, 2, 0, "DeviceLabels", &VTNDeviceLabels::provider);
    qmlRegisterSingletonType<VTNWindowRules>(uri, 2, 0, "WindowRules", &VTNWindowRules::provider);

    // Mode and Family become storable in QVariant and usable in queued signals. The list and point
    // types are registered under these exact names so string-based signatures that use them
    // resolve.
    qRegisterMetaType<VTNDevice::Mode>();
    qRegisterMetaType<VTNDevice::Family>();
    qRegisterMetaType<QList<QPoint>>("QList<QPoint>");
    qRegisterMetaType<QPoint>("QPoint");
    qRegisterMetaType<QList<VTNTouchPoint*>>("QList<VTNTouchPoint*>");
}
