import QtQuick 2.15
import QtTest 1.15
import "qrc:/resources/js/tools.js" as Tools

// The Tools script.
TestCase {
    name: "Tools"

    function test_get_data() {
        return [
            { tag: "object", obj: { a: "x" }, prop: "a", v: undefined, expected: "x" },
            { tag: "no object, fallback", obj: null, prop: "a", v: 5, expected: 5 },
            { tag: "no object, no fallback", obj: undefined, prop: "a", v: undefined, expected: "" }
        ]
    }

    function test_get(data) {
        compare(data.v === undefined ? Tools.get(data.obj, data.prop) : Tools.get(data.obj, data.prop, data.v),
                data.expected)
    }

    function test_getDateTime() {
        var text = Tools.getDateTime()
        verify(/^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d$/.test(text), text)
        var now = new Date()
        compare(text.substring(0, 4), "" + now.getFullYear())
    }

    function test_toggleWindowFullscreen() {
        var window = { visibility: 4 }
        Tools.setMainWindow(window)
        Tools.toggleWindowFullscreen()
        compare(window.visibility, 5)
        Tools.toggleWindowFullscreen()
        compare(window.visibility, 2)
        Tools.setMainWindow(null)
    }
}
