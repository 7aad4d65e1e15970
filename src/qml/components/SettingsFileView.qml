import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0
import "qrc:/resources/js/tools.js" as Tools

// Saves the controller's settings to a file and loads them back, through
// the window's settings controller.
SettingView {
    id: view

    property var device: null
    // The window's settings controller (Host) unless given another.
    property QtObject settingsController: Host.settingsController
    // Where the last file went; the next proposal goes there too.
    property string folder: ""

    objectName: "settingsFileView"
    title: "Settings File"
    helpId: 127
    enabled: settingsController !== null && settingsController.active && settingsController.available

    function proposedName() {
        return SettingsPages.proposedFileName(view.device, Tools.getDateTime())
    }

    function save() {
        if (!enabled)
            return
        saveDialog.dir = (folder !== "" ? folder + "/" : "") + proposedName()
        saveDialog.getSaveFileName()
    }

    function load() {
        if (!enabled)
            return
        openDialog.dir = folder
        openDialog.getOpenFileName()
    }

    // The pop-up's text is styled: the file name and the reason are shown as typed.
    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // The file, and on failure the controller's reason.
    function report(ok, title, fileName) {
        var text = escaped(fileName)
        if (!ok && settingsController.errorString !== "")
            text += "<br><br>" + escaped(settingsController.errorString)
        Host.message(ok ? "SUCCESSFULLY" : "ERROR", title, text)
    }

    function saved(fileName) {
        Host.pauseCapture()
        var ok = settingsController.saveFile(fileName)
        Host.resumeCapture()
        report(ok, ok ? "Settings saved successfully" : "Error settings not saved !!!", fileName)
    }

    function loaded(fileName) {
        Host.pauseCapture()
        var ok = settingsController.loadFile(fileName)
        Host.resumeCapture()
        report(ok, ok ? "Settings loaded successfully" : "Error settings not loaded !!!", fileName)
    }

    VTNFileDialog {
        id: saveDialog
        caption: "Save file"
        filter: "All files (*)"
        onAccepted: {
            view.folder = saveDialog.dir
            view.saved(fileName)
        }
    }
    VTNFileDialog {
        id: openDialog
        caption: "Open file"
        filter: "All files (*)"
        onAccepted: view.loaded(fileName)
    }

    RowLayout {
        spacing: 8
        Button {
            text: "Save"
            onClicked: view.save()
        }
        Button {
            text: "Load"
            onClicked: view.load()
        }
    }

    Shortcut {
        sequence: "Ctrl+S"
        enabled: view.enabled
        onActivated: view.save()
    }
    Shortcut {
        sequence: "Ctrl+L"
        enabled: view.enabled
        onActivated: view.load()
    }
}
