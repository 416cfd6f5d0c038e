import QtQuick
import QtQuick.Layouts
import Quorvel

// The profile's header: the title and the student's name at the right, then the logo. The
// name takes the title's width, two lines at most, so that no name widens the header: what
// lies left of the title (`freeWidth`) stays free whatever the student is called.
RowLayout {
    id: root
    objectName: "headerView"

    // The name line under the title.
    property string studentName: ""
    // The header's width left of its title and name, free for the profile's messages.
    readonly property real freeWidth: Math.max(0, texts.x - spacing)

    spacing: 16
    Item {
        Layout.fillWidth: true
    }
    ColumnLayout {
        id: texts
        objectName: "headerTexts"
        spacing: 4
        ScreenText {
            id: title
            objectName: "headerTitle"
            Layout.alignment: Qt.AlignRight
            text: "الملف الشخصي وإعدادات الحساب"
            font: Theme.cairo("Cairo-Bold", 24)
            color: "white"
        }
        ScreenText {
            objectName: "headerName"
            Layout.alignment: Qt.AlignRight
            // As wide as its text needs, never wider than the title.
            Layout.preferredWidth: Math.min(Math.ceil(implicitWidth), Math.ceil(title.implicitWidth))
            Layout.maximumWidth: Math.ceil(title.implicitWidth)
            text: root.studentName
            font: Theme.cairo("Cairo-Regular", 14)
            color: Theme.appSecondaryText
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    AppLogoView {
        objectName: "headerLogo"
        size: 64
    }
}
