pragma Singleton
import QtQuick 2.15

// Colours and sizes shared by the window's documents.
QtObject {
    readonly property color background: "#4d4d4d"
    readonly property color panel: "#575757"
    readonly property color panelDark: "#424242"
    readonly property color bar: "#383838"
    readonly property color divider: "#666666"
    readonly property color text: "#ffffff"
    readonly property color dimText: "#bfbfbf"
    readonly property color accent: "#ff5a1e"
    readonly property color error: "#e53935"
    readonly property color warning: "#ffa000"
    readonly property color success: "#43a047"
    readonly property color info: "#1e88e5"

    // The plain style (-software) draws its controls from the palette: these
    // roles keep them readable on the window's dark panels. The Material
    // style does not read them.
    readonly property color plainControl: "#808080"
    readonly property color plainControlBorder: "#9e9e9e"
    readonly property color plainTrack: "#808080"
    readonly property color plainPressed: "#6a6a6a"
    // Knobs and handles; surfaces that take it (tabs, menus) set their own.
    readonly property color plainKnob: "#eeeeee"

    readonly property int topBarHeight: 54
    readonly property int deviceListWidth: 240
    readonly property int settingsPanelWidth: 350
    readonly property int globalSettingsWidth: 420
    readonly property int tuioPanelWidth: 450
    readonly property int consolePanelWidth: 600
}
