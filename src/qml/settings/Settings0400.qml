import QtQuick 2.15
import "qrc:/components"

// Settings of the Kesto family: gain, threshold, shield, palm rejection,
// sensor tools and restart; smoothing, number of touches, settings file,
// firmware and factory reset under ADVANCED.
SettingsPage {
    id: page

    pageName: "Settings0400"

    settingsTab: Component { KestoSettingsTab { device: page.device } }
    calibrationTab: Component { CalibrationTab { device: page.device } }
    advancedTab: Component { KestoAdvancedTab { device: page.device } }
}
