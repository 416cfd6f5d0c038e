import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// The primary button style: white Cairo-SemiBold 15 text on `backgroundColor`, radius 8,
// padding 10 above/below and 20 at the sides, plus an optional face margin (`faceMargin`)
// above and below. While `loading` a small spinner stands at the left of the text.
Button {
    id: root
    property color backgroundColor: Theme.appPrimary
    property color foregroundColor: Theme.primaryForeground
    property real cornerRadius: Theme.primaryCornerRadius
    property real faceMargin: 0
    property bool loading: false
    property string iconName: ""

    topPadding: Theme.primaryVerticalPadding + faceMargin
    bottomPadding: Theme.primaryVerticalPadding + faceMargin
    leftPadding: Theme.primaryHorizontalPadding
    rightPadding: Theme.primaryHorizontalPadding
    hoverEnabled: true
    font: Theme.cairo("Cairo-SemiBold", 15)

    contentItem: Item {
        implicitWidth: face.implicitWidth
        implicitHeight: face.implicitHeight
        Row {
            id: face
            anchors.centerIn: parent
            spacing: 8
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
                visible: root.iconName !== ""
                name: root.iconName
                size: 16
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

    background: Rectangle {
        radius: root.cornerRadius
        color: root.down ? Qt.darker(root.backgroundColor, 1.15)
                         : root.hovered ? Qt.lighter(root.backgroundColor, 1.08)
                                        : root.backgroundColor
        opacity: root.enabled ? 1 : 0.6
        antialiasing: true
    }
}
