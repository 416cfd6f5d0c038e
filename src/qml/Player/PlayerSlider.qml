import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// A continuous slider tinted with the primary colour.
Slider {
    id: root
    focusPolicy: Qt.TabFocus
    FocusRing { cornerRadius: 4 }
    stepSize: 0
    live: true
    implicitHeight: 20
    // The range a reader is given with the value (it asks for these names).
    readonly property real minimumValue: from
    readonly property real maximumValue: to

    background: Rectangle {
        x: root.leftPadding
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: root.availableWidth
        height: 4
        radius: 2
        color: Qt.rgba(1, 1, 1, 0.25)
        Rectangle {
            width: root.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.appPrimary
        }
    }
    handle: Rectangle {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: 14
        height: 14
        radius: 7
        color: "white"
        border.color: Theme.appPrimary
        border.width: 1
    }
}
