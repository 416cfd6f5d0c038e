import QtQuick
import Quorvel

// A borderless text button (the screens' links), optionally with a symbol at the left. Tab
// and Shift+Tab reach it and Space presses it; a click leaves the keyboard where it was.
PressableItem {
    id: root
    focusPolicy: Qt.TabFocus
    property string text: ""
    property font textFont: Theme.cairo("Cairo-Regular", 14)
    property color color: Theme.appPrimary
    property string iconName: ""
    property real iconSize: 14
    property real spacing: 6
    readonly property bool down: mouse.pressed || spaceDown
    readonly property bool hovered: mouse.containsMouse

    Accessible.role: Accessible.Link
    Accessible.name: text

    implicitWidth: face.implicitWidth
    implicitHeight: face.implicitHeight

    Row {
        id: face
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.spacing
        SymbolIcon {
            visible: root.iconName !== ""
            name: root.iconName
            size: root.iconSize
            color: root.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.text
            font: root.textFont
            color: root.color
            opacity: root.down ? 0.7 : 1
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    FocusRing {
        cornerRadius: 4
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
