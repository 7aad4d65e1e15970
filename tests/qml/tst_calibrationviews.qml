import QtQuick 2.15
import QtTest 1.15
import vortane 2.0
import "qrc:/components"

// The CALIBRATION tab's view: a button per screen, CALIBRATE once the
// controller answered, and the zone choices for a multi-zone controller.
TestCase {
    id: testCase

    name: "CalibrationViews"
    when: windowShown
    width: 400
    height: 400

    Component { id: tab; CalibrationTab {} }

    function deviceBySerial(serial) {
        var devices = deviceManager.devices
        for (var i = 0; i < devices.length; ++i) {
            if (devices[i].serialNumber === serial)
                return devices[i]
        }
        return null
    }

    function test_kestoView() {
        var device = deviceBySerial("000000000001")
        verify(device)
        var view = createTemporaryObject(tab, testCase, { device: device })
        var calibrate = findChild(view, "calibrateButton")
        verify(calibrate)
        tryCompare(calibrate, "enabled", true)
        verify(findChild(view, "calibrationScreen1"))
        compare(findChild(view, "calibrationScreen" + (Qt.application.screens.length + 1)), null)
    }
}
