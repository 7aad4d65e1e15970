import QtQuick 2.15
import vortane 2.0

// Gain, shown upside down (maximum - device value); every change is
// followed by the "DON'T TOUCH" notice while the controller stores it.
SliderSettingView {
    id: gainView

    property var device: null

    objectName: "gainView"
    title: "Gain"
    helpId: 111
    settingsTab: true
    inverted: true
    savingNotice: true
    upKeys: ["PgUp"]
    downKeys: ["PgDown"]
    controller: GainController { device: gainView.device }
}
