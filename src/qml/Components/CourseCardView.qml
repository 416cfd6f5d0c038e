import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// One course of the catalogue: the access badge, title and description, then one row per
// lesson with its download and watch controls. A locked lesson's controls raise the subscribe
// alert instead; a downloaded lesson plays whatever its access. Playing is handed back to the
// catalogue through selectVideo(video).
Rectangle {
    id: root
    objectName: "courseCard_" + courseId

    required property string courseId
    required property var course
    required property bool isSubscribed
    property bool showSubscribeAlert: false

    // The chosen lesson, as a VideoItem for the catalogue's play action.
    signal selectVideo(var video)

    // Made anew with every card; it holds the download service's current list from the start.
    readonly property CourseItemViewModel viewModel: CourseItemViewModel {
        course: root.course
        isSubscribed: root.isSubscribed
    }

    readonly property color orange: "#FF9F0A"

    function badgeColor(kind) {
        return kind === "free" ? Theme.appSuccess
                               : kind === "subscribed" ? Theme.appPrimary : root.orange
    }

    implicitHeight: column.implicitHeight + 32
    // Settle the height now rather than at the next polish, so a list that builds the card
    // sees its real height and builds no more cards than fill the view.
    Component.onCompleted: {
        lessonColumn.forceLayout()
        column.forceLayout()
    }
    radius: 14
    color: Theme.appCardBackground
    border.width: 1
    border.color: Theme.appBorder
    antialiasing: true

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 14

        // Header: badge at the left, title and description at the right.
        RowLayout {
            width: parent.width
            spacing: 12

            Rectangle {
                objectName: "courseBadge"
                readonly property string kind: root.viewModel.badgeKind
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: badgeFace.implicitWidth + 20
                implicitHeight: badgeFace.implicitHeight + 10
                radius: 8
                color: root.badgeColor(kind)
                antialiasing: true
                Row {
                    id: badgeFace
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolIcon {
                        objectName: "courseBadgeSymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.viewModel.badgeSymbol
                        size: 11
                        width: 11
                        height: 11
                        color: "white"
                    }
                    ScreenText {
                        objectName: "courseBadgeLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.viewModel.badgeLabel
                        font.pixelSize: 10
                        font.bold: true
                        color: "white"
                    }
                }
            }

            Column {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 4
                ScreenText {
                    objectName: "courseTitle"
                    width: parent.width
                    text: root.viewModel.title
                    font: Theme.cairo("Cairo-Bold", 20)
                    color: "white"
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignRight
                }
                ScreenText {
                    objectName: "courseDescription"
                    visible: root.viewModel.hasDescription
                    width: parent.width
                    text: root.viewModel.description
                    font: Theme.cairo("Cairo-Regular", 14)
                    color: Theme.appSecondaryText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignRight
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.appBorder
        }

        Column {
            id: lessonColumn
            objectName: "lessonRows"
            width: parent.width
            spacing: 10

            Repeater {
                model: root.viewModel
                delegate: CourseLessonRow {
                    width: parent ? parent.width : 0
                    onDeleteRequested: root.viewModel.deleteDownloadOf(lessonId)
                    onOfflinePlayRequested: root.selectVideo(root.viewModel.lesson(lessonId))
                    onCancelRequested: root.viewModel.deleteDownloadOf(lessonId)
                    onPauseRequested: root.viewModel.pauseDownload(lessonId)
                    onResumeRequested: root.viewModel.resumeDownload(lessonId)
                    onDownloadRequested: {
                        if (isOpen)
                            root.viewModel.startDownloadOf(lessonId)
                        else
                            root.showSubscribeAlert = true
                    }
                    onWatchRequested: {
                        if (isOpen)
                            root.selectVideo(root.viewModel.lesson(lessonId))
                        else
                            root.showSubscribeAlert = true
                    }
                }
            }
        }
    }

    // Built the first time it is raised: a card that never raises it costs no popup.
    property Popup subscribeAlert: null

    onShowSubscribeAlertChanged: {
        if (showSubscribeAlert) {
            if (!subscribeAlert)
                subscribeAlert = subscribeAlertComponent.createObject(root)
            subscribeAlert.open()
        } else if (subscribeAlert) {
            subscribeAlert.close()
        }
    }

    // The subscribe alert: modal over the whole window; either button closes it.
    Component {
        id: subscribeAlertComponent
        Popup {
            id: alert
            objectName: "subscribeAlert"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: 380
            modal: true
            dim: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            padding: 20
            onClosed: root.showSubscribeAlert = false

            Overlay.modal: Rectangle {
                color: Qt.rgba(0, 0, 0, 0.45)
            }

            background: Rectangle {
                radius: 12
                color: "#26262F"
                border.width: 1
                border.color: Theme.appBorder
                antialiasing: true
            }

            contentItem: Column {
                spacing: 14

                ScreenText {
                    objectName: "alertTitle"
                    width: parent.width
                    text: "المحتوى للمشتركين فقط 🔒"
                    font.pixelSize: 15
                    font.bold: true
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                ScreenText {
                    objectName: "alertMessage"
                    width: parent.width
                    text: "عفواً، هذا الدرس مخصص للطلاب المشتركين في الدورة. يرجى تفعيل الاشتراك لمشاهدة الشرح أو تنزيله."
                    font.pixelSize: 13
                    color: Theme.appSecondaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                PrimaryButton {
                    objectName: "alertWhatsAppButton"
                    width: parent.width
                    text: "تفعيل الاشتراك عبر واتساب 💬"
                    backgroundColor: Theme.appPrimary
                    onClicked: {
                        alert.close()
                        BrowserNotice.openWhatsApp("")
                    }
                }
                PrimaryButton {
                    objectName: "alertCancelButton"
                    width: parent.width
                    text: "إلغاء"
                    backgroundColor: Qt.rgba(1, 1, 1, 0.12)
                    onClicked: alert.close()
                }
            }
        }
    }
}
