import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// An on/off setting with a strength (shield, palm rejection): level 0 is
// off, minimum..maximum on; -1 means custom settings the tool does not
// know, shown with the switch in the middle. Leaving custom settings asks
// first.
SettingView {
    id: view

    property QtObject controller: null
    property var toggleKeys: []
    property var upKeys: []
    property var downKeys: []

    readonly property bool ready: controller !== null && controller.active && controller.available
    readonly property int level: controller ? controller.value : 0
    readonly property alias levelSwitch: levelSwitch
    readonly property alias slider: slider

    enabled: ready && !(settingsTab && Host.sensorToolsOpen)

    function setLevel(level) {
        if (ready && level !== view.level)
            controller.value = level
        slider.value = Qt.binding(function() { return Math.max(view.level, slider.from) })
    }

    function toggle() {
        if (!enabled)
            return
        var next = WindowRules.toggledLevel(level)
        if (next < 0)
            confirmDiscard()
        else
            setLevel(next)
    }

    function confirmDiscard() {
        Host.message("WARNING", "!! ABOUT TO DISCARD CUSTOM SETTINGS !!", "Do you want to proceed?",
                     [{ text: "Yes", action: function() { view.setLevel(1) } }, { text: "No" }])
    }

    function step(up) {
        if (!enabled || !controller)
            return
        setLevel(WindowRules.steppedLevel(level, up ? 1 : -1, controller.minimum, controller.maximum))
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        TriStateSwitch {
            id: levelSwitch
            position: WindowRules.levelSwitchPosition(view.level)
            onClicked: view.toggle()
        }
        Label {
            text: view.level > 0 ? "ON" : view.level === 0 ? "OFF" : "CUSTOM"
            color: Style.dimText
            font.pixelSize: 12
        }
        Slider {
            id: slider
            Layout.fillWidth: true
            visible: view.level > 0
            from: view.controller ? view.controller.minimum : 1
            to: view.controller ? view.controller.maximum : 1
            stepSize: 1
            snapMode: Slider.SnapAlways
            focusPolicy: Qt.NoFocus
            value: Math.max(view.level, from)
            onPressedChanged: if (!pressed) view.setLevel(Math.round(value))
        }
        Label {
            Layout.preferredWidth: 36
            horizontalAlignment: Text.AlignRight
            visible: view.level > 0
            text: view.level
            font.pixelSize: 15
            font.bold: true
        }
    }

    Shortcut {
        sequences: view.toggleKeys
        enabled: view.enabled && view.toggleKeys.length > 0
        onActivated: view.toggle()
    }
    Shortcut {
        sequences: view.upKeys
        enabled: view.enabled && view.upKeys.length > 0
        onActivated: view.step(true)
    }
    Shortcut {
        sequences: view.downKeys
        enabled: view.enabled && view.downKeys.length > 0
        onActivated: view.step(false)
    }
}
