pragma Singleton
import QtQuick 2.15

// What the settings pages and views may ask of the main window. The window
// registers itself at start; without it (a page on its own) the requests
// do nothing.
QtObject {
    property var window: null

    readonly property var settingsController: window ? window.settingsController : null
    readonly property bool sensorToolsOpen: window ? window.sensorToolsOpen : false
    readonly property bool captureRunning: window ? window.captureRunning : false

    // type: "ERROR", "WARNING", "PRIVACY", "LOADING", "SUCCESSFULLY" or an
    // update type; buttons: [{ text, action }], none: "Close".
    function message(type, title, text, buttons) {
        if (window)
            window.showMessage(type, title, text, buttons || [])
    }
    // A modal notice without buttons until done() or the device returns.
    function busy(text, device) {
        if (window)
            window.showBusy(text, device || null)
    }
    function done() {
        if (window)
            window.hideBusy()
    }
    // "DON'T TOUCH" while the controller stores a change.
    function savingNotice() {
        if (window)
            window.showSavingNotice()
    }
    function showHelp(id) {
        if (window)
            window.showHelp(id)
    }
    // Frame and touch capture, paused around long device exchanges.
    function pauseCapture() {
        if (window)
            window.captureSuspended = true
    }
    function resumeCapture() {
        if (window)
            window.captureSuspended = false
    }
    function loadFirmware() {
        if (window)
            window.openFirmwareFile()
    }
    // The configuration wizard of a Kesto controller, full screen.
    function openWizard(device) {
        if (window)
            window.openWizard(device)
    }
    function toggleSensorTools() {
        if (window)
            window.sensorToolsOpen = !window.sensorToolsOpen
    }
}
