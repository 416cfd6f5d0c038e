import QtQuick
import Quorvel

// A small indeterminate progress ring (a rotating three-quarter arc).
Item {
    id: root
    property color color: "white"
    property bool running: visible
    implicitWidth: 16
    implicitHeight: 16

    SymbolIcon {
        id: ring
        anchors.fill: parent
        name: "progress.arc"
        size: Math.min(root.width, root.height)
        color: root.color
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.running
        }
    }
}
