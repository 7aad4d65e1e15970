import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Whether the controller reports touches: off, on, or parked in stand-by
// (middle). A click or "E" goes from the middle to on, otherwise toggles.
SettingView {
    id: view

    property var device: null
    // "E" works on the view of the settings page only.
    property bool shortcutEnabled: true
    readonly property alias controller: touchMode
    readonly property alias modeSwitch: modeSwitch

    objectName: "touchModeView"
    title: "Touch"
    helpId: 106
    enabled: touchMode.active && touchMode.available

    function toggle() {
        if (enabled)
            touchMode.value = WindowRules.toggledTouchMode(touchMode.value)
    }

    TouchModeController {
        id: touchMode
        device: view.device
    }

    ColumnLayout {
        spacing: 0
        TriStateSwitch {
            id: modeSwitch
            Layout.alignment: Qt.AlignHCenter
            position: WindowRules.touchSwitchPosition(touchMode.value)
            onClicked: view.toggle()
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: view.device !== null && view.device.mode === Device.Hid
            text: WindowRules.touchModeText(touchMode.value)
            font.pixelSize: 12
            font.bold: true
            color: touchMode.value === 1 ? Style.accent : Style.dimText
        }
    }

    Shortcut {
        sequence: "E"
        enabled: view.enabled && view.shortcutEnabled
        onActivated: view.toggle()
    }
}
