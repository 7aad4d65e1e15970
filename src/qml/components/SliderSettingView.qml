import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// A setting shown as a slider over one numeric controller (value, minimum,
// maximum, increase(), decrease()). An inverted view shows
// minimum + maximum - value, so that moving it up lowers the device value.
// The device has the last word: after every change the slider shows what
// the controller read back.
SettingView {
    id: view

    property QtObject controller: null
    property bool inverted: false
    property real stepSize: 1
    property var upKeys: []
    property var downKeys: []
    property string fromLabel: ""
    property string toLabel: ""
    property string valueText: Math.round(slider.value)
    property bool savingNotice: false
    // Further conditions of the controller (e.g. a feature the firmware
    // switched off).
    property bool extraEnabled: true

    readonly property bool ready: controller !== null && controller.active && controller.available
    readonly property real minimum: controller ? controller.minimum : 0
    readonly property real maximum: controller ? controller.maximum : 0
    readonly property real shown: !controller ? 0
                                 : inverted ? WindowRules.inverted(controller.value, minimum, maximum)
                                 : controller.value
    readonly property alias slider: slider

    enabled: ready && extraEnabled && !(settingsTab && Host.sensorToolsOpen)

    function commit(position) {
        if (!ready)
            return
        var target = inverted ? WindowRules.inverted(position, minimum, maximum) : position
        if (Math.abs(target - controller.value) > 1e-6) {
            controller.value = target
            changed()
        }
        resync()
    }

    // One step of the slider up or down, through the controller's own
    // increase() and decrease().
    function step(up) {
        if (!enabled)
            return
        if (up ? slider.value >= slider.to : slider.value <= slider.from)
            return
        if (inverted === up)
            controller.decrease()
        else
            controller.increase()
        changed()
        resync()
    }

    function changed() {
        if (savingNotice)
            Host.savingNotice()
    }

    function resync() {
        slider.value = Qt.binding(function() { return view.shown })
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 4

        Label {
            visible: view.fromLabel !== ""
            text: view.fromLabel
            color: Style.dimText
            font.pixelSize: 12
        }
        Slider {
            id: slider
            Layout.fillWidth: true
            from: view.minimum
            to: view.maximum
            stepSize: view.stepSize
            snapMode: Slider.SnapAlways
            focusPolicy: Qt.NoFocus
            value: view.shown
            onPressedChanged: if (!pressed) view.commit(value)
        }
        Label {
            visible: view.toLabel !== ""
            text: view.toLabel
            color: Style.dimText
            font.pixelSize: 12
        }
        Label {
            Layout.preferredWidth: 36
            horizontalAlignment: Text.AlignRight
            text: view.valueText
            font.pixelSize: 15
            font.bold: true
        }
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
