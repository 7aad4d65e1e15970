import QtQuick 2.15
import vortane 2.0

// Smoothing level of the Kesto family, from fast to smooth.
SliderSettingView {
    id: smoothView

    property var device: null

    objectName: "smoothView"
    title: "Optimization"
    helpId: 138
    fromLabel: "Fast"
    toLabel: "Smooth"
    upKeys: ["Alt++", "Alt+Shift++"]
    downKeys: ["Alt+-"]
    controller: SmoothController { device: smoothView.device }
}
