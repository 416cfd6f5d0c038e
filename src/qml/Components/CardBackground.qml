import QtQuick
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

    // The shadow is blurred once and kept as a texture, beneath the fill; the outline is laid
    // over the fill (a translucent border drawn twice, or beside the fill, looks wrong).
    SoftShadow {
        objectName: "cardShadow"
        x: -padding
        y: Math.round(root.shadowOffsetY) - padding
        width: root.width + 2 * padding
        height: root.height + 2 * padding
        cornerRadius: root.cornerRadius
        blurRadius: root.shadowRadius
        samples: Math.round(root.shadowRadius * 2 + 1)
        color: root.shadowColor
    }

    Rectangle {
        objectName: "cardFill"
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.backgroundColor
        antialiasing: true
    }

    Rectangle {
        objectName: "cardOutline"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.color: root.borderColor
        border.width: root.borderWidth
        antialiasing: true
    }
}
