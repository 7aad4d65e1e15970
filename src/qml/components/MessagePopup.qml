import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The window's one message pop-up. Its type picks the look: "ERROR",
// "WARNING", "PRIVACY", "LOADING" (with a progress bar), "SUCCESSFULLY",
// or an update type. Buttons are [{ text, action }]; without any there is
// "Close".
Popup {
    id: popup

    property string type: "ERROR"
    property string title: ""
    property string text: ""
    property var buttons: []
    property real progress: 0

    readonly property color typeColor: type === "ERROR" ? Style.error
                                     : type === "WARNING" ? Style.warning
                                     : type === "SUCCESSFULLY" ? Style.success
                                     : type === "PRIVACY" ? Style.info
                                     : type === "LOADING" ? "#9e9e9e" : Style.accent
    readonly property var shownButtons: buttons && buttons.length > 0 ? buttons : [{ text: "Close" }]

    objectName: "messagePopup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 40 : 560)
    modal: true
    Overlay.modal: Rectangle { color: "#b0202020" }
    focus: true
    padding: 0
    // The privacy question needs an answer.
    closePolicy: type === "PRIVACY" || type === "LOADING" ? Popup.NoAutoClose : Popup.CloseOnEscape

    function show(type, title, text, buttons) {
        popup.type = type
        popup.title = title
        popup.text = text
        popup.buttons = buttons || []
        popup.progress = 0
        open()
    }

    function press(index) {
        var button = shownButtons[index]
        close()
        if (button && button.action)
            button.action()
    }

    background: Rectangle {
        color: Style.panel
        radius: 4
        border.color: popup.typeColor
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 44
            color: popup.typeColor
            radius: 4
            Label {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 16
                text: popup.type === "SUCCESSFULLY" ? "\u2714  " + popup.type : popup.type
                font.bold: true
                font.pixelSize: 15
            }
        }

        ColumnLayout {
            Layout.margins: 18
            spacing: 12

            Label {
                Layout.fillWidth: true
                visible: popup.title !== ""
                text: popup.title
                font.bold: true
                font.pixelSize: 18
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "messageText"
                Layout.fillWidth: true
                visible: popup.text !== ""
                text: popup.text
                textFormat: Text.StyledText
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Style.dimText
            }
            ProgressBar {
                Layout.fillWidth: true
                visible: popup.type === "LOADING"
                // A download of unknown size is busy (-1).
                indeterminate: popup.progress < 0
                value: Math.max(0, popup.progress)
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Repeater {
                    model: popup.shownButtons
                    Button {
                        text: modelData.text
                        highlighted: index === 0
                        onClicked: popup.press(index)
                    }
                }
            }
        }
    }
}
