import QtQuick 2.15
import vortane 2.0

// Threshold of the Palvo family: a normalised value from 0 to 1 in steps of
// 0.025, inverted like the Kesto one.
SliderSettingView {
    id: thresholdView

    property var device: null

    objectName: "thresholdPalvoView"
    title: "Threshold"
    helpId: 112
    settingsTab: true
    inverted: true
    stepSize: 0.025
    upKeys: ["+", "Shift++"]
    downKeys: ["-"]
    valueText: controller.value.toFixed(3)
    controller: ThresholdPalvoController { device: thresholdView.device }
}
