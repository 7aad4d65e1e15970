import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import vortane 2.0

// The attached controllers with their user labels. selectNext() (Tab) moves
// the selection on, wrapping from the last to the first.
ListView {
    id: list

    readonly property var devices: deviceManager.devices
    // The serial the user chose. While that controller is away (restarting,
    // unplugged) the first one is shown; when it comes back it is selected
    // again.
    property string selectedSerial: ""
    readonly property QtObject selectedDevice: deviceBySerial(selectedSerial) || (devices.length > 0 ? devices[0] : null)

    objectName: "deviceList"
    model: devices
    currentIndex: indexOf(selectedDevice)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    highlightMoveDuration: 0

    function deviceBySerial(serial) {
        for (var i = 0; i < devices.length; ++i) {
            if (devices[i] && devices[i].serialNumber === serial)
                return devices[i]
        }
        return null
    }

    function indexOf(device) {
        for (var i = 0; i < devices.length; ++i) {
            if (devices[i] === device)
                return i
        }
        return -1
    }

    function select(index) {
        if (index >= 0 && index < devices.length)
            selectedSerial = devices[index].serialNumber
    }

    function selectNext() {
        select(WindowRules.next(indexOf(selectedDevice), devices.length))
    }

    delegate: ItemDelegate {
        id: row

        readonly property var device: modelData
        readonly property string label: (DeviceLabels.revision, DeviceLabels.label(device.serialNumber))

        width: ListView.view.width
        height: 100
        highlighted: ListView.isCurrentItem
        onClicked: list.select(index)

        background: Rectangle {
            color: row.highlighted ? Style.panel : row.hovered ? "#4a4a4a" : "transparent"
            Rectangle {
                visible: row.highlighted
                width: 4
                height: parent.height
                color: Style.accent
            }
            Rectangle {
                width: parent.width
                height: 1
                anchors.bottom: parent.bottom
                color: Style.divider
            }
        }

        contentItem: Column {
            spacing: 3
            leftPadding: 6
            Label {
                text: row.label
                visible: DeviceLabels.isShown(row.label)
                color: Style.accent
                font.pixelSize: 14
                elide: Text.ElideRight
                width: parent.width - 6
            }
            Label {
                text: row.device.productSTR
                font.bold: true
                font.pixelSize: 17
            }
            Label {
                text: row.device.serialNumber
                color: Style.dimText
            }
            Label {
                text: "Firmware update mode"
                visible: row.device.mode === Device.Dfu
                color: Material.accent
            }
        }
    }
}
