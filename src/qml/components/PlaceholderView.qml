import QtQuick 2.15
import QtQuick.Controls 2.15

// The place of a view that a later version of the tool fills in.
SettingView {
    id: view

    property var device: null
    property string note: ""

    Label {
        visible: view.note !== ""
        text: view.note
        color: Style.dimText
        font.pixelSize: 12
    }
}
