import QtQuick
import Quorvel

// A checkbox without a label of its own, drawn for the dark theme. A click, or Space while
// Tab has brought the keyboard to it, flips `checked` and then emits `toggled()`.
PressableItem {
    id: root
    property bool checked: false
    readonly property bool down: mouse.pressed || spaceDown
    signal toggled()

    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: if (root.enabled) root.activate()
    function activate() {
        root.checked = !root.checked
        root.toggled()
        root.clicked()
    }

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

    FocusRing {
        cornerRadius: 4
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: root.activate()
    }
}
