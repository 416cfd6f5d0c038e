import QtQuick
import Quorvel

// The registration screen: five input groups and the create-account button in a card, in a
// vertical scroll area. Every account made here gets the view model's category ("الكل").
Item {
    id: root
    objectName: "registerView"
    // Asks the root view to show another signed-out screen (an AuthScreen value).
    signal showScreen(int screen)
    readonly property alias viewModel: vm

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    RegisterViewModel {
        id: vm
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    // The scroll area with its indicator shown. The column is centred while it fits, as on the
    // other signed-out screens: the banner that lifts the header then finds room above it, and
    // the header stays in view.
    ScreenScroller {
        id: scroll
        objectName: "registerScroll"
        anchors.fill: parent
        body: column
        overhang: top.overhang
        scrollBarAlwaysOn: true

        Column {
            id: column
            width: 460
            x: (scroll.width - width) / 2
            y: scroll.bodyY
            spacing: 20

            // Header, 20 points below the top; no logo. The error banner under it lifts it when
            // it shows.
            BannerStack {
                id: top
                width: parent.width
                spacing: column.spacing

                Column {
                    objectName: "screenHeader"
                    width: parent.width
                    topPadding: 20
                    spacing: 6
                    ScreenText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "إنشاء حساب جديد"
                        font: Theme.cairo("Cairo-Bold", 24)
                        color: "white"
                    }
                    ScreenText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "قم بملء البيانات التالية للتسجيل في المنصة"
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

            Item {
                objectName: "registerCard"
                width: parent.width
                height: card.implicitHeight

                CardBackground {
                    anchors.fill: parent
                    cornerRadius: 16
                }

                Column {
                    id: card
                    width: parent.width
                    padding: 28
                    spacing: 14

                    RtlTextField {
                        width: card.width - 2 * card.padding
                        title: "الاسم بالكامل"
                        iconName: "person.fill"
                        placeholder: "أحمد محمد"
                        fieldName: "nameField"
                        text: vm.name
                        onTextChanged: vm.name = text
                    }
                    RtlTextField {
                        width: card.width - 2 * card.padding
                        title: "البريد الإلكتروني"
                        iconName: "envelope.fill"
                        placeholder: "student@example.com"
                        fieldName: "emailField"
                        text: vm.email
                        onTextChanged: vm.email = text
                    }
                    RtlTextField {
                        width: card.width - 2 * card.padding
                        title: "رقم الهاتف"
                        iconName: "phone.fill"
                        placeholder: "01000000000"
                        fieldName: "phoneField"
                        text: vm.phone
                        onTextChanged: vm.phone = text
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
                    RtlSecureField {
                        width: card.width - 2 * card.padding
                        title: "تأكيد كلمة المرور"
                        fieldName: "confirmPasswordField"
                        toggleName: "confirmPasswordVisibilityButton"
                        isVisible: vm.isConfirmPasswordVisible
                        text: vm.confirmPassword
                        onTextChanged: vm.confirmPassword = text
                        onToggleRequested: vm.isConfirmPasswordVisible = !vm.isConfirmPasswordVisible
                    }

                    // The create-account button, 10 points below the last group.
                    Item {
                        width: card.width - 2 * card.padding
                        height: registerButton.implicitHeight + 10
                        PrimaryButton {
                            id: registerButton
                            objectName: "registerButton"
                            y: 10
                            width: parent.width
                            text: "إنشاء الحساب"
                            faceMargin: 12
                            loading: vm.isLoading
                            enabled: !vm.isLoading
                            onClicked: vm.registerAccount()
                        }
                    }
                }
            }

            // Sign-in row, 20 points above the bottom: the link at the left, the question at
            // the right.
            Item {
                width: parent.width
                height: signInRow.implicitHeight + 20
                Row {
                    id: signInRow
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    LinkButton {
                        objectName: "loginLink"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "تسجيل الدخول"
                        textFont: Theme.cairo("Cairo-Regular", 14, true)
                        color: Theme.appPrimary
                        onClicked: root.showScreen(AuthScreen.Login)
                    }
                    ScreenText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "لديك حساب بالفعل؟"
                        font: Theme.cairo("Cairo-Regular", 14)
                        color: Theme.appSecondaryText
                    }
                }
            }
        }
    }
}
