import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// One setting of a settings page: its title with a help icon, and the
// controls below.
Item {
    id: view

    property string title: ""
    property int helpId: 0
    // Views of the SETTINGS tab give way to the sensor tools.
    property bool settingsTab: false
    default property alias content: body.data

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 12
    opacity: enabled ? 1 : 0.5

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 6 }
        spacing: 2

        RowLayout {
            visible: view.title !== ""
            spacing: 6
            Label {
                text: view.title
                font.pixelSize: 14
                font.bold: true
                color: Style.dimText
            }
            HelpIcon { helpId: view.helpId }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 0
        }
    }
}
