import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Stores the settings and restarts the controller; capture stops and a
// modal notice stays until the controller is back.
SettingView {
    id: view

    property var device: null

    objectName: "restartView"
    helpId: 119
    settingsTab: true
    enabled: restart.active && restart.available && !Host.sensorToolsOpen

    function restartDevice() {
        if (!enabled)
            return
        Host.pauseCapture()
        Host.busy("Restarting...", view.device)
        restart.restart()
    }

    RestartController {
        id: restart
        device: view.device
    }

    RowLayout {
        Button {
            text: "RESTART"
            onClicked: view.restartDevice()
        }
        HelpIcon { helpId: view.helpId }
    }

    Shortcut {
        sequence: "R"
        enabled: view.enabled
        onActivated: view.restartDevice()
    }
}
