import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import vortane 2.0
import "qrc:/resources/js/tools.js" as Tools

ApplicationWindow {
    id: mainWindow

    readonly property var selectedDevice: deviceList.selectedDevice

    title: "Vortane Lintra" + (selectedDevice ? " - " + selectedDevice.productSTR : "")
    // The screen's size first, so that the window fills it even where no
    // window manager carries out the maximising.
    x: Screen.virtualX
    y: Screen.virtualY
    width: Screen.desktopAvailableWidth
    height: Screen.desktopAvailableHeight
    visible: true
    visibility: Window.Maximized
    minimumWidth: 550
    minimumHeight: 300
    color: "#4d4d4d"
    Material.theme: Material.Dark
    Material.foreground: "#FFFFFF"
    Material.accent: Material.DeepOrange
    Material.elevation: 5

    DcController {
        id: dcController
        manager: deviceManager
        window: mainWindow
    }

    onClosing: dcController.closing()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        DeviceListView {
            id: deviceList
            Layout.fillHeight: true
            Layout.preferredWidth: 260
            visible: count > 1
            focus: true
        }

        ProductInfoView {
            Layout.fillHeight: true
            Layout.fillWidth: true
            device: mainWindow.selectedDevice
            visible: mainWindow.selectedDevice !== null
        }
    }

    Label {
        anchors.centerIn: parent
        visible: deviceList.count === 0
        text: "No Touch Controller Detected"
        font.pixelSize: 28
        color: "#bfbfbf"
    }

    // -print PATH [NAME] [--close]: a picture of the window once it has settled.
    Timer {
        interval: printDelay
        running: !!printWindow
        onTriggered: {
            dcController.printWindow(printPath, printFileName, mainWindow.selectedDevice)
            if (printClose)
                Qt.quit()
        }
    }

    // -close [ms]
    Timer {
        interval: parseInt(closeTimerInterval)
        running: !!closeTimer
        onTriggered: Qt.quit()
    }
}
