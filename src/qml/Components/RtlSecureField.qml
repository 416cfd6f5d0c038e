import QtQuick
import Quorvel

// A labelled password group: the show/hide button at the left, the field (masked unless
// `isVisible`, text aligned right) and the lock symbol at the right. Flipping the visibility
// keeps what was typed: it is one field whose echo mode changes.
Column {
    id: root
    property string title: ""
    property string fieldName: ""
    property string toggleName: ""
    property bool isVisible: false
    property alias text: field.text
    property alias field: field
    signal toggleRequested()

    spacing: 6

    Text {
        width: parent.width
        text: root.title
        font: Theme.cairo("Cairo-Regular", 14)
        color: Theme.appSecondaryText
        horizontalAlignment: Text.AlignRight
    }

    // The row, and the field in it, as high as a line of the field's font whatever is typed:
    // typed text may come from a taller or shorter fallback face, and nothing may move.
    FontMetrics {
        id: lineHeight
        font: field.font
    }

    FieldBox {
        width: parent.width
        highlighted: field.activeFocus
        Item {
            width: parent.width
            height: Math.max(lineHeight.height, lock.height)
            // What a reader finds in the field's place: a password entry named by the title,
            // whose text is never the one typed, shown or not.
            PasswordEntry {
                objectName: root.fieldName + "Entry"
                anchors.left: toggle.right
                anchors.leftMargin: 10
                anchors.right: lock.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height
                field: field
                Accessible.role: Accessible.EditableText
                Accessible.name: root.title
                PlainTextField {
                    id: field
                    objectName: root.fieldName
                    anchors.fill: parent
                    echoMode: root.isVisible ? TextInput.Normal : TextInput.Password
                    // The same dot as the placeholder's, not the platform's heavier mask circle.
                    passwordCharacter: "\u2022"
                    placeholderText: "••••••••"
                    horizontalAlignment: TextInput.AlignRight
                }
            }
            // The show/hide button. Declared after the field: Tab reads the row from the
            // right, the field first.
            PressableItem {
                id: toggle
                objectName: root.toggleName
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                focusPolicy: Qt.TabFocus
                Accessible.name: root.isVisible ? "إخفاء كلمة المرور" : "إظهار كلمة المرور"
                Accessible.description: root.title
                onClicked: root.toggleRequested()
                SymbolIcon {
                    anchors.fill: parent
                    name: root.isVisible ? "eye.slash.fill" : "eye.fill"
                    size: 16
                    color: Theme.appMutedText
                }
                FocusRing {
                    cornerRadius: 4
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: toggle.clicked()
                }
            }
            SymbolIcon {
                id: lock
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "lock.fill"
                size: 16
                color: Theme.appMutedText
            }
        }
    }
}
