import QtQuick
import Quorvel

// The password-reset screen: ready, sending, sent. The back link always works.
Item {
    id: root
    objectName: "forgotPasswordView"
    // Asks the root view to show another signed-out screen (an AuthScreen value).
    signal showScreen(int screen)
    readonly property alias viewModel: vm

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    ForgotPasswordViewModel {
        id: vm
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    // Centred in the window; scrolls when the window is shorter than the content.
    ScreenScroller {
        id: flick
        objectName: "screenFlick"
        anchors.fill: parent
        body: column
        overhang: top.overhang

        // The 440-point column with the standard margin around it.
        Column {
            id: column
            width: 440 + 2 * padding
            x: (flick.width - width) / 2
            y: flick.bodyY
            padding: Theme.standardPadding
            spacing: 24

            readonly property real innerWidth: width - 2 * padding

            // The header, and under it the banners, which lift the header when they show.
            BannerStack {
                id: top
                width: column.innerWidth
                spacing: column.spacing

                Column {
                    objectName: "screenHeader"
                    width: column.innerWidth
                    spacing: 12
                    SymbolIcon {
                        objectName: "resetKeySymbol"
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "key.icu.fill"
                        size: 48
                        color: Theme.appPrimary
                    }
                    ScreenText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "استعادة كلمة المرور"
                        font: Theme.cairo("Cairo-Bold", 24)
                        color: "white"
                    }
                    ScreenText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "أدخل بريدك الإلكتروني المسجل وسنرسل لك رابطاً لإعادة ضبط كلمة المرور."
                        font: Theme.cairo("Cairo-Regular", 14)
                        color: Theme.appSecondaryText
                    }
                }

                ErrorBanner {
                    objectName: "errorBanner"
                    width: column.innerWidth
                    visible: vm.hasErrorMessage
                    text: vm.errorMessage
                    leadingIcon: true
                    outlined: false
                }

                ErrorBanner {
                    objectName: "successBanner"
                    width: column.innerWidth
                    visible: vm.hasSuccessMessage
                    text: vm.successMessage
                    tint: Theme.appSuccess
                    iconName: "checkmark.circle.fill"
                    leadingIcon: true
                    outlined: false
                }
            }

            Item {
                objectName: "resetCard"
                width: column.innerWidth
                height: card.implicitHeight

                CardBackground {
                    anchors.fill: parent
                    cornerRadius: 16
                }

                Column {
                    id: card
                    width: parent.width
                    padding: 24
                    spacing: 16

                    // E-mail group: the label at the right, the box with the symbol first.
                    Column {
                        width: card.width - 2 * card.padding
                        spacing: 6
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignRight
                            text: "البريد الإلكتروني"
                            font: Theme.cairo("Cairo-Regular", 14)
                            color: Theme.appSecondaryText
                        }
                        FieldBox {
                            width: parent.width
                            highlighted: emailField.activeFocus
                            Item {
                                width: parent.width
                                height: Math.max(emailField.implicitHeight, envelope.height)
                                SymbolIcon {
                                    id: envelope
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "envelope.fill"
                                    size: 16
                                    color: Theme.appMutedText
                                }
                                PlainTextField {
                                    id: emailField
                                    objectName: "emailField"
                                    anchors.left: envelope.right
                                    anchors.leftMargin: 8
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    placeholderText: "student@example.com"
                                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.3)
                                    Accessible.role: Accessible.EditableText
                                    Accessible.name: "البريد الإلكتروني"
                                    enabled: !vm.isEmailSent
                                    opacity: enabled ? 1 : 0.6
                                    text: vm.email
                                    onTextChanged: vm.email = text
                                }
                            }
                        }
                    }

                    PrimaryButton {
                        objectName: "sendButton"
                        width: card.width - 2 * card.padding
                        text: vm.isEmailSent ? "إعادة إرسال الرابط" : "إرسال رابط الإعادة"
                        faceMargin: 12
                        loading: vm.isLoading
                        enabled: !vm.isLoading
                        onClicked: vm.sendResetLink()
                    }
                }
            }

            LinkButton {
                objectName: "backLink"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "العودة لتسجيل الدخول"
                iconName: "arrow.right"
                textFont: Theme.cairo("Cairo-Regular", 14)
                color: Theme.appSecondaryText
                onClicked: root.showScreen(AuthScreen.Login)
            }
        }
    }
}
