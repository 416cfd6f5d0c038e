import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quorvel

// The shell's navigation column at the right edge of the window: the student's header, one
// row per section, the support chat and the sign-out button. It keeps no state of its own:
// everything is read from and written to the shell's view model, without animation.
Rectangle {
    id: root
    objectName: "sidebar"
    required property MainShellViewModel viewModel

    // The support chat's green (sRGB 0.15, 0.78, 0.35).
    readonly property color supportColor: Qt.rgba(0.15, 0.78, 0.35, 1)

    implicitWidth: 240
    width: 240
    color: Theme.appCardBackground

    // One row: flexible space, then the text and the symbol at the right edge.
    component SidebarButton: AbstractButton {
        id: button
        property string symbol: ""
        property color tint: "white"
        property color fill: "transparent"
        property bool strong: false
        property bool boldSymbol: strong

        topPadding: 10
        bottomPadding: 10
        leftPadding: 14
        rightPadding: 14
        hoverEnabled: true

        contentItem: RowLayout {
            spacing: 12
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "label"
                Layout.maximumWidth: button.availableWidth - 24 - 12
                text: button.text
                font: Theme.cairo("Cairo-Regular", 14, button.strong)
                color: button.tint
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WordWrap
            }
            Item {
                implicitWidth: 24
                implicitHeight: icon.height
                SymbolIcon {
                    id: icon
                    objectName: "symbol"
                    anchors.centerIn: parent
                    name: button.symbol
                    size: 16
                    bold: button.boldSymbol
                    color: button.tint
                }
            }
        }
        FocusRing {
            cornerRadius: 10
        }
        background: Rectangle {
            radius: 10
            color: button.fill
            antialiasing: true
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: 1
        color: Theme.appBorder
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Student header: avatar, then name and e-mail.
        Column {
            objectName: "studentHeader"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 20
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12

            Item {
                id: avatar
                objectName: "avatar"
                readonly property url logoUrl: root.viewModel.avatarLogoUrl()
                readonly property bool showsLogo: logoUrl.toString() !== ""
                width: 60
                height: 60
                anchors.horizontalCenter: parent.horizontalCenter

                Rectangle {
                    anchors.fill: parent
                    radius: 30
                    color: Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g, Theme.appPrimary.b,
                                   0.15)
                    antialiasing: true
                }
                Image {
                    id: logo
                    objectName: "avatarLogo"
                    visible: avatar.showsLogo
                    anchors.centerIn: parent
                    width: 48
                    height: 48
                    source: avatar.logoUrl
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    layer.enabled: visible
                    layer.effect: OpacityMask {
                        maskSource: Rectangle {
                            width: logo.width
                            height: logo.height
                            radius: width / 2
                        }
                    }
                }
                Text {
                    objectName: "avatarInitials"
                    visible: !avatar.showsLogo
                    anchors.centerIn: parent
                    text: root.viewModel.userInitials
                    font: Theme.cairo("Cairo-Bold", 20)
                    color: Theme.appPrimary
                }
            }

            Column {
                width: parent.width
                spacing: 4
                ScreenText {
                    objectName: "studentName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: root.viewModel.headerName
                    font: Theme.cairo("Cairo-Regular", 16, true)
                    color: "white"
                }
                ScreenText {
                    objectName: "studentEmail"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    text: root.viewModel.userEmail
                    font: Theme.cairo("Cairo-Regular", 12)
                    color: Theme.appSecondaryText
                }
            }
        }

        Divider {}

        // One row per section, in the tabs' order.
        Column {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 8

            Repeater {
                model: root.viewModel.tabs
                delegate: SidebarButton {
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === root.viewModel.selectedIndex
                    objectName: "sidebarRow" + index
                    Accessible.selectable: true
                    Accessible.selected: selected
                    width: parent.width
                    text: modelData.title
                    symbol: modelData.symbol
                    strong: selected
                    tint: selected ? "white" : Theme.appSecondaryText
                    fill: selected ? Theme.appPrimary : "transparent"
                    onClicked: root.viewModel.selectedTab = modelData.title
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Divider {}

        SidebarButton {
            objectName: "supportButton"
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            text: "تواصل مع الدعم 💬"
            symbol: "message.fill"
            strong: true
            boldSymbol: false
            tint: root.supportColor
            fill: Qt.rgba(root.supportColor.r, root.supportColor.g, root.supportColor.b, 0.12)
            // Always the support number, never one of the student's.
            onClicked: BrowserNotice.openWhatsApp()
        }

        SidebarButton {
            objectName: "signOutButton"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            text: "تسجيل الخروج"
            symbol: "arrow.right.square.fill"
            tint: Theme.appError
            fill: Qt.rgba(Theme.appError.r, Theme.appError.g, Theme.appError.b, 0.1)
            // Only raises the confirmation; the shell signs out when it is confirmed.
            onClicked: root.viewModel.showSignOutConfirmation = true
        }
    }

    // Separator from the section area along the left edge, above the content.
    Rectangle {
        objectName: "sidebarEdge"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: 1
        color: Theme.appBorder
    }
}
