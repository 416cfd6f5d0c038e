import QtQuick
import Quorvel

// The primary button style: white Cairo-SemiBold 15 text on `backgroundColor`, radius 8,
// padding 10 above/below and 20 at the sides, plus an optional face margin (`faceMargin`)
// above and below. While `loading` a small spinner stands at the left of the text; an
// optional symbol (`iconName`) stands before the text. The other buttons of the signed-out
// screens and the dialogs are variants of it (their own fill, outline, radius and padding).
// It is drawn here rather than by the controls library, so the first screen starts without
// loading it: a click or Space (released over it) emits `clicked()`; with the default
// `focusPolicy` Tab reaches it and a click gives it the keyboard.
PressableItem {
    id: root
    property string text: ""
    property font font: Theme.cairo("Cairo-SemiBold", 15)
    property color backgroundColor: Theme.appPrimary
    property color foregroundColor: Theme.primaryForeground
    property real cornerRadius: Theme.primaryCornerRadius
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real faceMargin: 0
    property bool loading: false
    property string iconName: ""
    property real iconSize: 16
    property real spacing: 8

    property real verticalPadding: Theme.primaryVerticalPadding
    property real horizontalPadding: Theme.primaryHorizontalPadding
    property real topPadding: verticalPadding + faceMargin
    property real bottomPadding: verticalPadding + faceMargin
    property real leftPadding: horizontalPadding
    property real rightPadding: horizontalPadding

    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.containsPress || spaceDown
    readonly property bool down: pressed

    Accessible.name: text
    Accessible.pressed: pressed

    implicitWidth: content.implicitWidth + leftPadding + rightPadding
    implicitHeight: content.implicitHeight + topPadding + bottomPadding
    // The fill and the press and hover tint, beneath the face.
    Item {
        anchors.fill: parent
        opacity: root.enabled ? 1 : 0.6
        Rectangle {
            anchors.fill: parent
            radius: root.cornerRadius
            color: root.backgroundColor
            border.color: root.borderColor
            border.width: root.borderWidth
            antialiasing: true
        }
        // Pressed darkens, hovering lightens, whatever the fill.
        Rectangle {
            anchors.fill: parent
            radius: root.cornerRadius
            color: root.down ? Qt.rgba(0, 0, 0, 0.15)
                             : root.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
            antialiasing: true
        }
    }
    FocusRing {
        cornerRadius: root.cornerRadius
    }

    Item {
        id: content
        x: root.leftPadding
        y: root.topPadding
        width: Math.max(0, root.width - root.leftPadding - root.rightPadding)
        height: Math.max(0, root.height - root.topPadding - root.bottomPadding)
        implicitWidth: face.implicitWidth
        implicitHeight: face.implicitHeight
        Row {
            id: face
            anchors.centerIn: parent
            spacing: root.spacing
            // The spinner with its own 6-point margin on its right.
            Item {
                visible: root.loading
                width: spinner.width + 6
                height: spinner.height
                anchors.verticalCenter: parent.verticalCenter
                Spinner {
                    id: spinner
                    objectName: "buttonSpinner"
                    visible: root.loading
                    width: 16
                    height: 16
                    color: root.foregroundColor
                }
            }
            SymbolIcon {
                objectName: "buttonIcon"
                visible: root.iconName !== ""
                name: root.iconName
                size: root.iconSize
                color: root.foregroundColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "buttonText"
                text: root.text
                font: root.font
                color: root.foregroundColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onPressed: root.takeClickFocus()
        onClicked: root.clicked()
    }
}
