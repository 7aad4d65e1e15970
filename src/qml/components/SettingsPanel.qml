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
        // The page the loaded item was chosen for (the not-compatible page
        // stands in for the one that failed).
        property string loadedFor: ""
        anchors.fill: parent
        source: panel.page
        onStatusChanged: {
            if (status === Loader.Error && source.toString() !== SettingsPages.notCompatible)
                source = SettingsPages.notCompatible
        }
        onLoaded: loadedFor = panel.page
    }
    // A page only ever sees a controller it was chosen for: the page that
    // is about to go does not load the next controller's values first.
    Binding {
        target: pageLoader.item
        property: "device"
        value: panel.device !== null && SettingsPages.pageFor(panel.device) === pageLoader.loadedFor ? panel.device : null
        when: pageLoader.status === Loader.Ready
        restoreMode: Binding.RestoreNone
    }
}
