import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The library's header: the search box at the left, the title and subtitle at the right. Every
// keystroke goes to the view model's search text.
RowLayout {
    id: root
    objectName: "headerSection"

    required property StudentFilesViewModel viewModel

    Rectangle {
        id: searchBox
        objectName: "searchBox"
        Layout.preferredWidth: 280
        Layout.alignment: Qt.AlignVCenter
        implicitHeight: searchRow.implicitHeight + 16
        radius: 10
        antialiasing: true
        color: Theme.appCardBackground
        border.color: Theme.appBorder
        border.width: 1
        RowLayout {
            id: searchRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            spacing: 8
            SymbolIcon {
                name: "magnifyingglass"
                size: 14
                color: Theme.appMutedText
            }
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                padding: 0
                background: null
                color: "white"
                font: Theme.cairo("Cairo-Regular", 14)
                placeholderText: "ابحث باسم الملف أو الامتحان..."
                placeholderTextColor: Theme.appMutedText
                horizontalAlignment: TextInput.AlignRight
                selectByMouse: true
                selectionColor: Theme.appPrimary
                text: root.viewModel.searchQuery
                onTextEdited: root.viewModel.searchQuery = text
                Accessible.name: placeholderText
                Accessible.searchEdit: true
            }
        }
        // The keyboard's ring, as the other controls show it.
        FocusRing {
            control: searchBox
            cornerRadius: 10
            visible: searchField.activeFocus
                     && (searchField.focusReason === Qt.TabFocusReason
                         || searchField.focusReason === Qt.BacktabFocusReason
                         || searchField.focusReason === Qt.ShortcutFocusReason)
        }
    }

    Item {
        Layout.fillWidth: true
    }

    Column {
        spacing: 4
        ScreenText {
            objectName: "libraryTitle"
            anchors.right: parent.right
            text: "المكتبة والامتحانات"
            font: Theme.cairo("Cairo-Bold", 24)
            color: "white"
        }
        ScreenText {
            anchors.right: parent.right
            text: "تصفح ملفات الشرح واختبر مستواك أونلاين"
            font: Theme.cairo("Cairo-Regular", 14)
            color: Theme.appSecondaryText
        }
    }
}
