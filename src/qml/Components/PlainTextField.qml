import QtQuick
import Quorvel

// A single-line field of the signed-out screens: the text input and its placeholder, drawn
// here rather than by the controls library, so the first screen starts without loading it.
// No padding and no background of its own; the screens put it in a `FieldBox`.
TextInput {
    id: root
    property string placeholderText: ""
    property color placeholderTextColor: Theme.appMutedText

    color: "white"
    selectByMouse: true
    selectionColor: Theme.appPrimary
    selectedTextColor: "white"
    verticalAlignment: TextInput.AlignVCenter
    activeFocusOnTab: true
    // A little room before the text at the left, as the screens' fields have always had.
    leftPadding: 4

    Text {
        objectName: "placeholder"
        anchors.fill: parent
        anchors.leftMargin: root.leftPadding
        anchors.rightMargin: root.rightPadding
        anchors.topMargin: root.topPadding
        anchors.bottomMargin: root.bottomPadding
        visible: root.length === 0 && root.preeditText.length === 0
        text: root.placeholderText
        font: root.font
        color: root.placeholderTextColor
        horizontalAlignment: root.effectiveHorizontalAlignment
        verticalAlignment: root.verticalAlignment
        elide: Text.ElideRight
    }
}
