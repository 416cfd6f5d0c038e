import QtQuick
import QtQuick.Layouts
import Quorvel

// The profile's header: the title and the student's name at the right, then the logo.
RowLayout {
    id: root
    objectName: "headerView"

    // The name line under the title.
    property string studentName: ""

    spacing: 16
    Item {
        Layout.fillWidth: true
    }
    ColumnLayout {
        spacing: 4
        Text {
            Layout.alignment: Qt.AlignRight
            text: "الملف الشخصي وإعدادات الحساب"
            font: Theme.cairo("Cairo-Bold", 24)
            color: "white"
        }
        Text {
            objectName: "headerName"
            Layout.alignment: Qt.AlignRight
            text: root.studentName
            font: Theme.cairo("Cairo-Regular", 14)
            color: Theme.appSecondaryText
        }
    }
    AppLogoView {
        size: 64
    }
}
