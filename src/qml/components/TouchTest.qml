import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// The touch test window. It fills the screen; Esc or CLOSE ends it.
Window {
    id: test

    signal finished()

    objectName: "touchTest"
    title: "Touch test"
    color: "#202020"
    // The whole screen first, so that it is filled even where no window
    // manager carries out the full screen.
    x: Screen.virtualX
    y: Screen.virtualY
    width: Screen.width
    height: Screen.height
    visibility: Window.FullScreen
    flags: Qt.Window

    onClosing: test.finished()

    Shortcut {
        sequence: "Esc"
        onActivated: test.close()
    }

    Label {
        anchors.centerIn: parent
        text: "Touch test"
        color: "#808080"
        font.pixelSize: 28
    }
    Button {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        text: "CLOSE"
        onClicked: test.close()
    }
}
