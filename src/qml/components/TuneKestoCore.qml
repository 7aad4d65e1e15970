import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// The configuration wizard's pages: one per step of the TuneKestoController
// (board check, sensor lines, touch tuning, calibration, end or failure),
// with a step bar on top. Esc or CANCEL ends the wizard; the controller
// then gives the controller its touch mode back.
Item {
    id: core

    property var device: null
    readonly property alias wizard: wizard
    // The wizard went from the calibration to its end page.
    property bool completed: false
    property int lineFailures: 0
    // The wizard closes itself 2 s after its end or a failure (-wizard --close).
    property bool autoClose: false

    signal finished(bool done)

    objectName: "tuneKestoCore"
    focus: true
    Keys.onEscapePressed: wizard.stop()

    TuneKestoController {
        id: wizard
        objectName: "tuneKestoController"
        device: core.device
        onTestChanged: {
            if (test === TuneKestoController.End && core.lastTest === TuneKestoController.Calibration)
                core.completed = true
            if (test === TuneKestoController.Calibration)
                calibrationTimer.start()
            core.lastTest = test
        }
        onTestStatusChanged: {
            if (test === TuneKestoController.ColsRows && testStatus === TuneKestoController.Error)
                core.lineFailures++
        }
        onFinish: core.finished(core.completed && errorString === "")
    }
    property int lastTest: TuneKestoController.Next

    // The wizard starts once the window is up; a controller without it says so.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            if (wizard.active)
                wizard.start()
            else
                core.finished(false)
        }
    }

    Timer {
        interval: 2000
        running: core.autoClose && (wizard.test === TuneKestoController.End || wizard.test === TuneKestoController.Fail)
        onTriggered: wizard.stop()
    }

    // The calibration step: the calibration window, then the end page.
    Timer {
        id: calibrationTimer
        interval: 3000 // the wizard's pause before each step
        onTriggered: {
            if (wizard.test === TuneKestoController.Calibration
                    && !calibrationLauncher.start(core.device, 0, 1, false))
                wizard.failed()
        }
    }
    CalibrationLauncher {
        id: calibrationLauncher
        mainWindow: null
        restoreMainWindow: false
        onClosed: function(done) {
            if (wizard.test !== TuneKestoController.Calibration)
                return
            if (done)
                wizard.nextTest()
            else
                wizard.failed()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 40
        spacing: 24

        // Step bar.
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 32
            Repeater {
                model: ["Touch Controller", "Touch Sensor", "Configuration", "Calibration"]
                Label {
                    objectName: "wizardStep" + index
                    text: (index + 1) + ". " + modelData
                    font.pixelSize: 20
                    font.bold: wizard.test >= index + 2
                    color: wizard.test >= index + 2 ? "#f5561d" : "#9e9e9e"
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Start, board check, line test: a message and, on errors, what to do.
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 20
                visible: wizard.test !== TuneKestoController.Touch
                Label {
                    objectName: "wizardMessage"
                    Layout.alignment: Qt.AlignHCenter
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.RichText
                    font.pixelSize: 26
                    color: "white"
                    text: {
                        switch (wizard.test) {
                        case TuneKestoController.Start: return "Analysing..."
                        case TuneKestoController.Hardware:
                            return wizard.testStatus === TuneKestoController.Error
                                    ? "<b>Touch controller check failed</b>" : "Checking the touch controller..."
                        case TuneKestoController.ColsRows:
                            return wizard.testStatus === TuneKestoController.Error
                                    ? "<b>No connection in some electrodes</b>" : "Testing the touch sensor..."
                        case TuneKestoController.Calibration: return "Calibration"
                        case TuneKestoController.End: return "<b>CONFIGURATION WIZARD PROCESS COMPLETED</b>"
                        case TuneKestoController.Fail: return "<b>CONFIGURATION WIZARD FAILED</b>"
                        }
                        return ""
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    visible: wizard.errorString !== "" && wizard.test !== TuneKestoController.End
                    text: wizard.errorString
                    color: "#bdbdbd"
                    font.pixelSize: 16
                }
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: visible
                    visible: wizard.testStatus === TuneKestoController.Processing
                             && wizard.test > TuneKestoController.Next && wizard.test < TuneKestoController.End
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 16
                    Button {
                        objectName: "repeatStepButton"
                        text: "REPEAT STEP"
                        visible: wizard.testStatus === TuneKestoController.Error
                        onClicked: wizard.reTest()
                    }
                    Button {
                        objectName: "disableElectrodesButton"
                        text: " DISABLE UNCONNECTED ELECTRODES "
                        visible: wizard.test === TuneKestoController.ColsRows
                                 && wizard.testStatus === TuneKestoController.Error
                        onClicked: wizard.disableColsRowsTest()
                    }
                    Button {
                        text: "ONLINE SUPPORT"
                        visible: wizard.test === TuneKestoController.ColsRows
                                 && wizard.testStatus === TuneKestoController.Error && core.lineFailures > 1
                        onClicked: Qt.openUrlExternally(WindowRules.supportUrlFor(0, core.device, version))
                    }
                    Button {
                        objectName: "wizardRetryButton"
                        text: "REPEAT"
                        visible: wizard.test === TuneKestoController.Fail
                        onClicked: wizard.start()
                    }
                    Button {
                        objectName: "wizardFinishButton"
                        text: wizard.test === TuneKestoController.End ? "FINISH" : "CANCEL"
                        onClicked: wizard.stop()
                    }
                }
            }

            // Touch tuning: the noise progress, then the target to follow or hold.
            Item {
                id: touchPage
                anchors.fill: parent
                visible: wizard.test === TuneKestoController.Touch
                readonly property bool noise: wizard.touchProcess === TuneKestoController.NoiseProcess
                readonly property bool lift: wizard.touchState === TuneKestoController.Computing
                                             || wizard.touchState === TuneKestoController.NextStep
                                             || wizard.touchState === TuneKestoController.Up

                ColumnLayout {
                    anchors.centerIn: parent
                    visible: touchPage.noise
                    spacing: 12
                    Label {
                        objectName: "noiseProgressLabel"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Measuring noise: " + Math.round(wizard.touchNoiseProgress * 100) + " %"
                        color: "white"
                        font.pixelSize: 22
                    }
                    ProgressBar {
                        Layout.preferredWidth: 400
                        value: wizard.touchNoiseProgress
                    }
                }

                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    visible: !touchPage.noise
                    color: "white"
                    font.pixelSize: 22
                    text: touchPage.lift ? "STOP TOUCHING"
                        : wizard.touchProcess === TuneKestoController.FixedProcess
                          ? "Touch to initiate and hold with 1 finger at the center of the target"
                          : "Touch to initiate and follow the target with your finger"
                }

                Rectangle {
                    id: target
                    objectName: "tuneTarget"
                    visible: !touchPage.noise && !touchPage.lift
                    width: 80
                    height: 80
                    radius: 40
                    color: "transparent"
                    border.color: "#f5561d"
                    border.width: 6
                    property real phase: 0
                    readonly property bool moving: wizard.touchProcess === TuneKestoController.DragProcess
                                                   && wizard.touchState === TuneKestoController.Active
                    x: (touchPage.width - width) / 2 + (wizard.touchProcess === TuneKestoController.DragProcess
                                                          ? Math.cos(phase) * touchPage.width / 3 : 0)
                    y: (touchPage.height - height) / 2 + (wizard.touchProcess === TuneKestoController.DragProcess
                                                           ? Math.sin(phase) * touchPage.height / 4 : 0)
                    NumberAnimation on phase {
                        running: target.moving
                        from: 0
                        to: 2 * Math.PI
                        duration: 8000
                        loops: Animation.Infinite
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        radius: 6
                        color: "#f5561d"
                    }
                }

                Button {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "CANCEL"
                    onClicked: wizard.stop()
                }
            }
        }
    }
}
