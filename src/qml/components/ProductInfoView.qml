import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import vortane 2.0
import "qrc:/resources/js/tools.js" as Tools

// Product, firmware, serial number and the user's label of a controller.
GridLayout {
    id: view

    property var device: null
    // Set when a newer firmware is known for this controller.
    property bool firmwareUpdate: false
    readonly property string serialNumber: Tools.get(device, "serialNumber")

    objectName: "productInfoView"
    columns: 2
    columnSpacing: 10
    rowSpacing: 2

    Label { text: "Product"; color: Style.dimText; font.pixelSize: 12 }
    Label {
        text: Tools.get(view.device, "productSTR")
        font.bold: true
        font.pixelSize: 15
        Layout.fillWidth: true
        elide: Text.ElideRight
    }

    Label { text: "Firmware"; color: Style.dimText; font.pixelSize: 12 }
    RowLayout {
        spacing: 6
        Label {
            text: Tools.get(view.device, "version") + (view.device && view.device.mode === Device.Dfu ? " (DFU)" : "")
            font.pixelSize: 13
        }
        Rectangle {
            visible: view.firmwareUpdate
            radius: 3
            color: Style.accent
            implicitWidth: badge.implicitWidth + 8
            implicitHeight: badge.implicitHeight + 2
            Label { id: badge; anchors.centerIn: parent; text: "Update"; font.pixelSize: 11; font.bold: true }
        }
    }

    Label { text: "Serial"; color: Style.dimText; font.pixelSize: 12 }
    Label { text: view.serialNumber; font.pixelSize: 13 }

    Label { text: "Label"; color: Style.dimText; font.pixelSize: 12 }
    TextField {
        id: labelField
        objectName: "labelField"
        Layout.fillWidth: true
        // Room for the whole line of text in either style.
        topPadding: 6
        bottomPadding: 8
        enabled: view.serialNumber !== ""
        font.pixelSize: 13
        color: Style.text
        placeholderText: "Unassigned"
        selectByMouse: true
        text: storedLabel()
        onEditingFinished: {
            DeviceLabels.setLabel(view.serialNumber, text)
            rebind()
        }
        // Return ends the editing: the single-key shortcuts work again.
        onAccepted: leave()
        // Escape (the window's shortcut hands it over) drops the typing.
        Keys.onEscapePressed: cancelEditing()
        function cancelEditing() {
            rebind()
            leave()
        }

        function storedLabel() {
            return DeviceLabels.revision, DeviceLabels.label(view.serialNumber)
        }
        // Typing replaces the binding; the stored label comes back after
        // editing and whenever the controller changes. A long label shows
        // its beginning.
        function rebind() {
            text = Qt.binding(storedLabel)
            cursorPosition = 0
        }
        function leave() {
            focus = false
            if (activeFocus && Window.contentItem)
                Window.contentItem.forceActiveFocus()
        }
        Connections {
            target: view
            function onSerialNumberChanged() { labelField.rebind() }
        }
    }
}
