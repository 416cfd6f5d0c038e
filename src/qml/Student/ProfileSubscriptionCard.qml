import QtQuick
import QtQuick.Layouts
import Quorvel

// The subscription card: whether the student's account is subscribed, in green or orange.
ProfileCard {
    id: root
    objectName: "subscriptionCard"

    required property StudentProfileViewModel viewModel

    ProfileCard.Title {
        text: "إعدادات الحساب وحالة الاشتراك"
    }
    ProfileCard.Divider {}
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: statusRow.implicitHeight + 24
        radius: 8
        antialiasing: true
        color: Theme.appBackground
        RowLayout {
            id: statusRow
            anchors.fill: parent
            anchors.margins: 12
            ScreenText {
                objectName: "subscriptionStatus"
                text: root.viewModel.subscriptionText
                font: Qt.font({ pixelSize: 10, weight: Font.Bold })
                color: root.viewModel.isSubscribed ? Theme.appSuccess : "orange"
            }
            Item {
                Layout.fillWidth: true
            }
            ScreenText {
                text: "حالة الاشتراك"
                font.pixelSize: 10
                color: Theme.appSecondaryText
            }
        }
    }
}
