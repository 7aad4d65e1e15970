import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "qrc:/components"

// Shown for a controller this version of the tool has no page for.
Item {
    id: page

    property var device: null
    property string pageName: "Settings0000"

    objectName: "settingsPage"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ErrorMark {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "This product is not compatible\n with current software version"
            font.pixelSize: 17
            wrapMode: Text.WordWrap
        }
        ProductInfoView {
            Layout.fillWidth: true
            device: page.device
        }
        Item { Layout.fillHeight: true }
    }
}
