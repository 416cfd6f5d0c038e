import QtQuick
import Qt5Compat.GraphicalEffects
import Quorvel

// The card style: card fill, rounded corners, a 1-point border and a soft shadow below.
// Place it behind a card's content (e.g. `background: CardBackground {}` or anchored fill).
Item {
    id: root
    property real cornerRadius: 16
    property color backgroundColor: Theme.appCardBackground
    property color borderColor: Theme.appBorder
    property real borderWidth: Theme.cardBorderWidth
    property color shadowColor: Theme.cardShadowColor
    property real shadowRadius: Theme.cardShadowRadius
    property real shadowOffsetY: Theme.cardShadowOffsetY

    DropShadow {
        anchors.fill: fill
        source: fill
        horizontalOffset: 0
        verticalOffset: root.shadowOffsetY
        radius: root.shadowRadius
        samples: Math.round(root.shadowRadius * 2 + 1)
        color: root.shadowColor
        transparentBorder: true
        cached: true
    }

    Rectangle {
        id: fill
        objectName: "cardFill"
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.backgroundColor
        border.color: root.borderColor
        border.width: root.borderWidth
        antialiasing: true
    }
}
