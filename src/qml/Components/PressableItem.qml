import QtQuick
import Quorvel

// What the screens' own buttons, links and check boxes share for the keyboard: Tab and
// Shift+Tab reach it unless `focusPolicy` says otherwise, a click takes the focus only with
// Qt.ClickFocus, and Space (released over it, as a click) calls `activate()`, which emits
// `clicked()` unless the item defines its own.
// For a screen reader it is a button (a variant may say link or check box) whose name each
// use gives (`Accessible.name`); the reader's press calls `activate()` as Space does, and
// does nothing while the item is disabled.
KeyboardFocusItem {
    id: root
    property int focusPolicy: Qt.StrongFocus
    property bool spaceDown: false
    signal clicked()

    function activate() {
        root.clicked()
    }
    // For the item's mouse area, on press.
    function takeClickFocus() {
        if ((root.focusPolicy & Qt.ClickFocus) === Qt.ClickFocus)
            root.forceActiveFocus(Qt.MouseFocusReason)
    }

    activeFocusOnTab: (focusPolicy & Qt.TabFocus) === Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.focusable: activeFocusOnTab
    Accessible.onPressAction: if (root.enabled) root.activate()
    onActiveFocusChanged: if (!activeFocus) spaceDown = false
    onEnabledChanged: if (!enabled) spaceDown = false

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier) {
            if (!event.isAutoRepeat)
                root.spaceDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && root.spaceDown) {
            root.spaceDown = false
            event.accepted = true
            root.activate()
        }
    }
}
