import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Entry of the access PIN on a nine-key pad or the keyboard. All the rules
// live in the PinPad; this only shows it and forwards the keys.
Popup {
    id: popup

    property PinPad pad: null

    objectName: "pinPopup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: "#b0202020" }
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 20

    Connections {
        target: popup.pad
        function onOpenChanged(open) {
            if (open)
                popup.open()
            else
                popup.close()
        }
    }

    background: Rectangle {
        color: Style.panel
        radius: 4
        border.color: Style.accent
    }

    contentItem: FocusScope {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        focus: true
        Keys.onPressed: event.accepted = popup.pad.key(event.key, event.text)

        ColumnLayout {
            id: column
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: popup.pad ? popup.pad.title : ""
                    font.bold: true
                    font.pixelSize: 18
                }
                ToolButton {
                    objectName: "pinClose"
                    visible: popup.pad && popup.pad.closable
                    text: "\u2715"
                    focusPolicy: Qt.NoFocus
                    onClicked: popup.pad.cancel()
                }
            }

            // One dot per digit typed.
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 14
                Repeater {
                    model: 4
                    Rectangle {
                        width: 16; height: 16; radius: 8
                        color: popup.pad && index < popup.pad.length ? Style.accent : "transparent"
                        border.color: Style.dimText
                        border.width: 2
                    }
                }
            }

            Label {
                objectName: "pinMessage"
                Layout.alignment: Qt.AlignHCenter
                text: popup.pad ? popup.pad.message : ""
                color: Style.error
                font.bold: true
                Layout.preferredHeight: 20
            }

            GridLayout {
                Layout.alignment: Qt.AlignHCenter
                columns: 3
                rowSpacing: 6
                columnSpacing: 6
                Repeater {
                    model: 9
                    Button {
                        text: index + 1
                        focusPolicy: Qt.NoFocus
                        implicitWidth: 64
                        implicitHeight: 52
                        font.pixelSize: 18
                        onClicked: popup.pad.press(text)
                    }
                }
                Button {
                    text: "CLEAR"
                    focusPolicy: Qt.NoFocus
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    onClicked: popup.pad.clear()
                }
                Button {
                    text: "ENTER"
                    highlighted: true
                    focusPolicy: Qt.NoFocus
                    implicitWidth: 64
                    onClicked: popup.pad.confirm()
                }
            }
        }
    }
}
