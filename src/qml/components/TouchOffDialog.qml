import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Shown once when the window closes while a controller has its touches
// switched off: every controller in normal operation with its switch.
Popup {
    id: dialog

    // Pressed "Quit".
    signal quit()
    // "Don't show this message again" changed.
    signal dontShowAgain(bool checked)

    objectName: "touchOffDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(600, parent ? parent.width - 40 : 600)
    modal: true
    Overlay.modal: Rectangle { color: "#b0202020" }
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20

    readonly property var devices: {
        var list = []
        var all = deviceManager.devices
        for (var i = 0; i < all.length; ++i) {
            if (all[i].mode === Device.Hid)
                list.push(all[i])
        }
        return list
    }

    background: Rectangle {
        color: Style.panel
        radius: 4
        border.color: Style.warning
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            text: "Touch is disabled"
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Style.dimText
            text: "These controllers will not report touches to the system until touch is switched on again."
        }

        // Made when the dialog opens, so that every switch reads its
        // controller afresh.
        Repeater {
            model: dialog.visible ? dialog.devices : []
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                readonly property string label: (DeviceLabels.revision, DeviceLabels.label(modelData.serialNumber))
                Label {
                    text: DeviceLabels.isShown(parent.label) ? parent.label : ""
                    color: Style.accent
                    Layout.preferredWidth: 110
                    elide: Text.ElideRight
                }
                Label {
                    text: modelData.productSTR
                    font.bold: true
                    Layout.preferredWidth: 150
                }
                Label {
                    text: modelData.serialNumber
                    color: Style.dimText
                    Layout.fillWidth: true
                }
                TouchModeView {
                    title: ""
                    shortcutEnabled: false
                    device: modelData
                    Layout.preferredWidth: 80
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            CheckBox {
                objectName: "dontShowAgain"
                text: "Don't show this message again"
                checked: false
                onToggled: dialog.dontShowAgain(checked)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "quitButton"
                text: "Quit"
                highlighted: true
                onClicked: {
                    dialog.close()
                    dialog.quit()
                }
            }
        }
    }
}
