import QtQuick 2.15
import QtQuick.Controls 2.15

// The program's mark: a "V" of two bars over a ring, the name, and the
// version (the build too outside the public service environment).
Item {
    id: logo

    property bool showVersion: true
    signal clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: 44

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Item {
            width: 36
            height: 36
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.color: "#ffffff"
                border.width: 2
            }
            Rectangle {
                width: 5; height: 22; radius: 2.5
                color: Style.accent
                x: 11; y: 7
                rotation: -22
                antialiasing: true
            }
            Rectangle {
                width: 5; height: 22; radius: 2.5
                color: Style.accent
                x: 20; y: 7
                rotation: 22
                antialiasing: true
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Text {
                text: "VORTANE"
                color: "#ffffff"
                font.pixelSize: 16
                font.bold: true
                font.letterSpacing: 3
            }
            Text {
                text: "LINTRA" + (logo.showVersion ? "   v " + version : "")
                color: Style.dimText
                font.pixelSize: 10
                font.letterSpacing: 1.5
            }
            Text {
                visible: logo.showVersion && typeof apiEnvironment !== "undefined" && apiEnvironment !== "0"
                text: build
                color: Style.dimText
                font.pixelSize: 9
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: logo.clicked()
    }
}
