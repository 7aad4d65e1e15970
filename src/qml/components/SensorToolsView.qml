import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// The sensor tools: the live frame with the disabled cells, rectangle and
// drawn selections that switch cells off (or on), ruler blocks that toggle
// whole lines, and the sensor test ("Alt+Shift+S") that finds broken lines
// and offers to switch them off.
Item {
    id: tools

    property var device: null
    property bool open: false
    property bool inspector: false
    // 0: rectangle, 2: drawn; erase enables instead of disabling.
    property int selectionType: 0
    property bool erase: false
    property bool testShown: false
    property bool testFinished: false

    objectName: "sensorToolsView"

    ColsRowsCellsController {
        id: editor
        objectName: "cellsEditor"
        device: tools.open ? tools.device : null
        onWriteFailed: status.text = "The controller did not take the change."
    }

    FrameController {
        id: frames
        device: tools.open ? tools.device : null
        format: tools.inspector ? "raw" : "normal"
    }

    Timer {
        interval: 200
        repeat: true
        running: tools.open && tools.device !== null
        onTriggered: frames.capture()
    }

    SensorTestController {
        id: sensorTest
        device: tools.open ? tools.device : null
        onFinish: tools.testFinished = true
        onRestoreFailed: status.text = settings.length > 0
                         ? "The controller kept the test's " + settings.join(", ") + "; RETRY RESTORE puts them back."
                         : ""
    }

    Timer {
        id: testDelay
        interval: 1500
        onTriggered: sensorTest.start()
    }

    Timer {
        id: disableDelay
        interval: 1000
        onTriggered: disableButton.enabled = true
    }

    Shortcut {
        sequence: "Alt+Shift+I"
        enabled: tools.open
        onActivated: tools.inspector = !tools.inspector
    }

    Shortcut {
        sequence: "Alt+Shift+S"
        enabled: tools.open
        onActivated: {
            tools.testShown = true
            tools.testFinished = false
            testDelay.restart()
        }
    }

    function lineText(lines) {
        if (lines.length === 0)
            return "<b>OK</b>"
        var text = ""
        for (var i = 0; i < lines.length; ++i)
            text += lines[i] + (i % 12 === 11 ? "<br>" : " ")
        return text
    }

    function cellAt(x, y) {
        var w = editor.frameSize.width
        var h = editor.frameSize.height
        var cw = (cells.width - 2 * 25) / w
        var ch = (cells.height - 2 * 25) / h
        var first = editor.firstColumnShown ? 0 : 1
        return Qt.point(Math.max(first, Math.min(w - 1, Math.floor((x - 25) / cw))),
                        Math.max(0, Math.min(h - 1, Math.floor((y - 25) / ch))))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Button { text: "Retangle Selection"; onClicked: { tools.selectionType = 0; tools.erase = false } }
            Button { text: "Retangle Selection Erase"; onClicked: { tools.selectionType = 0; tools.erase = true } }
            Button { text: "Draw Selection"; onClicked: { tools.selectionType = 2; tools.erase = false } }
            Button { text: "Draw Selection Erase"; onClicked: { tools.selectionType = 2; tools.erase = true } }
            Button {
                text: "Enable All"
                onClicked: editor.setCellsArea(Qt.point(editor.firstColumnShown ? 0 : 1, 0),
                                               Qt.point(editor.frameSize.width - 1, editor.frameSize.height - 1),
                                               ColsRowsCellsController.Enable, true)
            }
            Label { id: current; Layout.fillWidth: true }
        }

        DisableCellsView {
            id: cells
            objectName: "disableCellsView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            device: tools.device
            frame: frames.frame
            frameSize: editor.frameSize
            cells: editor.cells
            cols: editor.cols
            rows: editor.rows
            inspector: tools.inspector

            Rectangle {
                id: band
                visible: false
                color: "transparent"
                border.color: tools.erase ? "green" : "red"
            }

            MouseArea {
                property point startCell
                property point startPos
                anchors.fill: parent
                hoverEnabled: true
                property bool onRuler: false
                onPressed: {
                    // A ruler block toggles its whole column or row.
                    onRuler = mouse.y < 25 || mouse.x < 25
                    if (onRuler) {
                        var r = tools.cellAt(mouse.x, mouse.y)
                        if (mouse.y < 25 && mouse.x >= 25)
                            editor.toggleCol(r.x)
                        else if (mouse.x < 25 && mouse.y >= 25)
                            editor.toggleRow(r.y)
                        return
                    }
                    startCell = tools.cellAt(mouse.x, mouse.y)
                    startPos = Qt.point(mouse.x, mouse.y)
                    band.visible = tools.selectionType === 0
                    band.x = mouse.x; band.y = mouse.y; band.width = 0; band.height = 0
                }
                onPositionChanged: {
                    var c = tools.cellAt(mouse.x, mouse.y)
                    current.text = "[" + c.x + ":" + c.y + "]"
                    if (!pressed || onRuler)
                        return
                    if (tools.selectionType === 2) {
                        // A stroke only edits the map; the release writes it once.
                        editor.setCellsArea(c, c, tools.erase ? ColsRowsCellsController.Enable
                                                              : ColsRowsCellsController.Disable, false)
                    } else {
                        band.x = Math.min(startPos.x, mouse.x); band.y = Math.min(startPos.y, mouse.y)
                        band.width = Math.abs(mouse.x - startPos.x); band.height = Math.abs(mouse.y - startPos.y)
                    }
                }
                onReleased: {
                    band.visible = false
                    if (onRuler)
                        return
                    var action = tools.erase ? ColsRowsCellsController.Enable : ColsRowsCellsController.Disable
                    if (tools.selectionType === 2) {
                        editor.setCellsArea(startCell, tools.cellAt(mouse.x, mouse.y), action, false)
                        editor.writeToDevice()
                    } else {
                        editor.setCellsArea(startCell, tools.cellAt(mouse.x, mouse.y), action, true)
                    }
                }
            }
        }

        Label { id: status; Layout.fillWidth: true; color: Style.error; visible: text !== "" }

        ColumnLayout {
            objectName: "sensorTestSection"
            Layout.fillWidth: true
            visible: tools.testShown
            Label { text: sensorTest.processType === 0 ? "FoilHealth" : "GridTest"; font.bold: true }
            Label { textFormat: Text.RichText; text: "Columns: " + tools.lineText(sensorTest.cols) }
            Label { textFormat: Text.RichText; text: "Rows: " + tools.lineText(sensorTest.rows) }
            RowLayout {
                Button {
                    text: "GridTest"
                    visible: sensorTest.processType === 0
                    onClicked: sensorTest.startProcess(SensorTestController.GridTest)
                }
                Button {
                    text: "RETRY RESTORE"
                    visible: sensorTest.unrestoredSettings.length > 0
                    onClicked: sensorTest.retryRestore()
                }
                Button {
                    id: disableButton
                    text: "DISABLE ELECTRODES"
                    onClicked: {
                        enabled = false
                        editor.setCols(sensorTest.cols, ColsRowsCellsController.Disable)
                        editor.setRows(sensorTest.rows, ColsRowsCellsController.Disable)
                        disableDelay.restart()
                    }
                }
            }
        }
    }
}
