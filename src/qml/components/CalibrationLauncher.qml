import QtQuick 2.15
import QtQuick.Window 2.15

// Opens the calibration window on a screen for a controller, hides the main
// window meanwhile and reports how it ended.
QtObject {
    id: launcher

    property var mainWindow: null
    property var window: null
    readonly property bool open: window !== null
    // Show the main window maximised again when the calibration ends.
    property bool restoreMainWindow: true

    signal closed(bool done)

    function start(device, screenIndex, numZones, dragMode) {
        if (window || !device)
            return false
        var component = Qt.createComponent("qrc:/components/Calibration.qml")
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return false
        }
        window = component.createObject(null, { device: device, screenIndex: screenIndex,
                                                numZones: numZones, dragMode: dragMode })
        window.finished.connect(finish)
        if (mainWindow)
            mainWindow.hide()
        return true
    }

    function finish(done) {
        if (window) {
            window.destroy()
            window = null
        }
        if (mainWindow && restoreMainWindow)
            mainWindow.showMaximized()
        closed(done)
    }
}
