import QtQuick 2.15
import vortane 2.0

// The live sensor picture of the selected controller, under its touches:
// captured every 30 ms while `running`, turned and mirrored as the
// calibration says, scaled into the area keeping the sensor's proportions
// (stretched to fill it in `stretch`).
Item {
    id: root

    property var device: null
    property bool running: false
    property int colorSchema: 0
    property bool stretch: false
    readonly property alias controller: frameController
    readonly property alias view: frameView

    objectName: "frameLiveView"
    visible: running && frameController.active && frameController.available

    FrameController {
        id: frameController
        device: root.device
    }

    Timer {
        interval: 30
        repeat: true
        running: root.running && root.device !== null
        onTriggered: frameController.capture()
    }

    FrameView {
        id: frameView
        objectName: "frameView"
        readonly property bool turned: frameController.orientation % 2 === 1
        readonly property real cellsWide: Math.max(1, turned ? shownSize.height : shownSize.width)
        readonly property real cellsHigh: Math.max(1, turned ? shownSize.width : shownSize.height)
        readonly property real fit: Math.min(root.width / cellsWide, root.height / cellsHigh)
        readonly property real shownWidth: root.stretch ? root.width : cellsWide * fit
        readonly property real shownHeight: root.stretch ? root.height : cellsHigh * fit

        anchors.centerIn: parent
        width: turned ? shownHeight : shownWidth
        height: turned ? shownWidth : shownHeight
        rotation: frameController.orientation * 90
        transform: Scale {
            origin.x: frameView.width / 2
            origin.y: frameView.height / 2
            xScale: frameController.flipX ? -1 : 1
            yScale: frameController.flipY ? -1 : 1
        }
        device: root.device
        frame: frameController.frame
        colorSchema: root.colorSchema
        onVisibleChanged: if (visible) frameController.format = "normal"
    }

    onVisibleChanged: if (visible && frameController.active) frameController.format = "normal"
}
