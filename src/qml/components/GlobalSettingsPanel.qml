import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Global settings: the access PIN and the help.
SlidePanel {
    id: panel

    property PinPad pad: null
    property var device: null
    property bool helpVisible: false
    readonly property alias help: help

    objectName: "globalSettingsPanel"
    title: "Settings"
    width: Style.globalSettingsWidth

    function showHelp(id) {
        helpVisible = true
        open = true
        if (id > 0)
            help.showEntry(id)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Pane {
            Layout.fillWidth: true
            background: null
            RowLayout {
                anchors.fill: parent
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: "Security Pin"
                        font.bold: true
                        font.pixelSize: 15
                    }
                    Label {
                        text: "Protect the configured settings"
                        color: Style.dimText
                        font.pixelSize: 12
                    }
                }
                Button {
                    objectName: "pinButton"
                    text: panel.pad && panel.pad.hasPin ? "UNLOCK" : "LOCK"
                    onClicked: panel.pad.begin()
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Style.divider }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            Label {
                Layout.fillWidth: true
                text: "Help"
                font.bold: true
                font.pixelSize: 15
            }
            Button {
                flat: true
                text: panel.helpVisible ? "HIDE" : "SHOW"
                onClicked: panel.helpVisible = !panel.helpVisible
            }
        }

        HelpView {
            id: help
            device: panel.device
            visible: panel.helpVisible
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Item {
            visible: !panel.helpVisible
            Layout.fillHeight: true
        }
    }
}
