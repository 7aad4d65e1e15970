import QtQuick 2.15
import vortane 2.0

// The most touches the controller reports at once.
SliderSettingView {
    id: touchesView

    property var device: null

    objectName: "numberTouchesView"
    title: "Number Touches"
    helpId: 126
    upKeys: ["M"]
    downKeys: ["N"]
    controller: NumberTouchesController { device: touchesView.device }
}
