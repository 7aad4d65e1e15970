import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Loading a firmware file, and the factory reset (after a warning).
SettingView {
    id: view

    property var device: null

    objectName: "firmwareFactoryView"

    function loadFirmware() {
        if (loadButton.enabled)
            Host.loadFirmware()
    }

    function askFactoryReset() {
        if (!resetButton.enabled)
            return
        Host.message("WARNING", "WARNING", "YOU ARE ABOUT TO SET THE FACTORY DEFAULT SETTINGS",
                     [{ text: "! RESET !", action: view.factoryReset }, { text: "Close" }])
    }

    function factoryReset() {
        Host.pauseCapture()
        Host.busy("In Progress...", view.device)
        factory.start()
    }

    FactoryResetController {
        id: factory
        device: view.device
    }
    // Firmware can be loaded whenever a controller is there, in its loader too.
    readonly property bool firmwareReady: device !== null

    RowLayout {
        spacing: 8
        Button {
            id: loadButton
            text: "LOAD FIRMWARE"
            enabled: view.firmwareReady
            onClicked: view.loadFirmware()
        }
        HelpIcon { helpId: 128 }
        Button {
            id: resetButton
            text: "FACTORY RESET"
            enabled: factory.active && factory.available
            onClicked: view.askFactoryReset()
        }
        HelpIcon { helpId: 129 }
    }

    Shortcut {
        sequence: "W"
        enabled: loadButton.enabled
        onActivated: view.loadFirmware()
    }
    Shortcut {
        sequence: "Ctrl+Alt+F"
        enabled: resetButton.enabled
        onActivated: view.askFactoryReset()
    }
}
