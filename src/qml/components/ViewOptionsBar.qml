import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Touches, Frame, Frame color and full screen.
Rectangle {
    id: bar

    property bool captureTouches: true
    property bool playFrame: true
    property int frameColorSchema: 0

    signal touchesToggled(bool on)
    signal frameToggled(bool on)
    signal nextColorSchema()
    signal fullScreenRequested()

    objectName: "viewOptionsBar"
    implicitHeight: 46
    color: Style.bar

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 10

        Switch {
            objectName: "touchesSwitch"
            text: "Touches"
            checked: bar.captureTouches
            focusPolicy: Qt.NoFocus
            onToggled: bar.touchesToggled(checked)
        }
        Switch {
            objectName: "frameSwitch"
            text: "Frame"
            checked: bar.playFrame
            focusPolicy: Qt.NoFocus
            onToggled: bar.frameToggled(checked)
        }
        Label {
            text: "Frame color"
            color: Style.dimText
        }
        Button {
            objectName: "frameColorButton"
            flat: true
            focusPolicy: Qt.NoFocus
            implicitWidth: 110
            text: WindowRules.frameColorSchemes()[bar.frameColorSchema] || ""
            onClicked: bar.nextColorSchema()
            contentItem: Row {
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14; height: 14; radius: 2
                    border.color: Style.dimText
                    color: ["#ffffff", "#000000", "#78dc46"][bar.frameColorSchema] || "transparent"
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.parent.text
                    font.bold: true
                }
            }
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "fullScreenButton"
            text: "FULL SCREEN"
            focusPolicy: Qt.NoFocus
            onClicked: bar.fullScreenRequested()
        }
    }
}
