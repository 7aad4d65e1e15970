import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// The TUIO clients: each sends the touches of one controller to a host and
// port. Every change is stored and, a second later, the bridge is started
// again with the new list (or reset when the list is empty).
Item {
    id: root
    objectName: "tabTuio"

    property var devices: []
    readonly property alias controller: tuio
    property var clients: tuio.clients

    TuioController { id: tuio }

    // The serial numbers of the attached controllers (a list property, not an array).
    function serials() {
        var out = []
        for (var i = 0; i < devices.length; ++i)
            out.push(devices[i].serialNumber)
        return out
    }
    function store(list) {
        tuio.clients = list
        clients = list
        apply.restart()
    }
    function change(index, key, value) {
        var list = clients.slice()
        var c = Object.assign({}, list[index])
        c[key] = value
        list[index] = c
        store(list)
    }

    Timer {
        id: apply
        interval: 1000
        onTriggered: {
            if (root.clients.some(function (c) { return c.started }))
                tuio.start()
            else
                tuio.reset()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        Button {
            objectName: "addTuioClient"
            text: "Add Tuio client"
            onClicked: {
                var list = root.clients.slice()
                list.push({ started: false, serial: "", productSTR: "", client: "127.0.0.1", port: "3333", or: "0", spec: 1 })
                root.store(list)
            }
        }
        Label {
            objectName: "tuioStatus"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: tuio.message
            visible: text.length > 0
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: root.clients
            delegate: GridLayout {
                width: ListView.view.width
                columns: 2
                property var entry: modelData

                ComboBox {
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    model: root.serials()
                    currentIndex: model.indexOf(entry.serial)
                    displayText: entry.serial.length ? entry.serial + " " + entry.productSTR : "Device"
                    onActivated: {
                        root.change(index, "productSTR", root.devices[currentIndex].productSTR)
                        root.change(index, "serial", model[currentIndex])
                    }
                }
                Label { text: "Client" }
                TextField {
                    Layout.fillWidth: true
                    text: entry.client
                    onEditingFinished: if (text !== entry.client) root.change(index, "client", text)
                }
                Label { text: "Port" }
                TextField {
                    Layout.fillWidth: true
                    text: entry.port
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{1,5}/ }
                    onEditingFinished: if (text !== entry.port) root.change(index, "port", text)
                }
                Switch {
                    text: "Tag"
                    checked: entry.or === "1" && entry.spec === 1
                    onToggled: { root.change(index, "spec", 1); root.change(index, "or", checked ? "1" : "0") }
                }
                Switch {
                    text: "Tag +"
                    checked: entry.or === "1" && entry.spec === 2
                    onToggled: { root.change(index, "spec", 2); root.change(index, "or", checked ? "1" : "0") }
                }
                Button {
                    text: "Remove"
                    onClicked: {
                        var list = root.clients.slice()
                        list.splice(index, 1)
                        root.store(list)
                    }
                }
                Button {
                    text: entry.started ? "Stop" : "Start"
                    enabled: entry.started || (entry.client.length > 0 && entry.port.length > 0 && entry.serial.length > 0)
                    onClicked: root.change(index, "started", !entry.started)
                }
            }
        }
    }
}
