import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quorvel

// Asks the student to confirm signing out. Lay it over the area to darken (anchors.fill) and
// open it by setting `isPresented` to true. Every way of closing (backdrop, "إلغاء", Escape,
// "تسجيل الخروج") first sets `isPresented` to false; the sign-out button then emits
// `confirmed()`. While open it takes all input over its area and holds the keyboard (Tab moves
// between its two buttons, Space presses one); when it closes the focus goes back.
// Confirming starts its leave as the other ways do; the sign-out that follows takes the shell
// away at once, and the root view fades the window's picture, this dialog in it, in its place.
ModalLayer {
    id: root
    objectName: "signOutModal"
    property bool isPresented: false
    signal confirmed()

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    // Nothing is drawn and nothing takes input while closed (the fade-out takes none either).
    shown: isPresented
    visible: isPresented || opacity > 0
    opacity: isPresented ? 1 : 0
    Behavior on opacity {
        NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
    }

    Keys.onEscapePressed: root.dismiss()
    // The safe choice takes the keyboard each time the dialog opens.
    initialFocusItem: cancelButton

    function dismiss() {
        root.isPresented = false
    }

    function confirm() {
        root.isPresented = false
        root.confirmed()
    }

    Rectangle {
        id: dimmer
        objectName: "signOutDimmer"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.65)
        MouseArea {
            anchors.fill: parent
            enabled: root.isPresented
            acceptedButtons: Qt.LeftButton
            onClicked: root.dismiss()
        }
    }

    Item {
        id: card
        objectName: "signOutCard"
        Accessible.role: Accessible.Dialog
        Accessible.name: "تأكيد تسجيل الخروج"
        width: 400
        height: content.implicitHeight + 48
        anchors.centerIn: parent
        scale: root.isPresented ? 1 : 0.95
        Behavior on scale {
            NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
        }

        // Clicks on the card itself do not reach the dimmer.
        MouseArea {
            anchors.fill: parent
        }

        // The shadow effect draws the fill as well; the outline lies over the fill.
        Rectangle {
            id: cardShape
            anchors.fill: parent
            radius: 16
            color: Theme.appCardBackground
            antialiasing: true
            visible: false
        }
        DropShadow {
            objectName: "signOutCardFill"
            anchors.fill: cardShape
            source: cardShape
            color: Qt.rgba(0, 0, 0, 0.5)
            radius: 20
            samples: 41
            verticalOffset: 10
            transparentBorder: true
            cached: true
        }
        Rectangle {
            objectName: "signOutCardOutline"
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.color: Theme.appBorder
            border.width: 1
            antialiasing: true
        }

        Column {
            id: content
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 20

            // Icon circle, 8 points below the card's own padding.
            Item {
                width: parent.width
                height: 88
                Rectangle {
                    id: iconCircle
                    objectName: "signOutIconCircle"
                    y: 8
                    width: 80
                    height: 80
                    radius: 40
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g, Theme.appPrimary.b, 0.2)

                    Loader {
                        anchors.centerIn: parent
                        sourceComponent: ThemeSupport.hasLogo ? logoImage
                                                                                : signOutSymbol
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 8
                ScreenText {
                    objectName: "signOutTitle"
                    x: 8
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "تأكيد تسجيل الخروج 🚪"
                    font: Theme.cairo("Cairo-Bold", 20)
                    color: "white"
                }
                ScreenText {
                    objectName: "signOutMessage"
                    x: 8
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "هل أنت تأكد من رغبتك في تسجيل الخروج من حسابك المنصة؟"
                    font: Theme.cairo("Cairo-Regular", 14)
                    color: Theme.appSecondaryText
                    lineHeightMode: Text.FixedHeight
                    lineHeight: messageMetrics.height + 4
                    FontMetrics {
                        id: messageMetrics
                        font: Theme.cairo("Cairo-Regular", 14)
                    }
                }
            }

            // Buttons, 8 points below the texts; cancel at the left, sign-out at the right.
            Item {
                width: parent.width
                height: buttons.height + 8
                Row {
                    id: buttons
                    y: 8
                    width: parent.width
                    spacing: 12

                    PrimaryButton {
                        id: cancelButton
                        objectName: "signOutCancelButton"
                        width: (buttons.width - buttons.spacing) / 2
                        horizontalPadding: 0
                        text: "إلغاء"
                        backgroundColor: Qt.rgba(1, 1, 1, 0.12)
                        onClicked: root.dismiss()
                    }

                    PrimaryButton {
                        id: confirmButton
                        objectName: "signOutConfirmButton"
                        width: (buttons.width - buttons.spacing) / 2
                        horizontalPadding: 0
                        spacing: 6
                        text: "تسجيل الخروج"
                        iconName: "arrow.right.square.fill"
                        backgroundColor: Theme.appError
                        onClicked: root.confirm()
                    }
                }
            }
        }
    }

    Component {
        id: signOutSymbol
        SymbolIcon {
            objectName: "signOutSymbol"
            name: "rectangle.portrait.and.arrow.right.fill"
            size: 36
            color: Theme.appError
        }
    }

    Component {
        id: logoImage
        Item {
            width: 64
            height: 64
            Image {
                id: picture
                objectName: "signOutLogo"
                anchors.fill: parent
                source: ThemeSupport.logoUrl
                fillMode: Image.PreserveAspectFit
                smooth: true
                visible: false
            }
            Rectangle {
                id: circleMask
                anchors.fill: parent
                radius: 32
                visible: false
            }
            OpacityMask {
                anchors.fill: parent
                source: picture
                maskSource: circleMask
            }
        }
    }
}
