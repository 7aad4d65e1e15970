import QtQuick 2.15
import QtQuick.Layouts 1.15

// SETTINGS tab of the Kesto family pages; palm rejection where the
// product has it.
ColumnLayout {
    id: tab

    property var device: null
    property bool palm: true

    spacing: 4
    GainView { device: tab.device; Layout.fillWidth: true }
    ThresholdView { device: tab.device; Layout.fillWidth: true }
    ShieldView { device: tab.device; Layout.fillWidth: true }
    Loader {
        Layout.fillWidth: true
        active: tab.palm
        visible: active
        sourceComponent: BlobRejectionView { device: tab.device }
    }
    SensorToolsEntry { device: tab.device; Layout.fillWidth: true }
    RestartView { device: tab.device; Layout.fillWidth: true }
}
