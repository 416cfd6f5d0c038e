import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quorvel

// The policies and contact card: the privacy and refund pages, the support chat, and sign-out,
// which the owner confirms (signOutRequested).
ProfileCard {
    id: root
    objectName: "policiesCard"

    required property StudentProfileViewModel viewModel

    // The sign-out button asks the owner to confirm.
    signal signOutRequested()

    // The support chat's green (sRGB 0.15, 0.78, 0.35).
    readonly property color whatsAppColor: Qt.rgba(0.15, 0.78, 0.35, 1)

    component PolicyButton: AbstractButton {
        id: policy
        Layout.fillWidth: true
        padding: 12
        contentItem: RowLayout {
            SymbolIcon {
                name: "chevron.left"
                size: 10
                color: Theme.appSecondaryText
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                text: policy.text
                font: Theme.cairo("Cairo-Regular", 14)
                color: "white"
            }
        }
        FocusRing {
            cornerRadius: 8
        }
        background: Rectangle {
            radius: 8
            antialiasing: true
            color: policy.down ? Qt.lighter(Theme.appBackground, 1.6) : Theme.appBackground
            border.width: 1
            border.color: Theme.appBorder
        }
    }

    // A full-width coloured button of the policies card.
    component WideButton: AbstractButton {
        id: wide
        property string symbol: ""
        property color fill: "white"
        property real iconSpacing: 10
        Layout.fillWidth: true
        topPadding: 12
        bottomPadding: 12
        contentItem: Item {
            implicitHeight: wideRow.implicitHeight
            Row {
                id: wideRow
                anchors.centerIn: parent
                spacing: wide.iconSpacing
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: wide.symbol
                    size: 15
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: wide.text
                    font: Theme.cairo("Cairo-SemiBold", 15, true)
                    color: "white"
                }
            }
        }
        FocusRing {
            cornerRadius: 10
        }
        background: Rectangle {
            radius: 10
            antialiasing: true
            color: wide.down ? Qt.darker(wide.fill, 1.15) : wide.fill
        }
    }

    ProfileCard.Title {
        text: "السياسات والتواصل 📄"
    }
    ProfileCard.Divider {}
    PolicyButton {
        objectName: "privacyButton"
        text: "سياسة الخصوصية 📄"
        onClicked: root.viewModel.openPrivacyPolicy()
    }
    PolicyButton {
        objectName: "refundButton"
        text: "سياسة الاسترجاع 💰"
        onClicked: root.viewModel.openRefundPolicy()
    }
    Item {
        Layout.fillWidth: true
        implicitHeight: supportButton.implicitHeight
        DropShadow {
            anchors.fill: supportButton
            source: supportButton
            color: Qt.rgba(0, 0, 0, 0.3)
            radius: 4
            samples: 9
            verticalOffset: 2
            transparentBorder: true
        }
        WideButton {
            id: supportButton
            objectName: "profileSupportButton"
            width: parent.width
            text: "تواصل مع الدعم الفني عبر واتساب 💬"
            symbol: "message.fill"
            fill: root.whatsAppColor
            onClicked: BrowserNotice.openWhatsApp()
        }
    }
    ProfileCard.Divider {}
    WideButton {
        objectName: "profileSignOutButton"
        text: "تسجيل الخروج 🚪"
        symbol: "arrow.right.square.fill"
        iconSpacing: 8
        fill: Qt.rgba(Theme.appError.r, Theme.appError.g, Theme.appError.b, 0.85)
        onClicked: root.signOutRequested()
    }
}
