import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// A control's hover help in the program's dark style: the card fill with a light outline and
// white Cairo text, above the control. Declared inside the control, with `shown` bound to its
// hover and `text` to its current help: it says what the control does now (a pause button that
// became a resume button says so while the pointer stays on it), and it goes with the control.
// Each control has its own: the style's one shared tip keeps the light look of the style and
// can outlive the control it was shown for. The tip itself is made the first time it is
// asked for, then kept: a long course has hundreds of buttons whose help is never shown.
Loader {
    id: root
    property string text: ""
    property bool shown: false
    property int delay: 600
    // The control the help belongs to.
    readonly property Item control: parent

    active: false
    // A control that shows no text of its own (a symbol) is named by its help for a screen
    // reader: what it does now.
    Binding {
        target: root.control
        property: "Accessible.name"
        value: root.text
        when: root.text !== "" && root.control !== null && !root.control.text
        restoreMode: Binding.RestoreNone
    }
    function wake() {
        if (shown && text !== "")
            active = true
    }
    onShownChanged: wake()
    onTextChanged: wake()

    // A loader only takes items: the tip sits in an empty one and belongs to the control.
    sourceComponent: Item {
        ToolTip {
            id: tip
            objectName: "hoverHelp"
            parent: root.control
            text: root.text
            // Made while the pointer already rests on the control: shown only once complete,
            // so that its first showing waits the delay too, as every later one does.
            property bool complete: false
            Component.onCompleted: complete = true
            visible: complete && root.shown && text !== ""
            delay: root.delay
            padding: 8
            topPadding: 5
            bottomPadding: 5
            font: Theme.cairo("Cairo-Regular", 12)

            contentItem: Text {
                objectName: "hoverHelpText"
                text: tip.text
                font: tip.font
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
    }
}
