import QtQuick 2.15
import vortane 2.0

// The marker objects: drawn by OrView, each labelled with its number and
// its rotation in whole degrees while recognition is on.
OrView {
    id: orView

    property bool recognition: true
    property real viewScale: 4

    Repeater {
        model: orView.recognition ? orView.orObjects : []
        delegate: Column {
            readonly property real radiusPx: modelData.radius / 1024 * Math.max(orView.width, orView.height) / 7
            x: modelData.position.x * orView.width / Math.max(1, orView.bounds.width) - width / 2
            y: modelData.position.y * orView.height / Math.max(1, orView.bounds.height) + radiusPx + 4
            opacity: 0.7
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: modelData.number
                color: modelData.color
                font.bold: true
                font.pixelSize: 4 * orView.viewScale
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Math.round(modelData.rotation * 57.29578) + "º"
                color: modelData.color
                font.bold: true
                font.pixelSize: 4 * orView.viewScale
            }
        }
    }
}
