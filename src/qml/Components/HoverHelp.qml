import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// A control's hover help in the program's dark style: the card fill with a light outline and
// white Cairo text, above the control. Declared inside the control, with `shown` bound to its
// hover and `text` to its current help: it says what the control does now (a pause button that
// became a resume button says so while the pointer stays on it), and it goes with the control.
// Each control has its own: the style's one shared tip keeps the light look of the style and
// can outlive the control it was shown for.
ToolTip {
    id: root
    objectName: "hoverHelp"
    property bool shown: false

    visible: shown && text !== ""
    delay: 600
    padding: 8
    topPadding: 5
    bottomPadding: 5
    font: Theme.cairo("Cairo-Regular", 12)

    contentItem: Text {
        objectName: "hoverHelpText"
        text: root.text
        font: root.font
        color: "white"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
    }
    background: Rectangle {
        objectName: "hoverHelpBackground"
        color: Theme.appCardBackground
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
        radius: 6
        antialiasing: true
    }
}
