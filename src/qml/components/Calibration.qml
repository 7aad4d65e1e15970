import QtQuick 2.15
import QtQuick.Window 2.15
import vortane 2.0

// The full-screen calibration window on the chosen screen: runs the
// procedure for `device` and closes itself 2 s after it ends. Esc ends it,
// Space skips a target (grids of zones), Ctrl+Z takes the last target again.
Window {
    id: window

    property var device: null
    property int screenIndex: 0
    property int numZones: 1
    property bool dragMode: false
    readonly property alias controller: calibration
    property bool done: false
    property bool ending: false

    signal finished(bool done)

    objectName: "calibrationWindow"
    title: "Calibration"
    color: "black"
    flags: Qt.Window | Qt.FramelessWindowHint
    readonly property rect area: calibration.screenGeometry(screenIndex)
    x: area.x
    y: area.y
    width: area.width
    height: area.height

    TouchesController {
        id: touchSource
        device: window.device
        capture: true
    }

    CalibrationController {
        id: calibration
        device: window.device
        screen: window.screenIndex
        numZones: window.numZones
        touches: touchSource.touches
        onFinish: window.terminate()
        onInactivityRestarted: inactivityBar.restart()
        onScreenCountChanged: {
            // The screen being calibrated went away: nothing to touch on.
            if (window.screenIndex >= screenCount)
                window.terminate()
        }
    }

    function begin() {
        if (dragMode) {
            calibration.setState(CalibrationController.Reposition)
            return
        }
        calibration.run()
        calibration.startInactivityTimeout()
    }

    function terminate() {
        if (ending)
            return
        ending = true
        done = calibration.state === CalibrationController.Done
        calibration.stopInactivityTimeout()
        if (calibration.state !== CalibrationController.Done && calibration.state !== CalibrationController.Invalid)
            calibration.stop()
        closeTimer.start()
    }

    Timer {
        id: closeTimer
        interval: 2000
        onTriggered: {
            window.close()
            window.finished(window.done)
        }
    }

    // Elapsed share of the inactivity timeout, for the bar.
    NumberAnimation {
        id: inactivityBar
        target: core
        property: "inactivityShare"
        from: 0
        to: 1
        duration: 15000
        function restart() {
            stop()
            core.inactivityShare = 0
            if (calibration.inactivityRunning)
                start()
        }
    }

    CalibrationCore {
        id: core
        anchors.fill: parent
        controller: calibration
        dragMode: window.dragMode
        onAreaChosen: {
            calibration.setPointsRepositions(start, end)
            calibration.run()
            calibration.startInactivityTimeout()
        }
    }

    Shortcut { sequence: "Esc"; onActivated: window.terminate() }
    Shortcut { sequence: "Space"; onActivated: calibration.jump() }
    Shortcut { sequence: "Ctrl+Z"; onActivated: calibration.repeatLast() }

    Component.onCompleted: {
        showFullScreen()
        Qt.callLater(begin)
    }
}
