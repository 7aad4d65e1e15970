import QtQuick 2.15
import QtQuick.Controls 2.15

// The place of the auto-tune switch (Kesto in the top block, Palvo in the
// SETTINGS tab).
SettingView {
    id: view

    property var device: null
    property bool palvo: false

    objectName: "tuneView"
    title: "Tune"
    enabled: false

    Switch { checked: false }
}
