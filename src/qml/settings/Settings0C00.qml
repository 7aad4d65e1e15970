import QtQuick 2.15
import "qrc:/components"

// Settings of the Kesto family without palm rejection.
SettingsPage {
    id: page

    pageName: "Settings0C00"

    settingsTab: Component { KestoSettingsTab { device: page.device; palm: false } }
    calibrationTab: Component { CalibrationTab { device: page.device } }
    advancedTab: Component { KestoAdvancedTab { device: page.device } }
}
