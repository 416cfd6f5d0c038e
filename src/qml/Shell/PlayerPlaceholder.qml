import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// The player overlay's stand-in: the title of the lesson being played and a close button.
Rectangle {
    id: root
    objectName: "playerPlaceholder"
    property string title: ""
    signal dismiss()

    color: "black"

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 24

        Text {
            objectName: "playerTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.title
            font: Theme.cairo("Cairo-Bold", 20)
            color: "white"
        }

        AbstractButton {
            id: closeButton
            objectName: "playerCloseButton"
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 10
            bottomPadding: 10
            leftPadding: 24
            rightPadding: 24
            text: "إغلاق المشغل"
            contentItem: Text {
                text: closeButton.text
                font: Theme.cairo("Cairo-SemiBold", 15)
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 8
                color: Theme.appPrimary
            }
            onClicked: root.dismiss()
        }
    }
}
