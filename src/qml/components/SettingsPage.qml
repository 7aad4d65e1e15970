import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import vortane 2.0

// A full settings page: the top block (board, product information, touch
// mode and an optional extra view) and the tabs SETTINGS, CALIBRATION and
// ADVANCED ("Alt+," steps through them). The pages fill in the tabs.
Item {
    id: page

    property var device: null
    // The full page this is ("Settings0200", ...).
    property string pageName: ""
    property Component topExtra: null
    property Component settingsTab: null
    property Component calibrationTab: null
    property Component advancedTab: null
    property alias currentTab: tabBar.currentIndex
    readonly property var tabNames: ["SETTINGS", "CALIBRATION", "ADVANCED"]
    readonly property alias productInfo: productInfo
    readonly property alias touchModeView: touchModeView

    objectName: "settingsPage"

    function nextTab() {
        tabBar.currentIndex = WindowRules.next(tabBar.currentIndex, tabNames.length)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Top block.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: top.implicitHeight + 16
            color: Style.panelDark

            ColumnLayout {
                id: top
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
                spacing: 6

                RowLayout {
                    spacing: 10
                    BoardImageView {
                        device: page.device
                        Layout.preferredWidth: 120
                        Layout.preferredHeight: 84
                    }
                    ProductInfoView {
                        id: productInfo
                        device: page.device
                        Layout.fillWidth: true
                    }
                }
                RowLayout {
                    // The extra view gets the room that is left, no more.
                    Layout.fillWidth: true
                    spacing: 16
                    TouchModeView {
                        id: touchModeView
                        device: page.device
                        Layout.preferredWidth: 110
                    }
                    Loader {
                        Layout.fillWidth: true
                        sourceComponent: page.topExtra
                        active: page.topExtra !== null
                    }
                }
            }
        }

        TabBar {
            id: tabBar
            Layout.fillWidth: true
            // Plain style: the open tab joins the panel below it.
            palette.window: Style.panel
            palette.dark: Style.panelDark
            Repeater {
                model: page.tabNames
                TabButton {
                    text: modelData
                    font.pixelSize: 13
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            Repeater {
                model: [page.settingsTab, page.calibrationTab, page.advancedTab]
                Flickable {
                    id: flick
                    clip: true
                    contentWidth: width
                    contentHeight: tabLoader.height + 16
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Loader {
                        id: tabLoader
                        x: 12
                        y: 8
                        width: flick.width - 24
                        sourceComponent: modelData
                    }
                }
            }
        }
    }

    Shortcut {
        sequence: "Alt+,"
        onActivated: page.nextTab()
    }
}
