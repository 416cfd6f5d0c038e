import QtQuick
import Quorvel

// A labelled input group of the signed-out screens: the title at the right, below it a box
// holding the single-line field (text aligned right) with the symbol at its right end.
// A reader finds the field as an entry named by the title; the title and the symbol are not
// published apart from it.
Column {
    id: root
    property string title: ""
    property string iconName: ""
    property string placeholder: ""
    property string fieldName: ""
    property alias text: field.text
    property alias field: field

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
            height: Math.max(lineHeight.height, symbol.height)
            PlainTextField {
                id: field
                objectName: root.fieldName
                anchors.left: parent.left
                anchors.right: symbol.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height
                placeholderText: root.placeholder
                horizontalAlignment: TextInput.AlignRight
                Accessible.role: Accessible.EditableText
                Accessible.name: root.title
            }
            SymbolIcon {
                id: symbol
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: root.iconName
                size: 16
                color: Theme.appMutedText
            }
        }
    }
}
