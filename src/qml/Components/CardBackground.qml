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

    // The shadow effect draws its source too, so the fill comes from it once; the outline is
    // laid over the fill (a translucent border drawn twice, or beside the fill, looks wrong).
    Rectangle {
        id: shape
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.backgroundColor
        antialiasing: true
        visible: false
    }

    DropShadow {
        objectName: "cardFill"
        anchors.fill: shape
        source: shape
        horizontalOffset: 0
        verticalOffset: root.shadowOffsetY
        radius: root.shadowRadius
        samples: Math.round(root.shadowRadius * 2 + 1)
        color: root.shadowColor
        transparentBorder: true
        cached: true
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
