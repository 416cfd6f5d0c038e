import QtQuick
import Quorvel

// The dimmed card with a spinning ring shown while the player prepares its surface.
Item {
    id: root
    objectName: "loadingOverlay"
    property string message: ""

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.65)
    }

    Item {
        id: card
        objectName: "loadingCard"
        anchors.centerIn: parent
        width: content.implicitWidth + 60
        height: content.implicitHeight + 60

        CardBackground {
            anchors.fill: parent
            cornerRadius: 16
            borderWidth: 0
            shadowColor: Qt.rgba(0, 0, 0, 0.33)
            shadowRadius: 10
            shadowOffsetY: 0
        }

        Column {
            id: content
            anchors.centerIn: parent
            spacing: 16

            Spinner {
                objectName: "loadingSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 22 * 1.4
                height: 22 * 1.4
                color: Theme.appPrimary
            }
            ScreenText {
                objectName: "loadingMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.message
                font: Theme.cairo("Cairo-SemiBold", 15)
                color: "white"
            }
        }
    }
}
