import QtQuick
import QtQuick.Shapes
import Quorvel

// A small indeterminate progress ring (a rotating three-quarter arc).
Item {
    id: root
    property color color: "white"
    property bool running: visible
    implicitWidth: 16
    implicitHeight: 16

    Shape {
        id: ring
        anchors.fill: parent
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: root.color
            strokeWidth: Math.max(1.5, root.width / 8)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2
                centerY: root.height / 2
                radiusX: root.width / 2 - Math.max(1.5, root.width / 8)
                radiusY: root.height / 2 - Math.max(1.5, root.height / 8)
                startAngle: 0
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.running
        }
    }
}
