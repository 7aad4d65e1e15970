#include "vtnqmltypes.h"

#include "vtndccontroller.h"
#include "vtndevice.h"
#include "vtndevicemanager.h"
#include "vtnfiledialog.h"
#include "vtntouchmodecontroller.h"

#include <QList>
#include <QPoint>
#include <QtQml>

void VTNQmlTypes::registerAll()
{
    const char* const uri = "vortane";
    qmlRegisterUncreatableType<VTNDevice>(uri, 2, 0, "Device", QStringLiteral("Can not instantiate VTNDevice in qml"));
    qmlRegisterUncreatableType<VTNDeviceManager>(uri, 2, 0, "DeviceManager",
                                                 QStringLiteral("Can not instantiate VTNDeviceManager in qml"));
    qmlRegisterType<VTNDcController>(uri, 2, 0, "DcController");
    qmlRegisterType<VTNFileDialog>(uri, 2, 0, "VTNFileDialog");
    qmlRegisterType<VTNTouchModeController>(uri, 2, 0, "TouchModeController");

    qRegisterMetaType<VTNDevice::Mode>();
    qRegisterMetaType<VTNDevice::Family>();
    qRegisterMetaType<QList<QPoint>>("QList<QPoint>");
    qRegisterMetaType<QPoint>("QPoint");
}
