import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import vortane 2.0

// The CALIBRATION tab's view: the screen to calibrate on (keys 1..n pick a
// screen and start), CALIBRATE, and with several zones the number of points
// and the drag mode.
ColumnLayout {
    id: view

    property var device: null
    property bool palvo: false
    property bool zonesShown: false

    objectName: "calibrationView"
    spacing: 6

    CalibrationController {
        id: info
        device: view.device
    }

    CalibrationLauncher {
        id: launcher
        mainWindow: view.Window.window
    }

    function calibrate(screenIndex, zones, drag) {
        info.screen = screenIndex
        launcher.start(view.device, screenIndex, zones, drag)
    }

    RowLayout {
        Label { text: "Calibration"; font.bold: true }
        HelpIcon { helpId: 124 }
    }
    RowLayout {
        Label { text: "Screen" }
        Repeater {
            model: info.screenCount
            Button {
                objectName: "calibrationScreen" + (index + 1)
                text: index + 1
                checkable: true
                checked: info.screen === index
                onClicked: info.screen = index
                Layout.preferredWidth: 44
            }
        }
        HelpIcon { helpId: 121 }
    }
    RowLayout {
        Button {
            objectName: "calibrateButton"
            text: "CALIBRATE"
            enabled: info.active
            onClicked: view.calibrate(info.screen, info.multiZone ? info.numZones : 1, false)
        }
        Button {
            text: "+"
            visible: info.multiZone
            onClicked: view.zonesShown = !view.zonesShown
        }
    }
    Flow {
        visible: info.multiZone && view.zonesShown
        spacing: 4
        Layout.fillWidth: true
        Repeater {
            model: [[4, 1], [9, 4], [16, 9], [25, 16], [36, 25]]
            Button {
                text: modelData[0]
                checkable: true
                checked: info.numZones === modelData[1]
                onClicked: info.numZones = modelData[1]
            }
        }
        Button {
            text: "Drag Mode 4 Points"
            onClicked: view.calibrate(info.screen, 1, true)
        }
        HelpIcon { helpId: 123 }
    }

    Repeater {
        model: Math.min(info.screenCount, 9)
        Item {
            Shortcut {
                sequence: "" + (index + 1)
                enabled: view.visible && info.active && !launcher.open
                onActivated: view.calibrate(index, info.multiZone ? info.numZones : 1, false)
            }
        }
    }
}
