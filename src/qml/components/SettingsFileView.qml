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

    function saved(fileName) {
        Host.pauseCapture()
        var ok = settingsController.saveFile(fileName)
        Host.resumeCapture()
        if (ok)
            Host.message("SUCCESSFULLY", "Settings saved successfully", fileName)
        else
            Host.message("ERROR", "Error settings not saved !!!", fileName)
    }

    function loaded(fileName) {
        Host.pauseCapture()
        var ok = settingsController.loadFile(fileName)
        Host.resumeCapture()
        if (ok)
            Host.message("SUCCESSFULLY", "Settings loaded successfully", fileName)
        else
            Host.message("ERROR", "Error settings not loaded !!!", fileName)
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
