import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import Qt.labs.settings 1.1
import vortane 2.0
import "qrc:/components"
import "qrc:/resources/js/tools.js" as Tools

ApplicationWindow {
    id: mainWindow

    readonly property QtObject selectedDevice: deviceList.selectedDevice
    readonly property bool stacked: WindowRules.isStacked(width, height)
    readonly property alias settingsController: settingsController
    readonly property alias pinPad: pinPad

    // The view alone: no device list, top bar, settings panel or options.
    property bool fullScreenView: false
    // Device list, top bar and settings panel hidden; the view stretches.
    property bool panelsHidden: false
    // -sensortools: open from the start (with the sensor test); -inspector:
    // open from the start showing raw frames.
    property bool sensorToolsOpen: !!sensorTools || !!inspector
    readonly property bool inspectorAtStart: !!inspector
    property bool noiseAnalyzerOpen: false
    property bool touchTestOpen: false
    // Frame and touch capture paused around long device exchanges.
    property bool captureSuspended: false
    readonly property bool captureRunning: !captureSuspended && viewArea.showView && viewArea.enabled
    // Set by the firmware update.
    readonly property bool firmwareUpgrading: firmwareController.upgrading
    readonly property real firmwareProgress: firmwareController.progress
    readonly property alias firmwareController: firmwareController
    // The firmware file the user chose last.
    property string firmwareFile: ""
    property bool touchOffDialogShown: false
    readonly property bool settingsPageLoaded: settingsPanel.loaded

    title: "Vortane Lintra" + (selectedDevice ? " - " + selectedDevice.productSTR : "")
    // The screen's size first, so that the window fills it even where no
    // window manager carries out the maximising.
    x: Screen.virtualX
    y: Screen.virtualY
    width: Screen.desktopAvailableWidth
    height: Screen.desktopAvailableHeight
    // -touchtest: the window stays hidden behind the touch test.
    visible: !(runTouchTest && !runSafeMode)
    visibility: runTouchTest && !runSafeMode ? Window.Hidden : Window.Maximized
    minimumWidth: 550
    minimumHeight: 300
    color: Style.background
    Material.theme: Material.Dark
    Material.foreground: "#FFFFFF"
    Material.accent: Material.DeepOrange
    Material.elevation: 5
    // The plain style's colours (see Style).
    palette.window: Style.plainKnob
    palette.windowText: Style.text
    palette.base: "#737373"
    palette.text: Style.text
    palette.button: Style.plainControl
    palette.buttonText: Style.text
    palette.brightText: Style.text
    palette.highlight: Style.accent
    palette.highlightedText: Style.text
    palette.light: Style.plainPressed
    palette.midlight: Style.plainTrack
    palette.mid: Style.plainControlBorder
    palette.dark: Style.accent
    palette.shadow: "#202020"

    Settings {
        id: windowSettings
        category: "window"
        property bool standby: true
        property bool deviceTouchOff: false
        property bool playFrame: true
        property bool captureTouches: true
        property int framecolorSchema: 0
    }
    Settings {
        id: appSettings
        property bool sendData: false
        property bool firstUse: true
    }

    DcController {
        id: dcController
        manager: deviceManager
        window: mainWindow
        onPrint: {
            if (printClose)
                mainWindow.quitNow()
            else
                mainWindow.showMessage("SUCCESSFULLY", "PRINT SAVED !!", pathFile)
        }
        onPrintFailed: {
            if (printClose)
                mainWindow.quitNow()
            else
                mainWindow.showMessage("ERROR", "PRINT NOT SAVED !!!", reason)
        }
    }

    // Saves the selected controller's changes ten seconds after the last
    // one, and every controller's settings when the window closes.
    SettingsController {
        id: settingsController
        device: mainWindow.selectedDevice
    }

    PinPad { id: pinPad }

    VTNFileDialog {
        id: firmwareDialog
        caption: "Open file"
        filter: "All files (*)"
        onAccepted: {
            mainWindow.firmwareFile = fileName
            firmwareController.loadFile(fileName)
        }
    }

    // Restarts the selected controller into its loader, downloads the chosen
    // file and waits for its return; failures end in "Load Firmware Failed !!!".
    FirmwareController {
        id: firmwareController
        objectName: "firmwareController"
        device: mainWindow.selectedDevice
        manager: deviceManager
        settingsController: settingsController
        onError: mainWindow.showFirmwareError(error)
    }

    // Online updates: the service is asked only while the user agrees to
    // share (sendData); what it finds is fetched only when the user says so.
    ApiManager {
        id: apiManager
        environment: parseInt(apiEnvironment)
    }
    UpdaterController {
        id: updaterController
        objectName: "updaterController"
        enable: appSettings.sendData
        apiManager: apiManager
        firmwareCtrl: firmwareController
        device: mainWindow.selectedDevice
        onUpdateAvailable: {
            var firmware = type === UpdaterController.FIRMWARE
            mainWindow.showMessage(firmware ? "FIRMWARE" : "SOFTWARE",
                                   firmware ? "Firmware update available" : "Software update available", msg,
                                   [{ text: "Update", action: function() { mainWindow.startOnlineUpdate(firmware) } },
                                    { text: "Later" }])
        }
        onProgressChanged: if (messagePopup.type === "LOADING") messagePopup.progress = value
        onBusyChanged: if (!busy && messagePopup.type === "LOADING") messagePopup.close()
        onErrorAlert: mainWindow.showMessage("ERROR", "Update failed", msg)
        onSoftwareSaved: mainWindow.showMessage("SUCCESSFULLY", "Update downloaded",
                                                "The new version was saved as " + path
                                                + ". Install it with your system's package tools.")
    }

    function startOnlineUpdate(firmware) {
        messagePopup.show("LOADING", "Downloading the update", "")
        messagePopup.progress = -1
        if (firmware)
            updaterController.updateFirmware()
        else
            updaterController.updateSoftware()
    }

    // ---- Requests of the pages (through Host) ------------------------------

    // The configuration wizard of a Kesto controller, full screen on the
    // window's screen; the window comes back maximised and raised when it
    // finishes. With -wizard --close the program ends with it.
    property var wizardWindow: null
    function openWizard(device) {
        if (wizardWindow || !device)
            return false
        var component = Qt.createComponent("qrc:/components/TuneKesto.qml")
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return false
        }
        wizardWindow = component.createObject(null, { device: device, screen: mainWindow.screen,
                                                      autoClose: !!runWizardClose })
        wizardWindow.finished.connect(function(done, message) {
            wizardWindow.destroy()
            wizardWindow = null
            mainWindow.showMaximized()
            mainWindow.raise()
            mainWindow.requestActivate()
            if (message !== "" && !runWizardClose)
                mainWindow.showMessage("ERROR", "CONFIGURATION WIZARD", message, [])
            if (runWizardClose) {
                mainWindow.exitNow(done ? 0 : 1)
            }
        })
        return true
    }

    // The noise analyser fills the screen while it is open.
    onNoiseAnalyzerOpenChanged: {
        if (noiseAnalyzerOpen)
            mainWindow.showFullScreen()
        else if (!fullScreenView)
            mainWindow.showMaximized()
    }

    function showMessage(type, title, text, buttons) {
        messagePopup.show(type, title, text, buttons)
    }

    // A modal notice until `device` (when given) has gone and come back, or
    // hideBusy().
    function showBusy(text, device) {
        busyPopup.text = text
        busyPopup.serial = device ? device.serialNumber : ""
        busyPopup.sawRemoval = false
        busyPopup.open()
        busyTimeout.restart()
    }

    function hideBusy() {
        busyTimeout.stop()
        busyPopup.close()
        captureSuspended = false
    }

    function showSavingNotice() {
        savingPopup.open()
        savingTimer.restart()
    }

    function showHelp(id) {
        globalSettings.showHelp(id)
    }

    function openFirmwareFile() {
        firmwareDialog.getOpenFileName()
    }

    function showFirmwareError(text) {
        showMessage("ERROR", "Load Firmware Failed !!!", text)
    }

    // ---- Window modes -------------------------------------------------------

    function setFullScreenView(on) {
        fullScreenView = on
        if (fullView)
            return
        if (on)
            mainWindow.showFullScreen()
        else
            mainWindow.showMaximized()
    }

    // Esc: back to the maximised window with everything shown.
    function leaveFullScreen() {
        if (fullScreenView || noiseAnalyzerOpen || mainWindow.visibility === Window.FullScreen) {
            fullScreenView = false
            noiseAnalyzerOpen = false
            mainWindow.showMaximized()
        } else {
            panelsHidden = false
        }
    }

    function setStandby(on) {
        // Controllers parked so far get their touches back first.
        if (!on)
            dcController.closing()
        windowSettings.standby = on
        windowSettings.setValue("standby", on)
        dcController.setStandby()
    }

    function closePanels() {
        globalSettings.open = false
        tuioPanel.open = false
    }

    function printNow() {
        dcController.printWindow()
    }

    // Quits without the questions of a close (launch modes); a change still
    // waiting for its save is saved first.
    function quitNow() {
        exitNow(0)
    }
    function exitNow(code) {
        dcController.closing()
        settingsController.savePending()
        Qt.exit(code)
    }

    // ---- Touch test ---------------------------------------------------------

    property var touchTestWindow: null
    property int touchTestVisibility: Window.Maximized
    property int touchTestSavedMode: -1

    function openTouchTest() {
        if (touchTestOpen || runSafeMode)
            return
        touchTestVisibility = mainWindow.visibility === Window.Hidden ? Window.Maximized : mainWindow.visibility
        touchTestSavedMode = topBar.touchMode.active ? topBar.touchMode.value : -1
        if (topBar.touchMode.active)
            topBar.touchMode.value = 1
        var component = Qt.createComponent("qrc:/components/TouchTest.qml")
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return
        }
        touchTestOpen = true
        mainWindow.hide()
        touchTestWindow = component.createObject(mainWindow,
                                                 { productId: selectedDevice ? selectedDevice.productID : 0 })
        touchTestWindow.finished.connect(closeTouchTest)
        touchTestWindow.show()
    }

    function closeTouchTest() {
        if (!touchTestOpen)
            return
        touchTestOpen = false
        if (touchTestSavedMode >= 0 && topBar.touchMode.active)
            topBar.touchMode.value = touchTestSavedMode
        if (touchTestWindow) {
            touchTestWindow.destroy()
            touchTestWindow = null
        }
        if (runTouchTest) {
            quitNow()
            return
        }
        mainWindow.visibility = touchTestVisibility
    }

    // ---- Closing ------------------------------------------------------------

    onClosing: function(close) {
        if (!windowSettings.deviceTouchOff && !touchOffDialogShown && dcController.hasDevicesTouchOff()) {
            close.accepted = false
            touchOffDialogShown = true
            touchOffDialog.open()
            return
        }
        // The controllers get their touches back first, so that the
        // stand-by they were parked in is not what their flash keeps.
        dcController.closing()
        saveAllSettings()
        windowSettings.setValue("x", mainWindow.x)
        windowSettings.setValue("y", mainWindow.y)
        windowSettings.setValue("width", mainWindow.width)
        windowSettings.setValue("height", mainWindow.height)
        windowSettings.setValue("visibility", mainWindow.visibility)
        close.accepted = true
    }

    // Every controller in normal operation stores its settings.
    function saveAllSettings() {
        var devices = deviceManager.devices
        for (var i = 0; i < devices.length; ++i) {
            if (devices[i].mode !== Device.Hid)
                continue
            settingsController.device = devices[i]
            settingsController.save()
            topBar.touchMode.device = devices[i]
        }
        settingsController.device = Qt.binding(function() { return mainWindow.selectedDevice })
        topBar.touchMode.device = Qt.binding(function() { return topBar.device })
    }

    // Full screen and maximised take the screen's geometry themselves too,
    // for where no window manager carries them out.
    onVisibilityChanged: {
        if (visibility === Window.FullScreen) {
            x = Screen.virtualX
            y = Screen.virtualY
            width = Screen.width
            height = Screen.height
        } else if (visibility === Window.Maximized) {
            x = Screen.virtualX
            y = Screen.virtualY
            width = Screen.desktopAvailableWidth
            height = Screen.desktopAvailableHeight
        }
    }

    onSelectedDeviceChanged: {
        if (!appSettings.firstUse && messagePopup.type === "PRIVACY")
            messagePopup.close()
    }

    onFirmwareUpgradingChanged: {
        windowSettings.playFrame = !firmwareUpgrading
        windowSettings.captureTouches = !firmwareUpgrading
    }

    Component.onCompleted: {
        Host.window = mainWindow
        Tools.setMainWindow(mainWindow)
        if (!ignorePrivacy && appSettings.firstUse)
            showPrivacyQuestion()
        pinPad.lockAtStart()
    }

    function showPrivacyQuestion() {
        showMessage("PRIVACY", "Sharing of non-personal information",
                    "In order to have access to future software and firmware updates and other online services, "
                    + "do you agree to share anonymous, non-personal information by Vortane Lintra software to "
                    + "Vortane servers, namely statistics reports, operative system and connected Vortane "
                    + "multitouch controllers information? <br><br> (By answering No, you won't get automatic "
                    + "notifications of updates and releases of software and firmware, and won't be able to "
                    + "access selected online services provided by Vortane)",
                    [{ text: "Yes", action: function() { mainWindow.answerPrivacy(true) } },
                     { text: "No", action: function() { mainWindow.answerPrivacy(false) } }])
    }

    function answerPrivacy(share) {
        appSettings.sendData = share
        appSettings.firstUse = false
    }

    // ---- Layout -------------------------------------------------------------

    Item {
        id: content

        readonly property bool showTop: !mainWindow.fullScreenView && !mainWindow.panelsHidden && !mainWindow.noiseAnalyzerOpen
        readonly property bool showList: showTop && deviceList.devices.length > 1
        readonly property real topHeight: showTop ? Style.topBarHeight : 0
        readonly property real listWidth: showList ? Style.deviceListWidth : 0
        readonly property real settingsWidth: showTop ? (mainWindow.stacked ? width - listWidth : Style.settingsPanelWidth) : 0
        // Stacked: the content row above the top bar and the view.
        readonly property real rowHeight: mainWindow.stacked ? (showTop ? Math.round(height * 0.55) : 0) : height - topHeight
        readonly property real rowY: mainWindow.stacked ? 0 : topHeight

        anchors.fill: parent
        enabled: !mainWindow.firmwareUpgrading

        TopBar {
            id: topBar
            x: 0
            y: mainWindow.stacked ? content.rowHeight : 0
            width: content.width
            height: content.topHeight
            visible: content.showTop
            device: mainWindow.selectedDevice
            standby: windowSettings.standby
            lowGraphics: runSafeMode
            supportMode: !!support
            onEnabledChanged: if (!enabled) mainWindow.closePanels()
            onAboutRequested: aboutPopup.open()
            onConsoleRequested: consolePanel.open = !consolePanel.open
            onNoiseAnalyzerRequested: mainWindow.noiseAnalyzerOpen = true
            onStandbyToggled: mainWindow.setStandby(on)
            onTouchTestRequested: mainWindow.openTouchTest()
            onTuioRequested: tuioPanel.open = !tuioPanel.open
            onSettingsRequested: globalSettings.open = !globalSettings.open
        }

        Rectangle {
            x: 0
            y: content.rowY
            width: content.listWidth
            height: content.rowHeight
            visible: content.showList
            color: Style.panelDark

            DeviceListView {
                id: deviceList
                anchors.fill: parent
            }
        }

        Rectangle {
            x: content.listWidth
            y: content.rowY
            width: content.settingsWidth
            height: content.rowHeight
            visible: content.showTop
            color: Style.panel
            clip: true

            SettingsPanel {
                id: settingsPanel
                anchors.fill: parent
                device: mainWindow.selectedDevice
            }
        }

        ViewArea {
            id: viewArea
            x: mainWindow.stacked ? 0 : content.listWidth + content.settingsWidth
            y: mainWindow.stacked ? content.rowHeight + content.topHeight : content.topHeight
            width: content.width - x
            height: content.height - y
            device: mainWindow.selectedDevice
            pageLoaded: mainWindow.settingsPageLoaded
            sensorToolsOpen: mainWindow.sensorToolsOpen
            touchTestOpen: mainWindow.touchTestOpen
            noiseAnalyzerOpen: mainWindow.noiseAnalyzerOpen
            firmwareUpgrading: mainWindow.firmwareUpgrading
            firmwareProgress: mainWindow.firmwareProgress
            stretch: !content.showTop
            optionsVisible: !mainWindow.fullScreenView
            options.captureTouches: windowSettings.captureTouches
            options.playFrame: windowSettings.playFrame
            options.frameColorSchema: windowSettings.framecolorSchema
            onLoadFirmwareRequested: mainWindow.openFirmwareFile()
            onCloseSensorTools: mainWindow.sensorToolsOpen = false
            onCloseNoiseAnalyzer: mainWindow.noiseAnalyzerOpen = false

            TouchesLayer {
                parent: viewArea.viewStack
                anchors.fill: parent
                device: mainWindow.selectedDevice
                // Only the shown controller is polled, and not while suspended.
                capture: windowSettings.captureTouches && mainWindow.captureRunning
                // Markers as the controller's TUIO client sends them (asked
                // again whenever the stored clients change).
                recognition: (tuioTab.clients, tuioTab.controller.recognition(
                                  mainWindow.selectedDevice ? mainWindow.selectedDevice.serialNumber : ""))
            }

            Connections {
                target: viewArea.options
                function onTouchesToggled(on) { windowSettings.captureTouches = on }
                function onFrameToggled(on) { windowSettings.playFrame = on }
                function onNextColorSchema() { mainWindow.nextColorSchema() }
                function onFullScreenRequested() { mainWindow.setFullScreenView(true) }
            }

            // The live sensor picture, first in the view stack (under the touches).
            FrameLiveView {
                parent: viewArea.viewStack
                anchors.fill: parent
                device: mainWindow.selectedDevice
                running: windowSettings.playFrame && mainWindow.captureRunning
                colorSchema: windowSettings.framecolorSchema
                stretch: viewArea.stretch
            }

            // A double click hides the panels and lets the view fill the window.
            // Only over the live view: it would take every press from the
            // sensor tools and the loader's buttons that stand in for it.
            MouseArea {
                objectName: "viewDoubleClick"
                anchors.fill: parent
                anchors.bottomMargin: viewArea.options.visible ? viewArea.options.height : 0
                enabled: viewArea.viewStack.visible
                acceptedButtons: Qt.LeftButton
                onDoubleClicked: mainWindow.panelsHidden = !mainWindow.panelsHidden
            }

            Button {
                objectName: "leaveFullScreenButton"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                visible: mainWindow.fullScreenView
                text: "EXIT FULL SCREEN"
                onClicked: mainWindow.setFullScreenView(false)
            }
        }

        Item {
            id: panelLayer
            y: mainWindow.stacked ? 0 : content.topHeight
            width: content.width
            height: content.height - y
            clip: true

            GlobalSettingsPanel {
                id: globalSettings
                pad: pinPad
                device: mainWindow.selectedDevice
            }
            SlidePanel {
                id: tuioPanel
                objectName: "tuioPanel"
                title: "TUIO"
                width: Style.tuioPanelWidth
                TabTuio {
                    id: tuioTab
                    anchors.fill: parent
                    devices: deviceManager.devices
                }
            }
            SlidePanel {
                id: consolePanel
                objectName: "consolePanel"
                title: "Console"
                width: Style.consolePanelWidth
                onOpenChanged: if (open) consoleView.focusInput()
                Console {
                    id: consoleView
                    anchors.fill: parent
                    device: mainWindow.selectedDevice
                    onCloseRequested: consolePanel.open = false
                }
            }
        }
    }

    // A press outside the text being edited ends the editing, so that the
    // single-key shortcuts work again. The press itself goes on to what
    // lies below.
    MouseArea {
        objectName: "editingEnder"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: {
            mouse.accepted = false
            var editing = mainWindow.activeFocusItem
            if (!editing || !("cursorPosition" in editing) || !("selectByMouse" in editing))
                return
            if (editing.contains(editing.mapFromItem(this, mouse.x, mouse.y)))
                return
            editing.focus = false
            if (editing.activeFocus)
                mainWindow.contentItem.forceActiveFocus()
        }
    }

    function nextColorSchema() {
        windowSettings.framecolorSchema = WindowRules.next(windowSettings.framecolorSchema,
                                                          WindowRules.frameColorSchemes().length)
    }

    // ---- Pop-ups ------------------------------------------------------------

    MessagePopup { id: messagePopup }

    BusyPopup {
        id: busyPopup
        property string serial: ""
        property bool sawRemoval: false
    }
    // The restarted controller is back: the notice goes.
    Connections {
        target: deviceManager
        function onDevicesChanged() {
            if (!busyPopup.visible || busyPopup.serial === "")
                return
            var present = false
            var devices = deviceManager.devices
            for (var i = 0; i < devices.length; ++i)
                present = present || devices[i].serialNumber === busyPopup.serial
            if (!present)
                busyPopup.sawRemoval = true
            else if (busyPopup.sawRemoval)
                mainWindow.hideBusy()
        }
        function onValidationFailed(serialNumber, path, message) {
            mainWindow.showMessage("WARNING", "Controller not usable", message)
        }
    }
    Timer {
        id: busyTimeout
        interval: 30000
        onTriggered: mainWindow.hideBusy()
    }

    BusyPopup {
        id: savingPopup
        objectName: "savingPopup"
        text: "DON'T TOUCH\n\nSaving data ..."
    }
    Timer {
        id: savingTimer
        interval: savingNoticeDelay
        onTriggered: savingPopup.close()
    }

    PinPopup { pad: pinPad }
    AboutPopup { id: aboutPopup }
    TouchOffDialog {
        id: touchOffDialog
        onQuit: mainWindow.close()
        onDontShowAgain: windowSettings.deviceTouchOff = checked
    }

    // ---- Launch modes -------------------------------------------------------

    // -close [ms]
    Timer {
        interval: parseInt(closeTimerInterval)
        running: !!closeTimer
        onTriggered: mainWindow.quitNow()
    }
    // -print PATH [NAME] [--close]: a picture of the window once it has
    // settled; with --close the program ends once it is saved (or failed).
    Timer {
        interval: printDelay
        running: !!printWindow
        onTriggered: dcController.printWindow(printPath, printFileName, mainWindow.selectedDevice)
    }
    // -fullview
    Timer {
        interval: fullViewDelay
        running: !!fullView
        onTriggered: mainWindow.setFullScreenView(true)
    }
    // -touchtest
    Timer {
        interval: touchTestDelay
        running: !!runTouchTest && !runSafeMode
        onTriggered: mainWindow.openTouchTest()
    }

    // -calibration [--screen N] [--close]: the calibration of the selected
    // controller on screen N (0 first) once it is there; with --close the
    // program ends with it (exit code 0 when it succeeded).
    property bool calibrationLaunched: false
    CalibrationLauncher {
        id: launchCalibration
        mainWindow: mainWindow
        restoreMainWindow: !runCalibrationClose
        onClosed: function(done) {
            if (!runCalibrationClose)
                return
            mainWindow.exitNow(done ? 0 : 1)
        }
    }
    Timer {
        interval: 500
        repeat: true
        running: !!runCalibration && !mainWindow.calibrationLaunched
        onTriggered: {
            var device = mainWindow.selectedDevice
            if (!device || device.mode !== Device.Hid || !device.valid)
                return
            var screen = runCalibrationScreen === "" ? 0 : parseInt(runCalibrationScreen)
            if (isNaN(screen) || screen < 0 || screen >= Qt.application.screens.length) {
                console.warn("-calibration: no screen", runCalibrationScreen, "- calibrating on screen 0")
                screen = 0
            }
            mainWindow.calibrationLaunched = launchCalibration.start(device, screen, 1, false)
        }
    }

    // -wizard [--close]: the configuration wizard of the selected controller
    // once it is there.
    property bool wizardLaunched: false
    Timer {
        interval: 500
        repeat: true
        running: !!runWizard && !mainWindow.wizardLaunched
        onTriggered: {
            var device = mainWindow.selectedDevice
            if (!device || device.mode !== Device.Hid || !device.valid)
                return
            mainWindow.wizardLaunched = mainWindow.openWizard(device)
        }
    }

    // ---- Keyboard -----------------------------------------------------------

    Shortcut {
        sequence: "F1"
        onActivated: {
            if (globalSettings.open && globalSettings.helpVisible)
                globalSettings.open = false
            else
                globalSettings.showHelp(0)
        }
    }
    Shortcut { sequence: "F11"; onActivated: Tools.toggleWindowFullscreen() }
    Shortcut {
        sequence: "Esc"
        onActivated: {
            // A field being edited drops its typing first.
            var editing = mainWindow.activeFocusItem
            if (editing && typeof editing.cancelEditing === "function")
                editing.cancelEditing()
            else
                mainWindow.leaveFullScreen()
        }
    }
    Shortcut { sequence: "Ctrl+G"; onActivated: mainWindow.closePanels() }
    Shortcut { sequence: "Alt+S"; onActivated: mainWindow.setStandby(!windowSettings.standby) }
    Shortcut { sequence: "Alt+B"; onActivated: mainWindow.nextColorSchema() }
    Shortcut { sequence: "Alt+F"; onActivated: windowSettings.playFrame = !windowSettings.playFrame }
    Shortcut { sequence: "Alt+T"; onActivated: windowSettings.captureTouches = !windowSettings.captureTouches }
    Shortcut { sequence: "Tab"; onActivated: deviceList.selectNext() }
    Shortcut {
        sequence: "C"
        enabled: topBar.touchMode.active && !runSafeMode
        onActivated: mainWindow.openTouchTest()
    }
    Shortcut { sequence: "Alt+O"; onActivated: tuioPanel.open = !tuioPanel.open }
    Shortcut { sequence: "Alt+P"; onActivated: pinPad.begin() }
    Shortcut { sequence: "Alt+Shift+C"; onActivated: consolePanel.open = !consolePanel.open }
    Shortcut { sequence: "Alt+Shift+P"; onActivated: mainWindow.printNow() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: mainWindow.close() }
}
