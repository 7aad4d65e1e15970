import QtQuick 2.15
import QtQml 2.15
import vortane 2.0

// The settings page of a controller, chosen by serial number and product
// (SettingsPages). A page that fails to load gives way to the
// not-compatible page. The page stays loaded while the next controller
// gets the same one.
Item {
    id: panel

    property var device: null
    readonly property string page: SettingsPages.pageFor(device)
    readonly property alias loader: pageLoader
    readonly property var item: pageLoader.item
    readonly property bool loaded: pageLoader.status === Loader.Ready

    objectName: "settingsPanel"

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        source: panel.page
        onStatusChanged: {
            if (status === Loader.Error && source.toString() !== SettingsPages.notCompatible)
                source = SettingsPages.notCompatible
        }
    }
    Binding {
        target: pageLoader.item
        property: "device"
        value: panel.device
        when: pageLoader.status === Loader.Ready
        restoreMode: Binding.RestoreNone
    }
}
