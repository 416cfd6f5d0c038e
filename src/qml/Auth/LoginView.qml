import QtQuick
import Quorvel

// The sign-in screen. Rows are ordered left to right with the item read first at the right.
// The two links ask the root view for the reset and registration screens (`showScreen`).
Item {
    id: root
    objectName: "loginView"
    // Asks the root view to show another signed-out screen (an AuthScreen value).
    signal showScreen(int screen)
    readonly property alias viewModel: vm

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    LoginViewModel {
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

        Column {
            id: column
            width: flick.width
            y: flick.bodyY
            topPadding: 30
            bottomPadding: 30
            spacing: 24

            // The header, and under it the error banner, which lifts the header when it shows.
            BannerStack {
                id: top
                width: parent.width
                spacing: column.spacing

                Column {
                    objectName: "screenHeader"
                    width: parent.width
                    topPadding: 10
                    spacing: 12
                    AppLogoView {
                        size: 72
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    ScreenText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "منصة كورفيل التعليمية"
                        font: Theme.cairo("Cairo-Bold", 24)
                        color: "white"
                    }
                    ScreenText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "تسجيل الدخول إلى حسابك"
                        font: Theme.cairo("Cairo-Regular", 14)
                        color: Theme.appSecondaryText
                    }
                }

                ErrorBanner {
                    objectName: "errorBanner"
                    width: parent.width
                    visible: vm.hasErrorMessage
                    text: vm.errorMessage
                }
            }

            // The card
            Item {
                objectName: "loginCard"
                width: 440
                height: card.implicitHeight
                anchors.horizontalCenter: parent.horizontalCenter

                CardBackground {
                    anchors.fill: parent
                    cornerRadius: 16
                }

                Column {
                    id: card
                    width: parent.width
                    padding: 28
                    spacing: 16

                    RtlTextField {
                        width: card.width - 2 * card.padding
                        title: "البريد الإلكتروني"
                        iconName: "envelope.fill"
                        placeholder: "student@example.com"
                        fieldName: "emailField"
                        text: vm.email
                        onTextChanged: vm.email = text
                    }

                    RtlSecureField {
                        width: card.width - 2 * card.padding
                        title: "كلمة المرور"
                        fieldName: "passwordField"
                        toggleName: "passwordVisibilityButton"
                        isVisible: vm.isPasswordVisible
                        text: vm.password
                        onTextChanged: vm.password = text
                        onToggleRequested: vm.isPasswordVisible = !vm.isPasswordVisible
                    }

                    // Options: the reset link at the left, "remember me" at the right; declared
                    // from the right, as Tab reads them.
                    Item {
                        width: card.width - 2 * card.padding
                        height: Math.max(forgotLink.implicitHeight, rememberRow.implicitHeight)
                        Row {
                            id: rememberRow
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "تذكرني"
                                font: Theme.cairo("Cairo-Regular", 12)
                                color: Theme.appSecondaryText
                            }
                            CheckMarkBox {
                                objectName: "rememberMeCheckBox"
                                Accessible.name: "تذكرني"
                                anchors.verticalCenter: parent.verticalCenter
                                checked: vm.rememberMe
                                onToggled: vm.rememberMe = checked
                            }
                        }
                        LinkButton {
                            id: forgotLink
                            objectName: "forgotPasswordLink"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: "نسيت كلمة المرور؟"
                            textFont: Theme.cairo("Cairo-Regular", 12)
                            color: Theme.appPrimary
                            onClicked: root.showScreen(AuthScreen.ForgotPassword)
                        }
                    }

                    PrimaryButton {
                        objectName: "loginButton"
                        width: card.width - 2 * card.padding
                        text: "تسجيل الدخول"
                        faceMargin: 12
                        loading: vm.isLoading
                        enabled: !vm.isLoading
                        onClicked: vm.login()
                    }

                    // "or" separator
                    Item {
                        width: card.width - 2 * card.padding
                        height: orText.implicitHeight + 8
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: orText.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            height: 1
                            color: Theme.appBorder
                        }
                        ScreenText {
                            id: orText
                            anchors.centerIn: parent
                            text: "أو"
                            font: Theme.cairo("Cairo-Regular", 12)
                            color: Theme.appMutedText
                        }
                        Rectangle {
                            anchors.left: orText.right
                            anchors.leftMargin: 8
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            height: 1
                            color: Theme.appBorder
                        }
                    }

                    // Borderless: its own fill and outline, no primary padding.
                    PrimaryButton {
                        id: googleButton
                        objectName: "googleButton"
                        width: card.width - 2 * card.padding
                        verticalPadding: 0
                        faceMargin: 12
                        backgroundColor: Qt.rgba(1, 1, 1, 0.1)
                        borderColor: Qt.rgba(1, 1, 1, 0.2)
                        borderWidth: 1
                        cornerRadius: 10
                        iconName: "g.circle.fill"
                        iconSize: 20
                        enabled: !vm.isLoading
                        focusPolicy: Qt.TabFocus
                        text: "المتابعة باستخدام Google"
                        onClicked: vm.loginWithGoogle()
                    }
                }
            }

            // Registration row: the link at the left, the question at the right.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                LinkButton {
                    objectName: "registerLink"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "إنشاء حساب جديد"
                    textFont: Theme.cairo("Cairo-Regular", 14, true)
                    color: Theme.appPrimary
                    onClicked: root.showScreen(AuthScreen.Register)
                }
                ScreenText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "ليس لديك حساب؟"
                    font: Theme.cairo("Cairo-Regular", 14)
                    color: Theme.appSecondaryText
                }
            }
        }
    }
}
