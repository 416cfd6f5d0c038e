import QtQuick
import Quorvel

// The window's content: the shell while a student is signed in, otherwise the signed-out
// screen of `viewModel.currentAuthScreen`. Each switch builds the next screen afresh (its view
// model with it). The shell fades in and out; the signed-out screens switch at once.
Item {
    id: root
    objectName: "rootView"
    readonly property alias viewModel: vm
    readonly property Item currentScreenItem: vm.showsShell ? shellLoader.item : authLoader.item

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    RootViewModel {
        id: vm
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    Loader {
        id: authLoader
        objectName: "authLoader"
        anchors.fill: parent
        active: !vm.showsShell
        sourceComponent: vm.page === RootViewModel.RegisterPage ? registerScreen
                       : vm.page === RootViewModel.ForgotPasswordPage ? forgotPasswordScreen
                       : loginScreen
    }

    // The screen's two-way binding to the choice: the root model hands its value down at
    // creation and takes every value the screen writes.
    Connections {
        target: authLoader.item
        ignoreUnknownSignals: true
        function onCurrentScreenChanged() {
            vm.currentAuthScreen = authLoader.item.currentScreen
        }
    }

    Loader {
        id: shellLoader
        objectName: "shellLoader"
        anchors.fill: parent
        active: vm.showsShell || opacity > 0
        opacity: vm.showsShell ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
        }
        sourceComponent: shellComponent
    }

    Component {
        id: loginScreen
        LoginView {
            currentScreen: AuthScreen.Login
        }
    }
    Component {
        id: registerScreen
        RegisterView {
            currentScreen: AuthScreen.Register
        }
    }
    Component {
        id: forgotPasswordScreen
        ForgotPasswordView {
            currentScreen: AuthScreen.ForgotPassword
        }
    }
    Component {
        id: shellComponent
        MainShellView {}
    }
}
