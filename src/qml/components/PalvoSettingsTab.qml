import QtQuick 2.15
import QtQuick.Layouts 1.15

// SETTINGS tab of the Palvo family page.
ColumnLayout {
    id: tab

    property var device: null

    spacing: 4
    TuneView { device: tab.device; Layout.fillWidth: true; palvo: true }
    ThresholdPalvoView { device: tab.device; Layout.fillWidth: true }
    BlobRejectionPalvoView { device: tab.device; Layout.fillWidth: true }
    SensorToolsEntry { device: tab.device; Layout.fillWidth: true }
    RestartView { device: tab.device; Layout.fillWidth: true }
}
