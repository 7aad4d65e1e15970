import QtQuick 2.15
import QtQuick.Layouts 1.15

// CALIBRATION tab: the calibration view of the family takes this place.
ColumnLayout {
    id: tab

    property var device: null
    property bool palvo: false

    spacing: 4
    PlaceholderView {
        objectName: "calibrationView"
        title: "Calibration"
        helpId: 124
        device: tab.device
        Layout.fillWidth: true
    }
}
