import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A modal notice that cannot be dismissed: "Restarting...", "In
// Progress...", "DON'T TOUCH". The window closes it.
Popup {
    id: popup

    property string text: ""

    objectName: "busyPopup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: "#b0202020" }
    closePolicy: Popup.NoAutoClose
    padding: 24

    background: Rectangle {
        color: Style.panel
        radius: 4
        border.color: Style.accent
    }

    contentItem: ColumnLayout {
        spacing: 16
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: popup.visible
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            text: popup.text
            font.pixelSize: 18
            font.bold: true
        }
    }
}
