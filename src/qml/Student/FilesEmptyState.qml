import QtQuick
import Quorvel

// The card that stands for an empty list: a tray symbol and the list's message, at least 200
// high.
Item {
    id: empty
    property string message: ""
    implicitHeight: Math.max(200, emptyColumn.implicitHeight + 32)
    CardBackground {
        anchors.fill: parent
    }
    Column {
        id: emptyColumn
        anchors.centerIn: parent
        spacing: 12
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "tray.fill"
            size: 40
            color: Theme.appMutedText
        }
        ScreenText {
            objectName: "emptyMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.message
            font: Theme.cairo("Cairo-Regular", 14)
            color: Theme.appSecondaryText
        }
    }
}
