import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Name, version and build of the program.
Popup {
    id: popup

    objectName: "aboutPopup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: "#b0202020" }
    focus: true
    padding: 24

    background: Rectangle {
        color: Style.panel
        radius: 4
        border.color: Style.accent
    }

    contentItem: ColumnLayout {
        spacing: 10
        Logo {
            Layout.alignment: Qt.AlignHCenter
            showVersion: false
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Vortane Lintra"
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.StyledText
            text: "Version <b>" + version + "</b>"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.StyledText
            text: "Build <b>" + build + "</b>"
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Close"
            onClicked: popup.close()
        }
    }
}
