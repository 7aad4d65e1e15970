import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// An empty panel with a title and a close button, where a tool of a later
// version goes.
Rectangle {
    id: panel

    property string title: ""
    default property alias content: body.data

    signal closeRequested()

    color: Style.panelDark

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            Label {
                Layout.fillWidth: true
                text: panel.title
                font.bold: true
                font.pixelSize: 16
            }
            ToolButton {
                text: "\u2715"
                focusPolicy: Qt.NoFocus
                onClicked: panel.closeRequested()
            }
        }
        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
