import QtQuick 2.15
import QtQuick.Controls 2.15
import vortane 2.0

// Help: device features, application features and the keyboard shortcuts.
// A feature's title opens its page on the maker's support site.
ListView {
    id: view

    property var device: null
    property int highlightedId: 0

    readonly property var sections: [
        { title: "Device features", entries: WindowRules.deviceFeatures() },
        { title: "Application features", entries: WindowRules.applicationFeatures() }
    ]

    objectName: "helpView"
    clip: true
    spacing: 0
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    model: {
        var rows = []
        for (var s = 0; s < sections.length; ++s) {
            rows.push({ kind: "section", title: sections[s].title })
            var entries = sections[s].entries
            for (var i = 0; i < entries.length; ++i)
                rows.push({ kind: "entry", id: entries[i].id, title: entries[i].name, text: entries[i].description })
        }
        rows.push({ kind: "section", title: "Keyboard shortcuts" })
        var keys = WindowRules.shortcuts()
        for (var k = 0; k < keys.length; ++k)
            rows.push({ kind: "key", title: keys[k].key, text: keys[k].action })
        return rows
    }

    // Scrolls to the entry `id` and marks it.
    function showEntry(id) {
        highlightedId = id
        for (var i = 0; i < model.length; ++i) {
            if (model[i].kind === "entry" && model[i].id === id) {
                positionViewAtIndex(i, ListView.Beginning)
                return
            }
        }
    }

    delegate: Rectangle {
        width: ListView.view.width
        height: column.height + 12
        color: modelData.kind === "entry" && modelData.id === view.highlightedId ? "#664a3a" : "transparent"

        Column {
            id: column
            x: 12
            y: 6
            width: parent.width - 24
            spacing: 2

            Item {
                visible: modelData.kind === "section"
                width: 1
                height: 8
            }
            Label {
                visible: modelData.kind === "section"
                text: modelData.title
                font.bold: true
                font.pixelSize: 15
                color: Style.accent
            }
            Label {
                visible: modelData.kind === "entry"
                width: parent.width
                text: "<a href=\"#\">" + modelData.title + "</a>"
                textFormat: Text.StyledText
                linkColor: "#ffffff"
                font.bold: true
                onLinkActivated: Qt.openUrlExternally(WindowRules.supportUrlFor(modelData.id, view.device, version))
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.PointingHandCursor
                }
            }
            Label {
                visible: modelData.kind === "entry"
                width: parent.width
                text: modelData.text || ""
                wrapMode: Text.WordWrap
                color: Style.dimText
                font.pixelSize: 12
            }
            Row {
                visible: modelData.kind === "key"
                width: parent.width
                Label {
                    width: 130
                    text: modelData.title
                    font.bold: true
                    font.family: "monospace"
                    font.pixelSize: 12
                }
                Label {
                    width: parent.width - 130
                    text: modelData.text || ""
                    wrapMode: Text.WordWrap
                    color: Style.dimText
                    font.pixelSize: 12
                }
            }
        }
    }
}
