import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A panel that slides in from the right edge of its parent.
Rectangle {
    id: panel

    property bool open: false
    property string title: ""
    default property alias content: body.data

    x: open ? parent.width - width : parent.width
    visible: x < parent.width
    height: parent.height
    color: Style.panel
    border.color: Style.divider

    Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    // Clicks stay in the panel.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 44
            color: Style.panelDark
            Label {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: panel.title
                font.bold: true
                font.pixelSize: 16
            }
            ToolButton {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                focusPolicy: Qt.NoFocus
                onClicked: panel.open = false
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
