import QtQuick 2.15
import QtQuick.Controls 2.15
import vortane 2.0

// A switch with a middle position (stand-by, custom settings). It does not
// move by itself: `position` follows the controller, and a click only
// emits clicked() for the view to decide.
AbstractButton {
    id: control

    // WindowRules.Off, Middle or On.
    property int position: WindowRules.Off

    implicitWidth: 60
    implicitHeight: 30
    focusPolicy: Qt.NoFocus
    hoverEnabled: true

    background: Rectangle {
        anchors.centerIn: parent
        width: control.width
        height: 16
        radius: 8
        opacity: control.enabled ? 1 : 0.4
        color: control.position === WindowRules.On ? Qt.darker(Style.accent, 1.4)
             : control.position === WindowRules.Middle ? "#8a6d3b" : "#808080"
    }

    contentItem: Item {
        Rectangle {
            id: knob
            width: 24
            height: 24
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            x: control.position === WindowRules.On ? control.width - width
             : control.position === WindowRules.Middle ? (control.width - width) / 2 : 0
            color: !control.enabled ? "#9e9e9e"
                 : control.position === WindowRules.On ? Style.accent
                 : control.position === WindowRules.Middle ? Style.warning : "#eeeeee"
            border.color: Qt.darker(color, 1.2)
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
