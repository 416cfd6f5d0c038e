import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// A checkbox without a label of its own, drawn for the dark theme.
CheckBox {
    id: root
    padding: 0
    spacing: 0
    focusPolicy: Qt.NoFocus
    implicitWidth: 16
    implicitHeight: 16
    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: 0
        y: (root.height - height) / 2
        radius: 4
        color: root.checked ? Theme.appPrimary : "transparent"
        border.color: root.checked ? Theme.appPrimary : Theme.appMutedText
        border.width: 1
        antialiasing: true
        SymbolIcon {
            anchors.fill: parent
            visible: root.checked
            name: "checkmark.small"
            size: 16
            color: "white"
        }
    }
    contentItem: Item {}
}
