import QtQuick 2.15
import vortane 2.0

// A drawing of the selected controller's board: its size, sensor
// connectors and colour follow the product.
Item {
    id: view

    property var device: null
    readonly property int product: device ? (device.mode === Device.Dfu ? device.productID - 1 : device.productID) : 0

    // Board proportions and sensor connectors per product.
    readonly property var board: {
        switch (product) {
        case 4:  return { width: 0.62, height: 0.62, connectors: 1, color: "#1d5e3b", name: "LUMO" }
        case 6:  return { width: 0.86, height: 0.70, connectors: 3, color: "#1b4f72", name: "P42" }
        case 8:  return { width: 0.92, height: 0.72, connectors: 3, color: "#1b4f72", name: "P55" }
        case 10: return { width: 0.98, height: 0.76, connectors: 4, color: "#1b4f72", name: "P70" }
        case 12: return { width: 0.50, height: 0.58, connectors: 1, color: "#5b2c6f", name: "TWIN" }
        case 32: return { width: 0.92, height: 0.72, connectors: 2, color: "#263238", name: "P55" }
        default: return { width: 0.80, height: 0.66, connectors: 2, color: "#1d5e3b", name: "KESTO" }
        }
    }

    implicitWidth: 150
    implicitHeight: 96
    visible: device !== null

    Rectangle {
        id: pcb
        anchors.centerIn: parent
        width: parent.width * view.board.width
        height: parent.height * view.board.height
        radius: 6
        color: view.board.color
        border.color: Qt.lighter(view.board.color, 1.5)
        border.width: 1

        // Mounting holes.
        Repeater {
            model: 4
            Rectangle {
                width: 7; height: 7; radius: 3.5
                color: "#c9b26b"
                x: index % 2 ? pcb.width - width - 4 : 4
                y: index < 2 ? 4 : pcb.height - height - 4
                Rectangle { anchors.centerIn: parent; width: 3; height: 3; radius: 1.5; color: view.board.color }
            }
        }

        // Sensor connectors along the top edge.
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: -2
            spacing: 6
            Repeater {
                model: view.board.connectors
                Rectangle { width: Math.min(30, pcb.width / (view.board.connectors + 1.5)); height: 9; radius: 1; color: "#eeeeee"; border.color: "#9e9e9e" }
            }
        }

        // Controller chip with its pins.
        Rectangle {
            id: chip
            width: Math.min(pcb.width, pcb.height) * 0.34
            height: width
            anchors.centerIn: parent
            color: "#1c1c1c"
            radius: 2
            Repeater {
                model: 4
                Row {
                    spacing: 2
                    x: (chip.width - width) / 2
                    y: index === 0 ? -3 : chip.height
                    visible: index < 2
                    Repeater { model: 5; Rectangle { width: 2; height: 3; color: "#bdbdbd" } }
                }
            }
            Text {
                anchors.centerIn: parent
                text: view.board.name
                color: "#9e9e9e"
                font.pixelSize: Math.max(6, chip.width / 5)
            }
        }

        // USB connector on the right edge.
        Rectangle {
            width: 14; height: 18; radius: 2
            anchors.right: parent.right
            anchors.rightMargin: -4
            anchors.verticalCenter: parent.verticalCenter
            color: "#b0bec5"
            border.color: "#78909c"
        }

        // Status LED: green in normal operation, amber in the loader.
        Rectangle {
            width: 6; height: 6; radius: 3
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            color: view.device && view.device.mode === Device.Dfu ? "#ffb300" : "#76ff03"
        }
    }
}
