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
        active: vm.showsShell
        // Fades in; on sign-out it goes at once and the picture below fades out in its place.
        opacity: vm.showsShell ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
        }
        // Each shell is given the window's keeper of the player's surface as it is made.
        Component.onCompleted: setSource("Shell/MainShellView.qml",
                                         { playerSurfaceKeeper: playerSurfaceKeeper })
    }
    // The native player's surface, kept across lessons and sign-ins.
    PlayerSurfaceKeeper {
        id: playerSurfaceKeeper
        objectName: "playerSurfaceKeeper"
    }

    // The shell as it looked just before sign-out, the confirmation dialog over it as it began
    // to leave, fading out over the signed-out screen: the dialog leaves with its fade and the
    // shell with its own. The shell itself is gone by then (its views would show the signed-out
    // defaults), and the picture takes no input: the screen beneath has every click and key at
    // once.
    WindowPicture {
        id: leavingShell
        objectName: "leavingShellPicture"
        anchors.fill: parent
        visible: hasPicture
        NumberAnimation on opacity {
            id: leavingFade
            objectName: "leavingShellFade"
            running: false
            from: 1
            to: 0
            duration: 350
            easing.type: Easing.InOutQuad
            onFinished: leavingShell.clear()
        }
    }
    Connections {
        target: vm
        function onShellLeaving() {
            leavingShell.take()
            leavingFade.restart()
        }
    }
}
