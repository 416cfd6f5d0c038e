import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// A borderless text button (the screens' links), optionally with a symbol at the left.
AbstractButton {
    id: root
    property font textFont: Theme.cairo("Cairo-Regular", 14)
    property color color: Theme.appPrimary
    property string iconName: ""
    property real iconSize: 14
    spacing: 6

    hoverEnabled: true
    padding: 0
    focusPolicy: Qt.NoFocus

    contentItem: Row {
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

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
