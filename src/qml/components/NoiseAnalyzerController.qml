import QtQuick 2.15
import QtQuick.Controls 2.15
import vortane 2.0

// The noise analyser of the selected controller: a frame every 100 ms while
// open, each cell coloured from green to red by its recent average relative
// to the highest, turned as the calibration says. Nobody should touch the
// sensor meanwhile; Esc closes it.
Item {
    id: root

    property var device: null
    property bool open: false
    readonly property bool running: open && device !== null && device.mode === Device.Hid
    readonly property alias analyzer: analyzer

    objectName: "noiseAnalyzerController"

    FrameController {
        id: frames
        device: root.running ? root.device : null
        onActiveChanged: if (active) format = "normal"
    }

    Timer {
        interval: 100
        repeat: true
        running: root.running && frames.active
        onTriggered: frames.capture()
    }

    NoiseAnalyzer {
        id: analyzer
        objectName: "noiseAnalyzer"
        readonly property bool turned: frames.orientation % 2 === 1
        anchors.centerIn: parent
        width: turned ? root.height : root.width
        height: turned ? root.width : root.height
        rotation: frames.orientation * 90
        enabled: root.running && frames.active
        frame: frames.frame
    }

    Label {
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.RichText
        text: "<b> Don't touch analysing ...</b> <br> Press Esc to cancel"
        font.pixelSize: 22
        color: "white"
        opacity: 0.5
    }
}
