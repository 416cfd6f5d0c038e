import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The profile section: the student's details and subscription, the personal-data form with
// its save, the account number and details copied to the clipboard, the policy pages, the
// support chat and sign-out. The sign-out button asks the shell to raise its confirmation
// dialog (signOutRequested); the shell signs out when it is confirmed.
Item {
    id: root
    objectName: "studentProfileView"

    readonly property StudentProfileViewModel viewModel: StudentProfileViewModel {}
    // Held so that the first visit of the profile starts the network monitor.
    readonly property NetworkMonitor networkMonitor: NetworkMonitor

    signal signOutRequested()

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    Flickable {
        id: scroller
        objectName: "profileScroll"
        // A control inside that the keyboard moves to is scrolled into view.
        FocusFollower {
            flickable: scroller
        }
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: page
            x: 24
            width: scroller.width - 48
            spacing: 24

            ProfileHeaderView {
                id: header
                Layout.fillWidth: true
                Layout.topMargin: 16
                studentName: root.viewModel.headerName
            }

            RowLayout {
                id: columns
                objectName: "profileColumns"
                Layout.fillWidth: true
                spacing: 20
                // From the right, as Tab reads them.
                layoutDirection: Qt.RightToLeft

                // Right column: personal data and account information.
                ColumnLayout {
                    objectName: "rightColumnProfileView"
                    Layout.alignment: Qt.AlignTop
                    // Two equal halves of whatever the row gets; sizing them from the row's own
                    // width left the first layout stuck at zero.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 20

                    ProfilePersonalDataCard {
                        viewModel: root.viewModel
                    }
                    ProfileAccountInfoCard {
                        viewModel: root.viewModel
                    }
                }

                // Left column: subscription, policies and contact.
                ColumnLayout {
                    objectName: "leftColumnPoliciesView"
                    Layout.alignment: Qt.AlignTop
                    // Two equal halves of whatever the row gets; sizing them from the row's own
                    // width left the first layout stuck at zero.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 20

                    ProfileSubscriptionCard {
                        viewModel: root.viewModel
                    }
                    ProfilePoliciesCard {
                        viewModel: root.viewModel
                        onSignOutRequested: root.signOutRequested()
                    }
                }
            }
        }

        // The copied notice and the last save's result lie over the page rather than in
        // it, so that showing one moves nothing under the pointer. They stand in the
        // header's free part left of its title and scroll with it, so that they never lie
        // over a card's controls; two at once stay above the columns.
        Column {
            id: notices
            objectName: "profileNotices"
            // The band above the columns, left of the header's title.
            readonly property real room: header.freeWidth
            readonly property real band: columns.y
            x: page.x + header.x + Math.max(0, (room - width) / 2)
            y: page.y + Math.max(0, (band - height) / 2)
            z: 1
            spacing: 6

            ProfileNotice {
                objectName: "copiedAlertView"
                visible: root.viewModel.showCopiedAlert
                availableWidth: notices.room
                textName: "copiedAlertText"
                text: "تم نسخ " + root.viewModel.copiedFieldName + " إلى الحافظة بنجاح!"
            }

            // The last save's result, for a few seconds.
            ProfileNotice {
                objectName: "saveResultView"
                visible: root.viewModel.showToast
                availableWidth: notices.room
                textName: "saveResultText"
                tint: root.viewModel.toastIsError ? Theme.appError : Theme.appSuccess
                symbol: root.viewModel.toastIsError ? "exclamationmark.triangle.fill"
                                                    : "checkmark.circle.fill"
                text: root.viewModel.toastMessage
            }
        }
    }
}
