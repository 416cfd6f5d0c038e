import QtQuick
import Quorvel

// The window's content: the shell while a student is signed in, otherwise the signed-out
// screen of `viewModel.currentAuthScreen`. Each switch builds the next screen afresh (its view
// model with it). The shell fades in and out; the signed-out screens switch at once. A screen
// asks for another one with its `showScreen` signal, which the view model handles.
// The screens are named by file, not by type, so that each one (the shell with the sections
// and the player behind it above all) is compiled the first time it is shown, not at start.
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
        source: vm.page === RootViewModel.RegisterPage ? "Auth/RegisterView.qml"
              : vm.page === RootViewModel.ForgotPasswordPage ? "Auth/ForgotPasswordView.qml"
              : "Auth/LoginView.qml"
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
        source: "Shell/MainShellView.qml"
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
}
