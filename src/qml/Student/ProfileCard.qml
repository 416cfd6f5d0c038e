import QtQuick
import QtQuick.Layouts
import Quorvel

// A card of the profile's two columns: the shared card look, its content in a column 20 points
// inside. Its parts, as ProfileCard.Title and ProfileCard.Divider, are the cards' titles and
// dividers.
Item {
    id: card
    default property alias content: cardColumn.data
    property real spacing: 14

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.appBorder
    }

    component Title: ScreenText {
        Layout.alignment: Qt.AlignRight
        font: Theme.cairo("Cairo-Bold", 20)
        color: "white"
        horizontalAlignment: Text.AlignRight
    }

    Layout.fillWidth: true
    implicitHeight: cardColumn.implicitHeight + 40
    CardBackground {
        anchors.fill: parent
    }
    ColumnLayout {
        id: cardColumn
        x: 20
        y: 20
        width: parent.width - 40
        spacing: card.spacing
    }
}
