import QtQuick 2.15
import QtTest 1.15
import vortane 2.0
import "qrc:/components"

// Which settings page each controller gets, and what every page file shows.
TestCase {
    id: testCase

    name: "Pages"
    when: windowShown
    width: 400
    height: 800

    function deviceBySerial(serial) {
        var devices = deviceManager.devices
        for (var i = 0; i < devices.length; ++i) {
            if (devices[i].serialNumber === serial)
                return devices[i]
        }
        return null
    }

    SettingsPanel {
        id: panel
        width: 350
        height: 760
    }

    // Every page file loads and shows its full page.
    function test_pageFiles_data() {
        return SettingsPages.allPages().map(function(name) { return { tag: name, name: name } })
    }

    function test_pageFiles(data) {
        var component = Qt.createComponent("qrc:/settings/" + data.name + ".qml")
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase)
        verify(page)
        compare(page.pageName, SettingsPages.fullPageOf(data.name))
        verify(page.pageName !== "")
    }

    function test_notCompatiblePage() {
        var component = Qt.createComponent(SettingsPages.notCompatible)
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase)
        compare(page.pageName, "Settings0000")
    }

    function test_pageChoice_data() {
        return [
            { tag: "0C10: Settings0C10 shows Settings0C00", serial: "0C10AAAA0001", mode: Device.Hid, productID: 12,
              url: "qrc:/settings/Settings0C10.qml", page: "Settings0C00" },
            { tag: "0C35: not compatible", serial: "0C35AAAA0002", mode: Device.Hid, productID: 12,
              url: "qrc:/settings/Settings0000.qml", page: "Settings0000" },
            { tag: "0000, product 2 in HID mode", serial: "000000000001", mode: Device.Hid, productID: 2,
              url: "qrc:/settings/Settings02xx.qml", page: "Settings0220" },
            { tag: "0000, product 3 in DFU mode", serial: "000000000002", mode: Device.Dfu, productID: 3,
              url: "qrc:/settings/Settings02xx.qml", page: "Settings0220" },
            { tag: "0000, product 0x21 in DFU mode", serial: "000000000003", mode: Device.Dfu, productID: 0x21,
              url: "qrc:/settings/Settings20xx.qml", page: "Settings2000" }
        ]
    }

    function test_pageChoice(data) {
        var device = deviceBySerial(data.serial)
        verify(device, data.serial)
        compare(device.mode, data.mode)
        compare(device.productID, data.productID)
        panel.device = device
        tryCompare(panel, "loaded", true)
        compare(panel.page, data.url)
        compare(panel.item.pageName, data.page)
        compare(panel.item.device, device)
    }

    function test_noPageWithoutController() {
        panel.device = null
        compare(panel.page, "")
        compare(panel.loaded, false)
    }
}
