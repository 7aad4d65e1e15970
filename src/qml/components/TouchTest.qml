import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import vortane 2.0

// The touch test window: the system's own touches painted where they go,
// one marker per live touch, counts and the distance between two fingers.
// Esc or CLOSE ends it.
Window {
    id: test

    property int total: 0
    property int shown: 0
    property bool usePressure: false
    property bool autoClear: true
    // The selected controller's product: 4 and 12 report no pressure.
    property int productId: 0
    readonly property alias systemTouches: systemTouches
    readonly property alias painter: painter

    signal finished()

    objectName: "touchTest"
    title: "Touch test"
    color: "#ffffff"
    // The whole screen first, so that it is filled even where no window
    // manager carries out the full screen.
    x: Screen.virtualX
    y: Screen.virtualY
    width: Screen.width
    height: Screen.height
    visibility: Window.FullScreen
    flags: Qt.Window

    onClosing: test.finished()

    function clearAll() {
        painter.setClearFBO(true)
        total = systemTouches.count
    }

    // A screen that reports more than ten touches at once as the test opens
    // is not being touched by hand: the test ends.
    Timer {
        interval: 1500
        running: true
        onTriggered: if (test.total > 10) test.close()
    }

    TouchTestController {
        window: test
        onAlertOpenGl: openGlAlert.open()
    }

    Shortcut { sequence: "Esc"; onActivated: test.close() }
    Shortcut { sequence: "Del"; onActivated: test.clearAll() }

    PaintFBORender {
        id: painter
        objectName: "touchPainter"
        anchors.fill: parent
        z: 1

        SystemTouches {
            id: systemTouches
            objectName: "systemTouches"
            anchors.fill: parent
            render: painter
            onTouchesChanged: {
                if (count > test.shown)
                    test.total += count - test.shown
                test.shown = count
                if (count > 0)
                    clearProgress.stop()
                else if (test.autoClear && test.total > 0)
                    clearProgress.restart()
            }
        }
        Timer {
            interval: 500
            running: true
            onTriggered: painter.setClearFBO(true)
        }
    }

    Repeater {
        model: systemTouches.touches
        delegate: TouchView {
            anchors.fill: parent
            z: 2
            touch: modelData
            usePressure: test.usePressure
            Label {
                visible: systemTouches.count < 6
                x: modelData.x + 30
                y: modelData.y - 30
                color: "#202020"
                font.pixelSize: 12
                text: "Id: " + modelData.identifier + "\nPos: (" + modelData.x + "," + modelData.y + ")"
                      + (test.usePressure ? " " + modelData.pressure : "")
            }
        }
    }

    Label {
        objectName: "touchDistance"
        z: 3
        visible: systemTouches.count === 2
        readonly property var a: systemTouches.count === 2 ? systemTouches.touches[0] : null
        readonly property var b: systemTouches.count === 2 ? systemTouches.touches[1] : null
        x: a && b ? (a.x + b.x) / 2 : 0
        y: a && b ? (a.y + b.y) / 2 : 0
        color: "#202020"
        font.pixelSize: 18
        text: a && b ? Math.round(100 * Math.sqrt(Math.pow(a.x - b.x, 2) + Math.pow(a.y - b.y, 2))
                                  / Math.sqrt(test.width * test.width + test.height * test.height)) + "%" : ""
    }

    Label {
        objectName: "touchCounter"
        z: 3
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 24
        color: "#202020"
        font.pixelSize: 22
        text: "TOUCHES " + systemTouches.count + "/" + test.total
    }

    ProgressBar {
        id: clearBar
        z: 3
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 24
        width: 300
        visible: clearProgress.running
        value: clearProgress.running ? clearProgress.elapsed / 3000 : 0
    }
    Timer {
        id: clearProgress
        property int elapsed: 0
        interval: 100
        repeat: true
        onRunningChanged: elapsed = 0
        onTriggered: {
            elapsed += interval
            if (elapsed >= 3000) {
                stop()
                test.total = 0
                test.shown = 0
                painter.setClearFBO(true)
            }
        }
    }

    Column {
        z: 3
        anchors.right: parent.right
        anchors.rightMargin: 60
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        component TestButton: Button {
            width: 90
            opacity: hovered ? 1 : 0.7
            background: Rectangle {
                color: parent.checked ? "#d0d0d0" : "#f0f0f0"
                border.color: "#707070"
            }
            contentItem: Text {
                text: parent.text
                color: "#202020"
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
            }
        }

        TestButton {
            objectName: "pressureButton"
            text: "PRESSURE"
            checkable: true
            checked: test.usePressure
            // Only where a touch device reports pressure.
            visible: systemTouches.hasPressure && test.productId !== 4 && test.productId !== 12
            onToggled: {
                test.usePressure = checked
                painter.setUsePressure(checked)
            }
        }
        TestButton {
            text: "AUTO CLEAR"
            checkable: true
            checked: test.autoClear
            onToggled: test.autoClear = checked
        }
        TestButton {
            text: "CLEAR"
            onClicked: test.clearAll()
        }
        TestButton {
            objectName: "closeButton"
            text: "CLOSE"
            onClicked: test.close()
        }
    }

    Dialog {
        id: openGlAlert
        z: 4
        anchors.centerIn: parent
        title: "OpenGl Error"
        modal: true
        standardButtons: Dialog.Ok
        Label { text: "OpenGL detected on your system does not meet the minimum requirements" }
    }
}
