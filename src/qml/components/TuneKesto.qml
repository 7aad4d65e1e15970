import QtQuick 2.15
import QtQuick.Window 2.15
import vortane 2.0

// The configuration wizard's full-screen window, on the screen that holds
// the main window. It runs the wizard for `device` from the moment it
// opens and reports when the wizard finishes (done: it ran to its end).
Window {
    id: window

    property var device: null
    property bool completed: false
    property bool autoClose: false

    // message: why the wizard ended early, empty otherwise.
    signal finished(bool done, string message)

    objectName: "tuneKestoWindow"
    title: "Configuration Wizard"
    color: "#1e1e1e"
    flags: Qt.Window | Qt.FramelessWindowHint
    Component.onCompleted: showFullScreen()

    TuneKestoCore {
        id: core
        anchors.fill: parent
        device: window.device
        autoClose: window.autoClose
        onFinished: window.finished(window.completed && done, core.wizard.errorString)
        onCompletedChanged: window.completed = completed
    }
}
