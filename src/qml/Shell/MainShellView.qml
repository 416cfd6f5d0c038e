import QtQuick
import QtQuick.Layouts
import Quorvel

// The window's content while a student is signed in, as one stack of layers: the section beside
// the sidebar at the bottom, the sign-out confirmation above them (z 9000) and, while a lesson
// is held by the player manager, the player over the whole window (z 9999). Laid out left to
// right whatever the system language, so the sidebar stands at the right edge.
Item {
    id: root
    objectName: "mainShell"

    // A new shell (after every sign-in) gets a new view model and so starts on home.
    readonly property MainShellViewModel viewModel: MainShellViewModel {}

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    RowLayout {
        anchors.fill: parent
        spacing: 0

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
                sourceComponent: [homeSection, coursesSection, filesSection,
                    profileSection][root.viewModel.selectedIndex]
            }
        }

        SidebarView {
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            viewModel: root.viewModel
        }
    }

    SignOutConfirmationModal {
        id: signOutDialog
        anchors.fill: parent
        z: 9000
        onIsPresentedChanged: root.viewModel.showSignOutConfirmation = isPresented
        onConfirmed: root.viewModel.signOut()
    }
    // Two-way: the flag opens the dialog; the dialog's own closing clears the flag above.
    Binding {
        target: signOutDialog
        property: "isPresented"
        value: root.viewModel.showSignOutConfirmation
    }

    Loader {
        id: playerLayer
        objectName: "playerLayer"
        anchors.fill: parent
        z: 9999
        active: VideoPlayerManager.isPlaying
        sourceComponent: Item {
            // Nothing beneath the player takes a click, a wheel turn or a hover.
            MouseArea {
                objectName: "playerInputShield"
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
                onWheel: wheel => wheel.accepted = true
            }
            PlayerPlaceholder {
                anchors.fill: parent
                title: VideoPlayerManager.playingTitle
                onDismiss: VideoPlayerManager.stop()
            }
        }
    }

    Component {
        id: homeSection
        StudentHomeView {}
    }
    Component {
        id: coursesSection
        StudentCoursesView {}
    }
    Component {
        id: filesSection
        StudentFilesView {}
    }
    Component {
        id: profileSection
        // The profile's sign-out button raises the shell's own confirmation dialog.
        StudentProfileView {
            onSignOutRequested: root.viewModel.showSignOutConfirmation = true
        }
    }
}
