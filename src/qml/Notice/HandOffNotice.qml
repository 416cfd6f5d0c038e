import QtQuick
import Quorvel

// What a second start shows while the running program does not answer it: that the program
// already runs and does not answer yet, and, once the wait is over, what the student can do.
// The program's own window is never opened here; "حسناً" or the window's close ends the start.
Window {
    id: notice
    objectName: "handOffNotice"
    // Set once the running program has not answered for the whole wait.
    property bool gaveUp: false
    readonly property string message: gaveUp
        ? "البرنامج المفتوح لا يستجيب. انتظر قليلاً ثم افتح البرنامج مرة أخرى، أو أغلق البرنامج المفتوح ثم افتحه من جديد."
        : "البرنامج مفتوح بالفعل، لكنه لم يستجب بعد. ننتظره قليلاً ليعرض نافذته…"
    signal dismissed()

    // One size for both texts, room for a third line where the bundled face is larger, in
    // the middle of the screen.
    width: 460
    height: 230
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2
    color: Theme.appBackground
    title: "كورفيل"
    visible: true

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        spacing: 16

        Text {
            objectName: "noticeTitle"
            width: parent.width
            text: "البرنامج مفتوح بالفعل"
            color: "white"
            font: Theme.cairo("Cairo-Bold", 18)
            horizontalAlignment: Text.AlignRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "noticeText"
            width: parent.width
            text: notice.message
            color: Theme.appSecondaryText
            font: Theme.cairo("Cairo-Regular", 15)
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignRight
            lineHeight: 1.3
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PrimaryButton {
            id: okButton
            objectName: "noticeOkButton"
            anchors.left: parent.left
            text: "حسناً"
            focus: true
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: notice.dismissed()
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel, "Return", "Enter"]
        onActivated: notice.dismissed()
    }
}
