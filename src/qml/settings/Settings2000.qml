import QtQuick 2.15
import "qrc:/components"

// Settings of the Palvo family: auto-tune, threshold, palm rejection, sensor
// tools and restart; smoothing, number of touches, settings file, firmware
// and factory reset under ADVANCED.
SettingsPage {
    id: page

    pageName: "Settings2000"

    settingsTab: Component { PalvoSettingsTab { device: page.device } }
    calibrationTab: Component { CalibrationTab { device: page.device; palvo: true } }
    advancedTab: Component { PalvoAdvancedTab { device: page.device } }
}
