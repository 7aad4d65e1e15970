import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0
import "qrc:/resources/js/tools.js" as Tools

// Product information of the selected controller.
Pane {
    property var device: null

    GridLayout {
        columns: 2
        columnSpacing: 24
        rowSpacing: 12

        Label { text: "Product"; color: "#bfbfbf" }
        Label { text: Tools.get(device, "productSTR"); font.bold: true; font.pixelSize: 20 }
        Label { text: "Firmware"; color: "#bfbfbf" }
        Label { text: Tools.get(device, "version") }
        Label { text: "Serial"; color: "#bfbfbf" }
        Label { text: Tools.get(device, "serialNumber") }
        Label { text: "Mode"; color: "#bfbfbf" }
        Label { text: device ? (device.mode === Device.Dfu ? "DFU" : "HID") : "" }
    }
}
