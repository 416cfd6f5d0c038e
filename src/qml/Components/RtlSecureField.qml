import QtQuick
import QtQuick.Controls.Basic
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

    FieldBox {
        width: parent.width
        Item {
            width: parent.width
            height: Math.max(field.implicitHeight, lock.height)
            AbstractButton {
                id: toggle
                objectName: root.toggleName
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                padding: 0
                focusPolicy: Qt.NoFocus
                contentItem: SymbolIcon {
                    name: root.isVisible ? "eye.slash.fill" : "eye.fill"
                    size: 16
                    color: Theme.appMutedText
                }
                onClicked: root.toggleRequested()
            }
            TextField {
                id: field
                objectName: root.fieldName
                anchors.left: toggle.right
                anchors.leftMargin: 10
                anchors.right: lock.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                padding: 0
                background: null
                color: "white"
                echoMode: root.isVisible ? TextInput.Normal : TextInput.Password
                // The same dot as the placeholder's, not the platform's heavier mask circle.
                passwordCharacter: "\u2022"
                placeholderText: "••••••••"
                placeholderTextColor: Theme.appMutedText
                horizontalAlignment: TextInput.AlignRight
                selectByMouse: true
                selectionColor: Theme.appPrimary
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
