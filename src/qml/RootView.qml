import QtQuick
import Quorvel

// The window's content: the shell while a student is signed in, otherwise the signed-out
// screen of `viewModel.currentAuthScreen`. Each switch builds the next screen afresh (its view
// model with it). The shell fades in and out; the signed-out screens switch at once. A screen
// asks for another one with its `showScreen` signal, which the view model handles.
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
        onLoaded: item.showScreen.connect(vm.showAuthScreen)
    }

    Loader {
        id: shellLoader
        objectName: "shellLoader"
        anchors.fill: parent
        active: vm.showsShell || opacity > 0
        opacity: vm.showsShell ? 1 : 0
        visible: opacity > 0
        // A shell that is fading out after sign-out takes no input; the screen beneath does.
        enabled: vm.showsShell
        Behavior on opacity {
            NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
        }
        sourceComponent: shellComponent
    }
    // Disabled items still see hover, so the leaving shell is also covered while it fades.
    MouseArea {
        objectName: "leavingShellShield"
        anchors.fill: shellLoader
        visible: shellLoader.visible && !vm.showsShell
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Component {
        id: loginScreen
        LoginView {}
    }
    Component {
        id: registerScreen
        RegisterView {}
    }
    Component {
        id: forgotPasswordScreen
        ForgotPasswordView {}
    }
    Component {
        id: shellComponent
        MainShellView {}
    }
}
