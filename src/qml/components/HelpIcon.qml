import QtQuick 2.15
import QtQuick.Controls 2.15

// Opens the help entry `helpId` in the global settings panel.
AbstractButton {
    id: control

    property int helpId: 0

    implicitWidth: 18
    implicitHeight: 18
    focusPolicy: Qt.NoFocus
    visible: helpId > 0
    onClicked: Host.showHelp(helpId)

    contentItem: Text {
        text: "?"
        color: control.hovered ? Style.accent : Style.dimText
        font.pixelSize: 12
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: width / 2
        color: "transparent"
        border.color: control.hovered ? Style.accent : Style.dimText
    }
}
