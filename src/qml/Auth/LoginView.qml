import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// The sign-in screen. Rows are ordered left to right with the item read first at the right.
// `currentScreen` is the root view's screen choice; the two links write it.
Item {
    id: root
    objectName: "loginView"
    property int currentScreen: AuthScreen.Login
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

    // Centred in the window; scrolls only when the window is shorter than the content.
    Flickable {
        id: flick
        objectName: "screenFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.height)
        interactive: column.height > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: parent.width
            y: Math.max(0, (flick.height - height) / 2)
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 30
            bottomPadding: 30
            spacing: 24

            // Header
            Column {
                width: parent.width
                topPadding: 10
                spacing: 12
                AppLogoView {
                    size: 72
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "منصة كورفيل التعليمية"
                    font: Theme.cairo("Cairo-Bold", 24)
                    color: "white"
                }
                Text {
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

            // The card
            Item {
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

                    // Options: the reset link at the left, "remember me" at the right.
                    Item {
                        width: card.width - 2 * card.padding
                        height: Math.max(forgotLink.implicitHeight, rememberRow.implicitHeight)
                        LinkButton {
                            id: forgotLink
                            objectName: "forgotPasswordLink"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: "نسيت كلمة المرور؟"
                            textFont: Theme.cairo("Cairo-Regular", 12)
                            color: Theme.appPrimary
                            onClicked: root.currentScreen = AuthScreen.ForgotPassword
                        }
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
                                anchors.verticalCenter: parent.verticalCenter
                                checked: vm.rememberMe
                                onToggled: vm.rememberMe = checked
                            }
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
                        Text {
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

                    AbstractButton {
                        id: googleButton
                        objectName: "googleButton"
                        width: card.width - 2 * card.padding
                        topPadding: 12
                        bottomPadding: 12
                        enabled: !vm.isLoading
                        hoverEnabled: true
                        focusPolicy: Qt.NoFocus
                        text: "المتابعة باستخدام Google"
                        contentItem: Item {
                            implicitHeight: googleFace.implicitHeight
                            Row {
                                id: googleFace
                                anchors.centerIn: parent
                                spacing: 8
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "g.circle.fill"
                                    size: 20
                                    color: "white"
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: googleButton.text
                                    font: Theme.cairo("Cairo-SemiBold", 15)
                                    color: "white"
                                }
                            }
                        }
                        background: Rectangle {
                            radius: 10
                            color: Qt.rgba(1, 1, 1, googleButton.down ? 0.16 : 0.1)
                            border.color: Qt.rgba(1, 1, 1, 0.2)
                            border.width: 1
                            opacity: googleButton.enabled ? 1 : 0.6
                            antialiasing: true
                        }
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
                    textFont: {
                        var f = Theme.cairo("Cairo-Regular", 14)
                        f.bold = true
                        return f
                    }
                    color: Theme.appPrimary
                    onClicked: root.currentScreen = AuthScreen.Register
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "ليس لديك حساب؟"
                    font: Theme.cairo("Cairo-Regular", 14)
                    color: Theme.appSecondaryText
                }
            }
        }
    }
}
