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
    // Raw frames instead of normal ones ("Alt+Shift+I" switches).
    property bool inspector: Host.window ? Host.window.inspectorAtStart : false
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
        interval: runSafeMode ? 1000 : 200
        repeat: true
        running: tools.open && tools.device !== null
        onTriggered: frames.capture()
    }

    SensorTestController {
        id: sensorTest
        objectName: "sensorTest"
        device: tools.open ? tools.device : null
        onFinish: tools.testFinished = true
        onRestoreFailed: status.text = settings.length > 0
                         ? "The controller kept the test's " + settings.join(", ") + "; RETRY RESTORE puts them back."
                         : ""
    }

    Timer {
        id: testDelay
        interval: sensorTestDelay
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
        onActivated: tools.runTest()
    }

    function runTest() {
        tools.testShown = true
        tools.testFinished = false
        testDelay.restart()
    }

    // -sensortools: the test runs once the first controller's editor is there.
    property bool testLaunched: false
    readonly property bool launchTest: !!sensorTools && open && editor.active
    onLaunchTestChanged: {
        if (launchTest && !testLaunched) {
            testLaunched = true
            runTest()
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

    // The column (top and bottom rulers) or row (left and right) whose ruler
    // block lies under (x, y): { col, row }, -1 where there is none.
    function rulerAt(x, y) {
        var w = editor.frameSize.width
        var h = editor.frameSize.height
        var inX = x >= 25 && x < cells.width - 25
        var inY = y >= 25 && y < cells.height - 25
        var col = Math.floor((x - 25) / ((cells.width - 2 * 25) / w))
        var row = Math.floor((y - 25) / ((cells.height - 2 * 25) / h))
        var first = editor.firstColumnShown ? 0 : 1
        return { col: !inY && inX && col >= first && col < w ? col : -1,
                 row: !inX && inY && row >= 0 && row < h ? row : -1 }
    }

    // Switches the cells of a drawn stroke from `from` to `to` in the map
    // only, every cell on the way, also when the pointer jumps.
    function drawTo(from, to) {
        var action = tools.erase ? ColsRowsCellsController.Enable : ColsRowsCellsController.Disable
        var steps = Math.max(Math.abs(to.x - from.x), Math.abs(to.y - from.y))
        for (var i = 0; i <= steps; ++i) {
            var t = steps === 0 ? 0 : i / steps
            var c = Qt.point(Math.round(from.x + (to.x - from.x) * t), Math.round(from.y + (to.y - from.y) * t))
            editor.setCellsArea(c, c, action, false)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        // The tools wrap onto a second line in a narrow panel.
        Flow {
            Layout.fillWidth: true
            spacing: 4
            Button { text: "Retangle Selection"; onClicked: { tools.selectionType = 0; tools.erase = false } }
            Button { text: "Retangle Selection Erase"; onClicked: { tools.selectionType = 0; tools.erase = true } }
            Button { objectName: "drawSelectionButton"; text: "Draw Selection"; onClicked: { tools.selectionType = 2; tools.erase = false } }
            Button { text: "Draw Selection Erase"; onClicked: { tools.selectionType = 2; tools.erase = true } }
            Button {
                objectName: "enableAllButton"
                text: "Enable All"
                onClicked: editor.setCellsArea(Qt.point(editor.firstColumnShown ? 0 : 1, 0),
                                               Qt.point(editor.frameSize.width - 1, editor.frameSize.height - 1),
                                               ColsRowsCellsController.Enable, true)
            }
            Label { id: current; height: 40; verticalAlignment: Text.AlignVCenter }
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

            // Every fifth ruler block shows its number.
            Repeater {
                model: editor.frameSize.width > 0 ? Math.ceil(editor.frameSize.width / 5) : 0
                Text {
                    readonly property int line: index * 5
                    visible: line > 0 || editor.firstColumnShown
                    x: 25 + line * (cells.width - 50) / editor.frameSize.width + 2
                    y: 2
                    text: line
                    font.pixelSize: 9
                    color: Style.dimText
                }
            }
            Repeater {
                model: editor.frameSize.height > 0 ? Math.ceil(editor.frameSize.height / 5) : 0
                Text {
                    readonly property int line: index * 5
                    x: 2
                    y: 25 + line * (cells.height - 50) / editor.frameSize.height + 1
                    text: line
                    font.pixelSize: 9
                    color: Style.dimText
                }
            }

            Rectangle {
                id: band
                visible: false
                color: "transparent"
                border.color: tools.erase ? "green" : "red"
            }

            MouseArea {
                id: pointer
                objectName: "cellsPointer"
                property point startCell
                property point lastCell
                property point startPos
                property bool onRuler: false
                property bool stroke: false
                anchors.fill: parent
                hoverEnabled: true
                onPressed: {
                    // A ruler block toggles its whole column or row.
                    var ruler = tools.rulerAt(mouse.x, mouse.y)
                    onRuler = mouse.x < 25 || mouse.y < 25 || mouse.x >= width - 25 || mouse.y >= height - 25
                    if (onRuler) {
                        if (ruler.col >= 0)
                            editor.toggleCol(ruler.col)
                        else if (ruler.row >= 0)
                            editor.toggleRow(ruler.row)
                        return
                    }
                    startCell = tools.cellAt(mouse.x, mouse.y)
                    lastCell = startCell
                    startPos = Qt.point(mouse.x, mouse.y)
                    stroke = tools.selectionType === 2
                    band.visible = !stroke
                    band.x = mouse.x; band.y = mouse.y; band.width = 0; band.height = 0
                    if (stroke)
                        tools.drawTo(startCell, startCell)
                }
                onPositionChanged: {
                    var c = tools.cellAt(mouse.x, mouse.y)
                    current.text = "[" + c.x + ":" + c.y + "]"
                    if (!pressed || onRuler)
                        return
                    if (stroke) {
                        // A stroke only edits the map; its end writes it once.
                        if (c.x !== lastCell.x || c.y !== lastCell.y)
                            tools.drawTo(lastCell, c)
                        lastCell = c
                    } else {
                        band.x = Math.min(startPos.x, mouse.x); band.y = Math.min(startPos.y, mouse.y)
                        band.width = Math.abs(mouse.x - startPos.x); band.height = Math.abs(mouse.y - startPos.y)
                    }
                }
                onReleased: {
                    band.visible = false
                    if (onRuler)
                        return
                    if (stroke) {
                        stroke = false
                        editor.writeToDevice()
                    } else {
                        editor.setCellsArea(startCell, tools.cellAt(mouse.x, mouse.y),
                                            tools.erase ? ColsRowsCellsController.Enable
                                                        : ColsRowsCellsController.Disable, true)
                    }
                }
                // A stroke taken away (a pop-up, the window losing the
                // pointer) still ends in the controller.
                onCanceled: {
                    band.visible = false
                    if (stroke) {
                        stroke = false
                        editor.writeToDevice()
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
            Label {
                objectName: "testColumns"
                textFormat: Text.RichText
                text: "Columns: " + tools.lineText(sensorTest.cols)
            }
            Label {
                objectName: "testRows"
                textFormat: Text.RichText
                text: "Rows: " + tools.lineText(sensorTest.rows)
            }
            RowLayout {
                Button {
                    objectName: "gridTestButton"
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
                    objectName: "disableElectrodesButton"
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
