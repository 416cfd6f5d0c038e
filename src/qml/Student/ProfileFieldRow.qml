import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// One labelled detail of the profile: the value as text, or a text field while editing. The
// label stands at the right end in a column 120 wide. The field shows `editText` and reports
// every edit through `edited(text)`; the owner writes it back to its model.
RowLayout {
    id: root
    property string label: ""
    property string value: ""
    property bool isEditing: false
    property string editText: ""
    property string fieldName: ""
    // False while a save runs: what is being written stays what is shown.
    property bool fieldEnabled: true
    signal edited(string text)

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    TextField {
        id: field
        objectName: root.fieldName
        visible: root.isEditing
        enabled: root.fieldEnabled
        Layout.fillWidth: true
        text: root.editText
        onTextEdited: root.edited(text)
        placeholderText: ""
        color: "white"
        font.pixelSize: 13
        horizontalAlignment: TextInput.AlignRight
        Accessible.name: root.label
        selectByMouse: true
        selectionColor: Theme.appPrimary
        topPadding: 5
        bottomPadding: 5
        leftPadding: 8
        rightPadding: 8
        background: Rectangle {
            radius: 5
            color: Qt.rgba(0, 0, 0, 0.3)
            border.width: 1
            border.color: field.activeFocus ? Theme.appPrimary : Qt.rgba(1, 1, 1, 0.2)
        }
    }

    ScreenText {
        objectName: root.fieldName + "Value"
        visible: !root.isEditing
        // The space beside the label, taken from the row rather than from the row's width.
        Layout.fillWidth: true
        text: root.value
        // Read with its label, which is not published apart from it.
        Accessible.name: root.label + ": " + text
        font.pixelSize: 13
        color: "white"
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
    }

    Text {
        Layout.preferredWidth: 120
        text: root.label
        font.pixelSize: 11
        color: Theme.appSecondaryText
        horizontalAlignment: Text.AlignRight
    }
}
