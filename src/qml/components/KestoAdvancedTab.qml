import QtQuick 2.15
import QtQuick.Layouts 1.15

// ADVANCED tab of the Kesto family pages.
ColumnLayout {
    id: tab

    property var device: null

    spacing: 4
    SmoothView { device: tab.device; Layout.fillWidth: true }
    NumberTouchesView { device: tab.device; Layout.fillWidth: true }
    SettingsFileView { device: tab.device; Layout.fillWidth: true }
    FirmwareFactoryView { device: tab.device; Layout.fillWidth: true }
}
