import QtQuick 2.15
import "qrc:/components"

// Settings of the Kesto family with auto-tune in the top block.
SettingsPage {
    id: page

    pageName: "Settings0420"
    topExtra: Component { TuneView { device: page.device } }

    settingsTab: Component { KestoSettingsTab { device: page.device } }
    calibrationTab: Component { CalibrationTab { device: page.device } }
    advancedTab: Component { KestoAdvancedTab { device: page.device } }
}
