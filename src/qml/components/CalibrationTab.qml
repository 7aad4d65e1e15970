import QtQuick 2.15
import QtQuick.Layouts 1.15

// CALIBRATION tab: the calibration view of the family.
ColumnLayout {
    id: tab

    property var device: null
    property bool palvo: false

    spacing: 4
    Loader {
        Layout.fillWidth: true
        sourceComponent: tab.palvo ? palvoView : kestoView
    }
    Component { id: kestoView; CalibrationView { device: tab.device } }
    Component { id: palvoView; CalibrationPalvoView { device: tab.device } }
}
