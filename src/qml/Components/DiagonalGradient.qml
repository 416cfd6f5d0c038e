import QtQuick
import Qt5Compat.GraphicalEffects

// A rounded rectangle filled with a gradient from its top-left to its bottom-right corner,
// through an optional middle colour (by default halfway between the two).
Item {
    id: root
    property real radius: 16
    property color startColor
    property color endColor
    property color middleColor: Qt.rgba((startColor.r + endColor.r) / 2,
                                        (startColor.g + endColor.g) / 2,
                                        (startColor.b + endColor.b) / 2,
                                        (startColor.a + endColor.a) / 2)

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: root.radius
        visible: false
        antialiasing: true
    }
    LinearGradient {
        anchors.fill: parent
        source: shape
        start: Qt.point(0, 0)
        end: Qt.point(width, height)
        gradient: Gradient {
            GradientStop { position: 0; color: root.startColor }
            GradientStop { position: 0.5; color: root.middleColor }
            GradientStop { position: 1; color: root.endColor }
        }
    }
}
