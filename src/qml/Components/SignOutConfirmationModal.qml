import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quorvel

// Asks the student to confirm signing out. Lay it over the area to darken (anchors.fill) and
// open it by setting `isPresented` to true. Every way of closing first sets `isPresented` to
// false; the sign-out button then emits `confirmed()`.
Item {
    id: root
    objectName: "signOutModal"
    property bool isPresented: false
    signal confirmed()

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    // Nothing is drawn and nothing takes clicks while closed.
    visible: opacity > 0
    enabled: isPresented
    opacity: isPresented ? 1 : 0
    Behavior on opacity {
        NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
    }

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
            acceptedButtons: Qt.LeftButton
            onClicked: root.dismiss()
        }
    }

    Item {
        id: card
        objectName: "signOutCard"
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

        DropShadow {
            anchors.fill: cardFill
            source: cardFill
            color: Qt.rgba(0, 0, 0, 0.5)
            radius: 20
            samples: 41
            verticalOffset: 10
            transparentBorder: true
            cached: true
        }
        Rectangle {
            id: cardFill
            anchors.fill: parent
            radius: 16
            color: Theme.appCardBackground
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
                        sourceComponent: ThemeSupport.logoUrl.toString() !== "" ? logoImage
                                                                                : signOutSymbol
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 8
                Text {
                    objectName: "signOutTitle"
                    x: 8
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "تأكيد تسجيل الخروج 🚪"
                    font: Theme.cairo("Cairo-Bold", 20)
                    color: "white"
                }
                Text {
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

                    AbstractButton {
                        id: cancelButton
                        objectName: "signOutCancelButton"
                        width: (buttons.width - buttons.spacing) / 2
                        topPadding: 10
                        bottomPadding: 10
                        text: "إلغاء"
                        contentItem: Text {
                            text: cancelButton.text
                            font: Theme.cairo("Cairo-SemiBold", 15)
                            color: "white"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 8
                            color: Qt.rgba(1, 1, 1, cancelButton.down ? 0.18 : 0.12)
                            antialiasing: true
                        }
                        onClicked: root.dismiss()
                    }

                    AbstractButton {
                        id: confirmButton
                        objectName: "signOutConfirmButton"
                        width: (buttons.width - buttons.spacing) / 2
                        topPadding: 10
                        bottomPadding: 10
                        text: "تسجيل الخروج"
                        contentItem: Item {
                            implicitHeight: confirmFace.implicitHeight
                            Row {
                                id: confirmFace
                                anchors.centerIn: parent
                                spacing: 6
                                SymbolIcon {
                                    name: "arrow.right.square.fill"
                                    size: 16
                                    color: "white"
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    text: confirmButton.text
                                    font: Theme.cairo("Cairo-SemiBold", 15)
                                    color: "white"
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: confirmButton.down ? Qt.darker(Theme.appError, 1.15)
                                                      : Theme.appError
                            antialiasing: true
                        }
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
