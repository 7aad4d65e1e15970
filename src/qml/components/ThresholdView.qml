import QtQuick 2.15
import vortane 2.0

// Threshold of the Kesto family. The slider is inverted (further right is
// more sensitive), so "+" lowers the device value; the label shows the
// device's normalised value.
SliderSettingView {
    id: thresholdView

    property var device: null

    objectName: "thresholdView"
    title: "Threshold"
    helpId: 112
    settingsTab: true
    inverted: true
    upKeys: ["+", "Shift++"]
    downKeys: ["-"]
    valueText: controller.valueNormalized
    controller: ThresholdController { device: thresholdView.device }
}
