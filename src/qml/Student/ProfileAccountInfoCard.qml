import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The account information card: the account number with its copy button, and the button that
// copies every account detail for the platform's administration.
ProfileCard {
    id: root
    objectName: "accountInfoCard"

    required property StudentProfileViewModel viewModel

    spacing: 16
    ProfileCard.Title {
        text: "معلومات الحساب 🔐"
    }
    ProfileCard.Divider {}
    RowLayout {
        Layout.fillWidth: true
        AbstractButton {
            id: copyButton
            objectName: "copyUidButton"
            topPadding: 6
            bottomPadding: 6
            leftPadding: 10
            rightPadding: 10
            text: "نسخ"
            contentItem: Row {
                spacing: 4
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "doc.on.doc"
                    size: 11
                    color: Theme.appPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: copyButton.text
                    font.pixelSize: 10
                    color: Theme.appPrimary
                }
            }
            FocusRing {
                cornerRadius: 6
            }
            background: Rectangle {
                radius: 6
                antialiasing: true
                color: Theme.appBackground
            }
            onClicked: root.viewModel.copyAccountNumber()
        }
        Item {
            Layout.fillWidth: true
        }
        ColumnLayout {
            spacing: 4
            ScreenText {
                Layout.alignment: Qt.AlignRight
                text: "رقم الحساب الفريد (UID)"
                font.pixelSize: 10
                color: Theme.appSecondaryText
            }
            ScreenText {
                objectName: "uidValue"
                Layout.alignment: Qt.AlignRight
                text: root.viewModel.userUid
                font: Qt.font({ family: "monospace", pixelSize: 10 })
                color: "white"
            }
        }
    }
    AbstractButton {
        id: copyAllButton
        objectName: "copyAllButton"
        Layout.fillWidth: true
        topPadding: 10
        bottomPadding: 10
        text: "نسخ معلومات الحساب لإرسالها للإدارة 📋"
        contentItem: Item {
            implicitHeight: copyAllRow.implicitHeight
            Row {
                id: copyAllRow
                anchors.centerIn: parent
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "doc.on.doc.fill"
                    size: 11
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: copyAllButton.text
                    font: Qt.font({ pixelSize: 10, weight: Font.Bold })
                    color: "white"
                }
            }
        }
        FocusRing {
            cornerRadius: 8
        }
        background: Rectangle {
            radius: 8
            antialiasing: true
            color: Qt.rgba(1, 1, 1, copyAllButton.down ? 0.22 : 0.15)
        }
        onClicked: root.viewModel.copyAccountInfo()
    }
}
