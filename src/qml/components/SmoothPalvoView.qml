import QtQuick 2.15
import vortane 2.0

// Smoothing level of the Palvo family; firmware without the setting
// switches the view off.
SliderSettingView {
    id: smoothView

    property var device: null

    objectName: "smoothPalvoView"
    title: "Optimization"
    helpId: 138
    fromLabel: "Fast"
    toLabel: "Smooth"
    upKeys: ["Alt++", "Alt+Shift++"]
    downKeys: ["Alt+-"]
    extraEnabled: controller.enabled
    controller: SmoothPalvoController { device: smoothView.device }
}
