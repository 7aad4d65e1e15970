import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// Tuning of the selected controller: the Palvo family's Tune switch ("tune
// enableall"), or the Kesto family's configuration wizard.
SettingView {
    id: view

    property var device: null
    property bool palvo: false

    objectName: "tuneView"
    title: palvo ? "Tune" : "Configuration"
    enabled: palvo ? palvoTune.active && palvoTune.available
                   : kestoTune.active && kestoTune.available && shield.active

    // Bound by the device's family, which is known from the start: a
    // binding on `palvo` would first bind the other family's controllers.
    readonly property var palvoDevice: device !== null && device.family === Device.Palvo ? device : null
    readonly property var kestoDevice: device !== null && device.family === Device.Kesto ? device : null

    TunePalvoController {
        id: palvoTune
        device: view.palvo ? view.palvoDevice : null
    }
    // Whether the controller has the wizard; the wizard window runs its own.
    TuneKestoController {
        id: kestoTune
        device: view.palvo ? null : view.kestoDevice
    }
    ShieldController {
        id: shield
        device: view.palvo ? null : view.kestoDevice
    }

    Switch {
        objectName: "tuneSwitch"
        visible: view.palvo
        checked: palvoTune.value !== 0
        onToggled: palvoTune.setValue(checked ? 1 : 0)
    }
    Button {
        objectName: "wizardButton"
        visible: !view.palvo
        // Elided rather than cut off where a style's font is wider.
        Layout.maximumWidth: view.width
        text: "CONFIGURATION WIZARD"
        onClicked: {
            // Hand-made settings are lost to the tuning: ask first.
            if (shield.value === -1)
                Host.message("WARNING", "!! ABOUT TO DISCARD CUSTOM SETTINGS !!", "Do you want to proceed?",
                             [{ text: "Yes", action: function() { Host.openWizard(view.device) } }, { text: "No" }])
            else
                Host.openWizard(view.device)
        }
    }
}
