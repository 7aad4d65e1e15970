import QtQuick 2.15
import vortane 2.0

// What the calibration window shows: the targets one after the other with
// their numbers and sampling progress, the message of the state, the bar of
// the inactivity timeout and, in drag mode, the grid and the rectangle the
// user drags.
Item {
    id: core

    property var controller: null
    property bool dragMode: false
    property real inactivityShare: 0
    property string invalidAreaMessage: ""

    signal areaChosen(point start, point end)

    readonly property int state: controller ? controller.state : CalibrationController.None
    readonly property string message: {
        switch (state) {
        case CalibrationController.Waiting:
            return "To start calibration, touch on the target until it disappears. \n Repeat the process for the remaining points."
                    + (controller && controller.numZones > 1 ? " \n ( Press Space to jump points )" : "")
        case CalibrationController.Reposition:
            return "Please select the area "
        case CalibrationController.Processing:
            return "Wait... Processing point data."
        case CalibrationController.Repeat:
            return "Need to repeat...\nPlease don't touch for a moment and then try again."
        case CalibrationController.Done:
            return "Geometric calibration succeeded."
        case CalibrationController.Invalid:
            return "Geometric calibration fail."
        }
        return ""
    }

    // Drag mode: a grid of 20 columns.
    Repeater {
        model: core.dragMode ? 20 : 0
        Rectangle {
            x: index * core.width / 20
            width: 1
            height: core.height
            color: "#404040"
        }
    }
    Repeater {
        model: core.dragMode ? Math.ceil(core.height / (core.width / 20)) : 0
        Rectangle {
            y: index * core.width / 20
            height: 1
            width: core.width
            color: "#404040"
        }
    }
    Rectangle {
        id: area
        visible: dragArea.pressed
        color: "transparent"
        border.color: "#f5561d"
        border.width: 2
    }
    MouseArea {
        id: dragArea
        anchors.fill: parent
        enabled: core.dragMode && core.state === CalibrationController.Reposition
        property point start
        onPressed: {
            start = Qt.point(mouse.x, mouse.y)
            area.x = mouse.x; area.y = mouse.y; area.width = 0; area.height = 0
        }
        onPositionChanged: {
            area.x = Math.min(start.x, mouse.x)
            area.y = Math.min(start.y, mouse.y)
            area.width = Math.abs(mouse.x - start.x)
            area.height = Math.abs(mouse.y - start.y)
        }
        onReleased: {
            if (area.width > 120 && area.height > 120) {
                core.invalidAreaMessage = ""
                core.areaChosen(Qt.point(area.x, area.y), Qt.point(area.x + area.width, area.y + area.height))
            } else {
                core.invalidAreaMessage = "The selected area is invalid, please select again"
            }
        }
    }

    Repeater {
        model: core.controller ? core.controller.points : []
        Item {
            id: target
            readonly property var point: modelData
            readonly property bool calibrating: point.status === CalibrationPoint.Calibrating
            x: point.pointPosition.x
            y: point.pointPosition.y
            width: 100
            height: 100
            visible: calibrating || point.status === CalibrationPoint.Pending
            objectName: "calibrationTarget" + index

            Item {
                id: face
                anchors.fill: parent
                opacity: 1
                Rectangle {
                    anchors.centerIn: parent
                    width: 60; height: 60; radius: 30
                    color: "transparent"
                    border.width: 3
                    border.color: target.calibrating ? "#f5561d" : "#808080"
                }
                Rectangle { anchors.centerIn: parent; width: 100; height: 2; color: target.calibrating ? "#ffffff" : "#808080" }
                Rectangle { anchors.centerIn: parent; width: 2; height: 100; color: target.calibrating ? "#ffffff" : "#808080" }
                SequentialAnimation on opacity {
                    running: target.calibrating && target.point.progress === 0
                    loops: Animation.Infinite
                    onStopped: face.opacity = 1
                    NumberAnimation { to: 0.2; duration: 1000 }
                    NumberAnimation { to: 1; duration: 1000 }
                }
            }
            // The samples collected so far, as a filling sector.
            Canvas {
                anchors.fill: parent
                visible: target.calibrating
                property real progress: target.point.progress
                onProgressChanged: requestPaint()
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    if (progress <= 0)
                        return
                    ctx.fillStyle = "rgba(245, 86, 29, 0.6)"
                    ctx.beginPath()
                    ctx.moveTo(50, 50)
                    ctx.arc(50, 50, 50, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * progress, false)
                    ctx.closePath()
                    ctx.fill()
                }
            }
            Text {
                anchors.top: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: index + 1
                font.pixelSize: 22
                color: target.calibrating ? "red" : "white"
            }
        }
    }

    Text {
        objectName: "calibrationMessage"
        anchors.centerIn: parent
        width: parent.width * 0.6
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 24
        color: core.state === CalibrationController.Repeat || core.state === CalibrationController.Invalid
               || core.invalidAreaMessage !== "" ? "red" : "white"
        text: core.invalidAreaMessage !== "" ? core.invalidAreaMessage : core.message
    }

    // The inactivity timeout: grows towards its end.
    Rectangle {
        anchors.bottom: parent.bottom
        height: 6
        width: parent.width * core.inactivityShare
        color: "#f5561d"
    }
}
