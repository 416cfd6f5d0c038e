import QtQuick
import Quorvel

// A checkbox without a label of its own, drawn for the dark theme. A click flips `checked`
// and then emits `toggled()`; like the box it stands for, it is not in the Tab chain.
Item {
    id: root
    property bool checked: false
    readonly property bool down: mouse.pressed
    signal toggled()
    signal clicked()

    implicitWidth: 16
    implicitHeight: 16

    Rectangle {
        width: 16
        height: 16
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

    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: {
            root.checked = !root.checked
            root.toggled()
            root.clicked()
        }
    }
}
