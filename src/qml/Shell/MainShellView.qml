import QtQuick
import QtQuick.Layouts
import Quorvel

// The window's content while a student is signed in, as one stack of layers: the section beside
// the sidebar at the bottom, the sign-out confirmation above them (z 9000) and, while a lesson
// is held by the player manager, the player over the whole window (z 9999). Laid out left to
// right whatever the system language, so the sidebar stands at the right edge. The sections
// and the player are named by file: each is compiled the first time it is shown.
Item {
    id: root
    objectName: "mainShell"

    // A new shell (after every sign-in) gets a new view model and so starts on home.
    readonly property MainShellViewModel viewModel: MainShellViewModel {}
    // The window's keeper of the native player's surface (RootView's), which outlives the
    // shell; each player is given it.
    required property Item playerSurfaceKeeper

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    // The sidebar first, drawn at the right: Tab reads the window from the right.
    RowLayout {
        anchors.fill: parent
        spacing: 0
        layoutDirection: Qt.RightToLeft

        SidebarView {
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            viewModel: root.viewModel
        }

        Item {
            objectName: "sectionArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Rectangle {
                anchors.fill: parent
                color: Theme.appBackground
            }

            // The shown section is rebuilt on every visit: another tab replaces the Loader's
            // component (destroying the old section with its view model); the tab already
            // shown keeps the same component, so nothing is rebuilt or reloaded.
            Loader {
                id: sectionLoader
                objectName: "sectionLoader"
                anchors.fill: parent
                source: ["../Student/StudentHomeView.qml", "../Student/StudentCoursesView.qml",
                    "../Student/StudentFilesView.qml",
                    "../Student/StudentProfileView.qml"][root.viewModel.selectedIndex]
            }
            // A section that warms things up in the background (the catalogue) holds off while
            // a lesson plays over it.
            Binding {
                target: sectionLoader.item && sectionLoader.item.coveredByLesson !== undefined
                        ? sectionLoader.item : null
                property: "coveredByLesson"
                value: playerContainer.shown
                restoreMode: Binding.RestoreNone
            }
            // The profile's sign-out button raises the shell's own confirmation dialog.
            Connections {
                target: sectionLoader.item
                ignoreUnknownSignals: true
                function onSignOutRequested() {
                    root.viewModel.showSignOutConfirmation = true
                }
            }
            // A link that the browser could not take, told over the foot of the section.
            BrowserFailureNotice {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                maximumWidth: Math.min(560, parent.width - 48)
            }
        }
    }

    // The layers above the sections hold all input while shown (see ModalLayer): nothing
    // beneath takes a key, click, wheel turn or hover, and the section keeps its state. When a
    // layer goes, the focus returns to where it was, or to the shell itself.
    SignOutConfirmationModal {
        id: signOutDialog
        anchors.fill: parent
        z: 9000
        focusFallback: root
        onIsPresentedChanged: root.viewModel.showSignOutConfirmation = isPresented
        onConfirmed: root.viewModel.signOut()
    }
    // Two-way: the flag opens the dialog; the dialog's own closing clears the flag above.
    Binding {
        target: signOutDialog
        property: "isPresented"
        value: root.viewModel.showSignOutConfirmation
    }

    ModalLayer {
        id: playerContainer
        objectName: "playerContainer"
        anchors.fill: parent
        z: 9999
        shown: VideoPlayerManager.isPlaying
        focusFallback: root

        // The player's content; the layer around it does the input handling. Named by file so
        // that the player and the media stack are loaded when a lesson first opens.
        Loader {
            id: playerLayer
            objectName: "playerLayer"
            anchors.fill: parent
            active: playerContainer.shown
            focus: true
            // The keeper goes in as the player is made, before it loads its lesson.
            Component.onCompleted: setSource("PlayerLayerContent.qml",
                                             { surfaceKeeper: root.playerSurfaceKeeper })
        }
    }
}
