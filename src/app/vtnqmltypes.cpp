#include "vtnqmltypes.h"

#include "vtnblobrejectioncontroller.h"
#include "vtnblobrejectionpalvocontroller.h"
#include "vtnconsolecmd.h"
#include "vtnconsolecontroller.h"
#include "vtndccontroller.h"
#include "vtndevice.h"
#include "vtndevicemanager.h"
#include "vtndevicelabels.h"
#include "vtnfatoryresetcontroller.h"
#include "vtnfiledialog.h"
#include "vtnfirmwarecontroller.h"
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

#include <QList>
#include <QPoint>
#include <QtQml>

void VTNQmlTypes::registerAll()
{
    const char* const uri = "vortane";
    qmlRegisterType<VTNBlobRejectionController>(uri, 2, 0, "BlobRejectionController");
    qmlRegisterType<VTNBlobRejectionPalvoController>(uri, 2, 0, "BlobRejectionPalvoController");
    qmlRegisterUncreatableType<VTNDevice>(uri, 2, 0, "Device", QStringLiteral("Can not instantiate VTNDevice in qml"));
    qmlRegisterUncreatableType<VTNDeviceManager>(uri, 2, 0, "DeviceManager",
                                                 QStringLiteral("Can not instantiate VTNDeviceManager in qml"));
    qmlRegisterType<VTNConsoleController>(uri, 2, 0, "ConsoleController");
    qmlRegisterUncreatableType<VTNConsoleCmd>(uri, 2, 0, "ConsoleCmd",
                                              QStringLiteral("Can not instantiate VTNConsoleCmd in qml"));
    qmlRegisterType<VTNDcController>(uri, 2, 0, "DcController");
    qmlRegisterType<VTNFileDialog>(uri, 2, 0, "VTNFileDialog");
    qmlRegisterType<VTNFatoryResetController>(uri, 2, 0, "FactoryResetController");
    qmlRegisterType<VTNFirmwareController>(uri, 2, 0, "FirmwareController");
    qmlRegisterType<VTNNumberTouchesController>(uri, 2, 0, "NumberTouchesController");
    qmlRegisterType<VTNGainController>(uri, 2, 0, "GainController");
    qmlRegisterType<VTNRestartController>(uri, 2, 0, "RestartController");
    qmlRegisterType<VTNSettingsController>(uri, 2, 0, "SettingsController");
    qmlRegisterType<VTNShieldController>(uri, 2, 0, "ShieldController");
    qmlRegisterType<VTNSmoothController>(uri, 2, 0, "SmoothController");
    qmlRegisterType<VTNSmoothPalvoController>(uri, 2, 0, "SmoothPalvoController");
    qmlRegisterType<VTNThresholdController>(uri, 2, 0, "ThresholdController");
    qmlRegisterType<VTNThresholdPalvoController>(uri, 2, 0, "ThresholdPalvoController");
    qmlRegisterType<VTNTouchModeController>(uri, 2, 0, "TouchModeController");

    // The main window's own helpers.
    qmlRegisterType<VTNPinPad>(uri, 2, 0, "PinPad");
    qmlRegisterSingletonType<VTNSettingsPages>(uri, 2, 0, "SettingsPages", &VTNSettingsPages::provider);
    qmlRegisterSingletonType<VTNDeviceLabels>(uri, 2, 0, "DeviceLabels", &VTNDeviceLabels::provider);
    qmlRegisterSingletonType<VTNWindowRules>(uri, 2, 0, "WindowRules", &VTNWindowRules::provider);

    qRegisterMetaType<VTNDevice::Mode>();
    qRegisterMetaType<VTNDevice::Family>();
    qRegisterMetaType<QList<QPoint>>("QList<QPoint>");
    qRegisterMetaType<QPoint>("QPoint");
}
