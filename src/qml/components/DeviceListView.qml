import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import vortane 2.0

// The attached controllers; keeps its selection by serial number when
// controllers come and go. Tab selects the next one.
ListView {
    id: list

    readonly property var selectedDevice: currentItem ? currentItem.device : null
    property string selectedSerial: ""

    model: deviceManager.devices
    clip: true
    keyNavigationWraps: true

    function restoreSelection() {
        for (var i = 0; i < count; ++i) {
            if (model[i] && model[i].serialNumber === selectedSerial) {
                currentIndex = i
                return
            }
        }
        currentIndex = count > 0 ? 0 : -1
    }

    onCountChanged: restoreSelection()
    onModelChanged: restoreSelection()
    onCurrentItemChanged: if (currentItem) selectedSerial = currentItem.device.serialNumber

    Keys.onTabPressed: currentIndex = count > 0 ? (currentIndex + 1) % count : -1

    delegate: ItemDelegate {
        readonly property var device: modelData
        width: ListView.view.width
        height: 100
        highlighted: ListView.isCurrentItem
        onClicked: list.currentIndex = index

        contentItem: Column {
            spacing: 4
            Label {
                text: device.productSTR
                font.bold: true
                font.pixelSize: 18
            }
            Label {
                text: device.serialNumber
                color: "#bfbfbf"
            }
            Label {
                text: device.mode === Device.Dfu ? "Firmware update mode" : ""
                visible: text !== ""
                color: Material.accent
            }
        }
    }
}
