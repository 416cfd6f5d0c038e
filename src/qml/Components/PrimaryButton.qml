import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// The primary button style: white Cairo-SemiBold 15 text on `backgroundColor`, radius 8,
// padding 10 above/below and 20 at the sides, plus an optional face margin (`faceMargin`)
// above and below. While `loading` a small spinner stands at the left of the text; an
// optional symbol (`iconName`) stands before the text. The other buttons of the signed-out
// screens and the dialogs are variants of it (their own fill, outline, radius and padding).
Button {
    id: root
    property color backgroundColor: Theme.appPrimary
    property color foregroundColor: Theme.primaryForeground
    property real cornerRadius: Theme.primaryCornerRadius
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real faceMargin: 0
    property bool loading: false
    property string iconName: ""
    property real iconSize: 16

    verticalPadding: Theme.primaryVerticalPadding
    horizontalPadding: Theme.primaryHorizontalPadding
    topPadding: verticalPadding + faceMargin
    bottomPadding: verticalPadding + faceMargin
    spacing: 8
    hoverEnabled: true
    font: Theme.cairo("Cairo-SemiBold", 15)

    contentItem: Item {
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

    background: Item {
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
        // Keyboard focus ring.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            visible: root.visualFocus
            radius: root.cornerRadius
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.7)
            border.width: 2
            antialiasing: true
        }
    }
}
