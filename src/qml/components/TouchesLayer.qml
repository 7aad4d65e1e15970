import QtQuick 2.15
import vortane 2.0

// The selected controller's live touches and marker objects over the view
// area. Capture runs while `capture` is set (the Touches switch, the view
// shown and not suspended).
Item {
    id: layer

    property alias device: controller.device
    property bool capture: false
    // The marker recognition the controller's TUIO client asks for
    // ({oR, spec}); empty: recognition on where the controller has it.
    property var recognition: ({})
    readonly property alias controller: controller

    objectName: "touchesLayer"

    TouchesController {
        id: controller
        objectName: "touchesController"
        capture: layer.capture
        oR: hasOR && layer.recognition.oR !== false
        oRSpec: layer.recognition.spec === 1 ? TouchesController.Spec1 : TouchesController.Spec2
    }
    TouchesView {
        objectName: "touchesView"
        anchors.fill: parent
        touches: controller.touches
        frameSize: controller.frameSize
        bounds: controller.bounds
        device: controller.device
        enabled: controller.enable
    }
    Or {
        objectName: "orView"
        anchors.fill: parent
        touches: controller.touches
        frameSize: controller.frameSize
        bounds: controller.bounds
        recognition: controller.oR
        viewScale: Math.max(3, Math.min(width, height) / 150)
        enabled: controller.enable
    }
}
