import QtQuick 2.15
import vortane 2.0

// Noise shield: off, or a level from 1 to 6.
LevelSettingView {
    id: shieldView

    property var device: null

    objectName: "shieldView"
    title: "Shield"
    helpId: 113
    settingsTab: true
    toggleKeys: ["X"]
    upKeys: ["Ctrl+X"]
    downKeys: ["Ctrl+Z"]
    controller: ShieldController { device: shieldView.device }
}
