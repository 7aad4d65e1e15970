import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// The live view of the selected controller and what stands in for it:
// the sensor tools and noise analyzer panels, and the messages for no
// controller, a controller in its loader and a firmware download.
Rectangle {
    id: area

    property var device: null
    property bool pageLoaded: false
    property bool sensorToolsOpen: false
    property bool touchTestOpen: false
    property bool noiseAnalyzerOpen: false
    property bool firmwareUpgrading: false
    property real firmwareProgress: 0
    // The view fills the area (device list, top bar and settings panel hidden).
    property bool stretch: false
    property bool optionsVisible: true
    readonly property alias options: options
    // The frame view, the touches view and the object overlay go in here.
    readonly property alias viewStack: viewStack
    readonly property bool showView: pageLoaded && !sensorToolsOpen && !touchTestOpen && !noiseAnalyzerOpen
    readonly property string message: firmwareUpgrading ? "Flashing Firmware..."
                                    : device === null ? "No Touch Controller Detected"
                                    : device.mode === Device.Dfu ? "Touch Controller in DFU" : ""

    signal updateRequested()
    signal loadFirmwareRequested()
    signal closeSensorTools()
    signal closeNoiseAnalyzer()

    objectName: "viewArea"
    color: "#333333"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Item {
                id: viewStack
                objectName: "viewStack"
                anchors.fill: parent
                visible: area.showView && area.message === ""
            }

            PlaceholderPanel {
                objectName: "sensorToolsPanel"
                anchors.fill: parent
                visible: area.sensorToolsOpen
                title: "Sensor Tools"
                onCloseRequested: area.closeSensorTools()

                SensorToolsView {
                    anchors.fill: parent
                    device: area.device
                    open: area.sensorToolsOpen
                }
            }
            PlaceholderPanel {
                objectName: "noiseAnalyzerPanel"
                anchors.fill: parent
                visible: area.noiseAnalyzerOpen
                title: "Noise Analyzer"
                onCloseRequested: area.closeNoiseAnalyzer()

                NoiseAnalyzerController {
                    anchors.fill: parent
                    device: area.device
                    open: area.noiseAnalyzerOpen
                }
            }

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 520)
                visible: area.message !== ""
                spacing: 16

                Label {
                    objectName: "flashWarning"
                    Layout.alignment: Qt.AlignHCenter
                    visible: area.firmwareUpgrading
                    text: "DO NOT UNPLUG THE DEVICE!!!"
                    color: Style.error
                    font.pixelSize: 24
                    font.bold: true
                }
                Label {
                    objectName: "viewMessage"
                    Layout.alignment: Qt.AlignHCenter
                    text: area.message
                    font.pixelSize: 28
                    color: Style.dimText
                }
                ProgressBar {
                    Layout.fillWidth: true
                    visible: area.firmwareUpgrading
                    value: area.firmwareProgress
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    visible: !area.firmwareUpgrading && area.device !== null && area.device.mode === Device.Dfu
                    spacing: 12
                    Button {
                        objectName: "dfuUpdateButton"
                        text: "UPDATE"
                        highlighted: true
                        onClicked: area.updateRequested()
                    }
                    Button {
                        objectName: "dfuLoadFirmwareButton"
                        text: "LOAD FIRMWARE"
                        onClicked: area.loadFirmwareRequested()
                    }
                }
            }
        }

        ViewOptionsBar {
            id: options
            Layout.fillWidth: true
            visible: area.optionsVisible
        }
    }
}
