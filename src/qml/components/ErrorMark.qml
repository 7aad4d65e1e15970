import QtQuick 2.15

// A round warning mark.
Rectangle {
    property real size: 72

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: "transparent"
    border.color: Style.error
    border.width: size / 12

    Rectangle {
        width: parent.size / 10
        height: parent.size * 0.36
        radius: width / 2
        color: Style.error
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.size * 0.2
    }
    Rectangle {
        width: parent.size / 9
        height: width
        radius: width / 2
        color: Style.error
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.size * 0.66
    }
}
