import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Opens and closes the sensor tools panel of the view area ("T").
SettingView {
    id: view

    property var device: null

    objectName: "sensorToolsEntry"
    title: "Sensor"
    helpId: 117
    enabled: device !== null && device.mode === Device.Hid

    Button {
        text: Host.sensorToolsOpen ? "CLOSE SENSOR TOOLS" : "SENSOR TOOLS"
        onClicked: Host.toggleSensorTools()
    }

    Shortcut {
        sequence: "T"
        enabled: view.enabled
        onActivated: Host.toggleSensorTools()
    }
}
