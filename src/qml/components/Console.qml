import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// The support console: one line at a time to the selected controller, each
// entry shown as "serial $ command" and the answer below it. Up and down
// recall earlier lines; "close", "quit" and "q" hide the console, "clear"
// empties it.
Item {
    id: root

    property alias device: controller.device
    readonly property alias controller: controller
    // Where up/down stand in the history; the count means a new line.
    property int recallIndex: 0

    signal closeRequested()

    function run(text) {
        var line = text.trim()
        recallIndex = controller.cmds.length
        if (line === "")
            return
        if (line === "close" || line === "quit" || line === "q") {
            root.closeRequested()
            return
        }
        if (line === "clear") {
            controller.clear()
            recallIndex = 0
            return
        }
        controller.execute(line)
        recallIndex = controller.cmds.length
    }

    function recall(step) {
        var count = controller.cmds.length
        var index = Math.max(0, Math.min(count, recallIndex + step))
        if (index === recallIndex)
            return
        recallIndex = index
        input.text = index < count ? controller.cmds[index].cmd : ""
        input.cursorPosition = input.text.length
    }

    function focusInput() { input.forceActiveFocus() }

    ConsoleController {
        id: controller
        onCmdsChanged: root.recallIndex = cmds.length
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        ListView {
            id: history
            objectName: "consoleHistory"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: controller.cmds
            // The newest answer in view once its height is known.
            onCountChanged: Qt.callLater(function() { history.positionViewAtEnd() })
            onContentHeightChanged: if (atYEnd || contentHeight > height) Qt.callLater(function() { history.positionViewAtEnd() })
            ScrollBar.vertical: ScrollBar {}

            delegate: Column {
                width: history.width - 12
                Text {
                    width: parent.width
                    text: modelData.serialNumber + " $ " + modelData.cmd
                    color: Style.accent
                    font.family: "monospace"
                    font.bold: true
                    wrapMode: Text.WrapAnywhere
                }
                TextEdit {
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    text: modelData.result.replace(/\n$/, "")
                    color: modelData.failed ? Style.warning : Style.text
                    font.family: "monospace"
                    font.pixelSize: 12
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                }
            }
        }

        // A firmware upload runs: its answer comes when the controller is back.
        ProgressBar {
            objectName: "consoleProgress"
            Layout.fillWidth: true
            visible: controller.busy
            from: 0
            to: 100
            value: controller.progress
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: root.device ? root.device.serialNumber + " $" : "no controller selected"
                color: Style.dimText
                font.family: "monospace"
            }
            TextField {
                id: input
                objectName: "consoleInput"
                Layout.fillWidth: true
                enabled: root.device !== null && !controller.busy
                font.family: "monospace"
                selectByMouse: true
                placeholderText: "help lists the commands"
                onAccepted: {
                    var line = text
                    text = ""
                    root.run(line)
                }
                Keys.onUpPressed: root.recall(-1)
                Keys.onDownPressed: root.recall(1)
            }
        }
    }
}
