import QtQuick 2.15
import vortane 2.0

// Palm rejection of the Kesto family: off, or an area from 1 to 10.
LevelSettingView {
    id: palmView

    property var device: null

    objectName: "blobRejectionView"
    title: "Palm"
    helpId: 115
    settingsTab: true
    toggleKeys: ["P"]
    upKeys: ["Ctrl+P"]
    downKeys: ["Ctrl+O"]
    controller: BlobRejectionController { device: palmView.device }
}
