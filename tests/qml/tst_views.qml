import QtQuick 2.15
import QtTest 1.15
import vortane 2.0
import "qrc:/components"
import "qrc:/settings"

// The settings views on their pages: enabled only while their controller
// can work, showing the device's values, and asking the window for
// confirmations.
TestCase {
    id: testCase

    name: "Views"
    when: windowShown
    width: 400
    height: 800

    // Stands in for the main window: records the pop-ups asked for.
    QtObject {
        id: windowStub
        property var messages: []
        property bool sensorToolsOpen: false
        property bool captureRunning: true
        property bool captureSuspended: false
        property var settingsController: null
        property var busy: []
        property int savingNotices: 0
        function showMessage(type, title, text, buttons) {
            messages.push({ type: type, title: title, text: text, buttons: buttons })
        }
        function showBusy(text, device) { busy.push(text) }
        function hideBusy() {}
        function showSavingNotice() { savingNotices++ }
        function showHelp(id) {}
        function openFirmwareFile() {}
    }

    Component { id: twintapPage; Settings0C00 {} }
    Component { id: palvoPage; Settings2000 {} }

    function deviceBySerial(serial) {
        var devices = deviceManager.devices
        for (var i = 0; i < devices.length; ++i) {
            if (devices[i].serialNumber === serial)
                return devices[i]
        }
        return null
    }

    function initTestCase() {
        Host.window = windowStub
        // Test cases are not drawn; the views here are, to check what they show.
        testCase.visible = true
    }

    function cleanupTestCase() {
        Host.window = null
    }

    function init() {
        windowStub.messages = []
        windowStub.sensorToolsOpen = false
        viewArea.firmwareUpgrading = false
    }

    function test_viewsFollowTheirControllers() {
        var device = deviceBySerial("0C10AAAA0001")
        var page = createTemporaryObject(twintapPage, testCase, { device: device })
        var gain = findChild(page, "gainView")
        verify(gain)
        tryCompare(gain, "enabled", true)
        // Shown upside down: maximum 7 - device value 4.
        compare(gain.controller.value, 4)
        compare(gain.shown, 3)
        verify(findChild(page, "thresholdView").enabled)
        verify(findChild(page, "shieldView"))
        // This page has no palm rejection.
        compare(findChild(page, "blobRejectionView"), null)

        // SETTINGS-tab views give way to the sensor tools.
        windowStub.sensorToolsOpen = true
        compare(gain.enabled, false)
        verify(findChild(page, "numberTouchesView").enabled)
        windowStub.sensorToolsOpen = false
        verify(gain.enabled)

        page.device = null
        compare(gain.enabled, false)
        compare(findChild(page, "numberTouchesView").enabled, false)
    }

    function test_controllerInItsLoader() {
        var page = createTemporaryObject(palvoPage, testCase, { device: deviceBySerial("000000000003") })
        var threshold = findChild(page, "thresholdPalvoView")
        verify(threshold)
        wait(0)
        compare(threshold.enabled, false)
        compare(findChild(page, "touchModeView").enabled, false)
        compare(findChild(page, "restartView").enabled, false)
    }

    function test_touchModeSwitch() {
        var page = createTemporaryObject(twintapPage, testCase, { device: deviceBySerial("0C10AAAA0001") })
        var view = findChild(page, "touchModeView")
        tryCompare(view, "enabled", true)
        var start = view.controller.value
        compare(view.modeSwitch.position, WindowRules.touchSwitchPosition(start))
        view.modeSwitch.clicked()
        compare(view.controller.value, WindowRules.toggledTouchMode(start))
        view.modeSwitch.clicked()
        compare(view.controller.value, 1)
        compare(view.modeSwitch.position, WindowRules.On)
    }

    function test_gainChangeShowsNotice() {
        var page = createTemporaryObject(twintapPage, testCase, { device: deviceBySerial("0C10AAAA0001") })
        var gain = findChild(page, "gainView")
        tryCompare(gain, "enabled", true)
        var before = windowStub.savingNotices
        gain.step(true)
        compare(gain.controller.value, 3)
        compare(gain.shown, 4)
        compare(windowStub.savingNotices, before + 1)
        gain.step(false)
        compare(gain.controller.value, 4)
    }

    function test_factoryResetAsksFirst() {
        var page = createTemporaryObject(twintapPage, testCase, { device: deviceBySerial("0C10AAAA0001") })
        var view = findChild(page, "firmwareFactoryView")
        verify(view)
        wait(0)
        view.askFactoryReset()
        compare(windowStub.messages.length, 1)
        var message = windowStub.messages[0]
        compare(message.type, "WARNING")
        compare(message.text, "YOU ARE ABOUT TO SET THE FACTORY DEFAULT SETTINGS")
        compare(message.buttons[0].text, "! RESET !")
    }

    function test_settingsFileName() {
        var page = createTemporaryObject(twintapPage, testCase, { device: deviceBySerial("0C10AAAA0001") })
        var view = findChild(page, "settingsFileView")
        verify(view)
        verify(/^vtn_Orva_Twintap_0C10AAAA0001_2-030_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_settings$/.test(view.proposedName()),
               view.proposedName())
    }

    ViewArea {
        id: viewArea
        width: 400
        height: 300
        pageLoaded: true
    }

    function test_viewMessages_data() {
        return [
            { tag: "no controller", serial: "", message: "No Touch Controller Detected", dfuButtons: false, view: false },
            { tag: "in its loader", serial: "000000000002", message: "Touch Controller in DFU", dfuButtons: true, view: false },
            { tag: "normal operation", serial: "0C10AAAA0001", message: "", dfuButtons: false, view: true }
        ]
    }

    function test_viewMessages(data) {
        viewArea.device = data.serial === "" ? null : deviceBySerial(data.serial)
        compare(viewArea.message, data.message)
        compare(findChild(viewArea, "viewMessage").text, data.message)
        compare(findChild(viewArea, "dfuUpdateButton").visible, data.dfuButtons)
        compare(findChild(viewArea, "dfuLoadFirmwareButton").visible, data.dfuButtons)
        compare(findChild(viewArea, "viewStack").visible, data.view)
        // Flashing firmware speaks louder than anything else.
        viewArea.firmwareUpgrading = true
        compare(viewArea.message, "Flashing Firmware...")
        verify(findChild(viewArea, "flashWarning").visible)
        compare(findChild(viewArea, "dfuUpdateButton").visible, false)
        viewArea.firmwareUpgrading = false
    }

    SettingsController { id: fileSettings }

    function test_settingsFileResults_data() {
        return [
            { tag: "saved", load: false, name: "/saved_settings", type: "SUCCESSFULLY", title: "Settings saved successfully" },
            { tag: "loaded back", load: true, name: "/saved_settings", type: "SUCCESSFULLY", title: "Settings loaded successfully" },
            { tag: "not saved", load: false, name: "/missing/x", type: "ERROR", title: "Error settings not saved !!!" },
            { tag: "not loaded", load: true, name: "/missing/x", type: "ERROR", title: "Error settings not loaded !!!" }
        ]
    }

    function test_settingsFileResults(data) {
        var device = deviceBySerial("0C10AAAA0001")
        fileSettings.device = device
        tryCompare(fileSettings, "active", true)
        var page = createTemporaryObject(twintapPage, testCase, { device: device })
        var view = findChild(page, "settingsFileView")
        view.settingsController = fileSettings
        verify(view.enabled)
        if (data.load)
            view.loaded(testDirectory + data.name)
        else
            view.saved(testDirectory + data.name)
        compare(windowStub.messages.length, 1)
        compare(windowStub.messages[0].type, data.type)
        compare(windowStub.messages[0].title, data.title)
        // A failure says why, after the file's name.
        var text = windowStub.messages[0].text
        if (data.type === "ERROR") {
            verify(text.indexOf(testDirectory + data.name + "<br><br>") === 0, text)
            verify(text.length > (testDirectory + data.name + "<br><br>").length, text)
            compare(text.split("<br><br>")[1], view.escaped(fileSettings.errorString))
        } else {
            compare(text, testDirectory + data.name)
        }
        compare(windowStub.captureSuspended, false)
        fileSettings.device = null
    }

    function test_tabs() {
        var page = createTemporaryObject(twintapPage, testCase, { device: deviceBySerial("0C10AAAA0001") })
        compare(page.tabNames, ["SETTINGS", "CALIBRATION", "ADVANCED"])
        compare(page.currentTab, 0)
        page.nextTab()
        page.nextTab()
        compare(page.currentTab, 2)
        page.nextTab()
        compare(page.currentTab, 0)
    }
}
