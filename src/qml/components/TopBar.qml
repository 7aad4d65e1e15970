import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Logo (About), the support tools menu, Stand-by, the low graphics label,
// and the buttons of the touch test, the TUIO panel and the global settings.
Rectangle {
    id: bar

    property var device: null
    property bool standby: true
    property bool lowGraphics: false
    property bool supportMode: false
    readonly property alias touchMode: touchMode
    readonly property alias standbySwitch: standbySwitch

    signal aboutRequested()
    signal consoleRequested()
    signal noiseAnalyzerRequested()
    signal standbyToggled(bool on)
    signal touchTestRequested()
    signal tuioRequested()
    signal settingsRequested()

    objectName: "topBar"
    implicitHeight: Style.topBarHeight
    color: Style.bar

    // Bound to the selected controller; the touch test and the close of
    // the window use it.
    TouchModeController {
        id: touchMode
        device: bar.device
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 12

        Logo {
            objectName: "logo"
            onClicked: bar.aboutRequested()
        }

        ToolButton {
            objectName: "toolsMenuButton"
            visible: bar.supportMode
            text: "Tools"
            onClicked: toolsMenu.open()
            Menu {
                id: toolsMenu
                y: parent.height
                palette.window: Style.panel // plain style
                MenuItem {
                    text: "Console"
                    onTriggered: bar.consoleRequested()
                }
                MenuItem {
                    text: "Noise Analyzer"
                    visible: bar.device !== null && bar.device.mode === Device.Hid
                    height: visible ? implicitHeight : 0
                    onTriggered: bar.noiseAnalyzerRequested()
                }
            }
        }

        Item { Layout.fillWidth: true }

        Label {
            visible: bar.lowGraphics
            text: " Low Graphics Mode "
            color: Style.warning
            font.bold: true
        }

        Switch {
            id: standbySwitch
            objectName: "standbySwitch"
            text: "Stand-by"
            checked: bar.standby
            focusPolicy: Qt.NoFocus
            onToggled: bar.standbyToggled(checked)
        }

        ToolButton {
            objectName: "touchTestButton"
            visible: !bar.lowGraphics
            enabled: touchMode.active
            text: "TOUCH TEST"
            onClicked: bar.touchTestRequested()
        }
        ToolButton {
            objectName: "tuioButton"
            text: "TUIO"
            onClicked: bar.tuioRequested()
        }
        ToolButton {
            objectName: "settingsButton"
            text: "\u2699"
            font.pixelSize: 22
            onClicked: bar.settingsRequested()
        }
    }
}
