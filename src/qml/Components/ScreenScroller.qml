import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// The scroll area of a signed-out screen. It fills the screen; its content (`body`, a child
// placed with `y: scroller.bodyY`) is centred vertically while it fits (`centred`) and scrolls
// by wheel, drag or scroll bar when it does not, so every control stays reachable in the
// smallest window. A control that takes the keyboard focus is scrolled into view.
Flickable {
    id: root
    property Item body: null
    property bool centred: true
    property bool scrollBarAlwaysOn: false
    readonly property real bodyY: centred ? Math.max(0, (height - bodyHeight) / 2) : 0
    readonly property real bodyHeight: body ? body.height : 0
    readonly property bool scrolls: bodyHeight > height
    // Room kept between a focused control and the edge it is scrolled to.
    property real focusMargin: 16

    contentWidth: width
    contentHeight: Math.max(height, bodyHeight)
    boundsBehavior: Flickable.StopAtBounds
    interactive: scrolls
    clip: true

    ScrollBar.vertical: ScrollBar {
        id: bar
        objectName: "screenScrollBar"
        policy: root.scrollBarAlwaysOn ? ScrollBar.AlwaysOn
                                       : root.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        padding: 2
        contentItem: Rectangle {
            implicitWidth: 6
            implicitHeight: 40
            radius: width / 2
            color: Qt.rgba(1, 1, 1, bar.pressed ? 0.45 : bar.hovered ? 0.35 : 0.22)
            visible: bar.size < 1
        }
    }

    // Scrolls the least distance that shows `item` whole (with `focusMargin` to spare).
    function ensureVisible(item) {
        if (!item || !root.scrolls)
            return
        const r = item.mapToItem(root.contentItem, 0, 0, item.width, item.height)
        const maxY = root.contentHeight - root.height
        if (r.y - root.focusMargin < root.contentY)
            root.contentY = Math.max(0, r.y - root.focusMargin)
        else if (r.y + r.height + root.focusMargin > root.contentY + root.height)
            root.contentY = Math.min(maxY, r.y + r.height + root.focusMargin - root.height)
    }

    function holds(item) {
        for (let it = item; it; it = it.parent)
            if (it === root.contentItem)
                return true
        return false
    }

    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        if (focusedItem && holds(focusedItem))
            ensureVisible(focusedItem)
    }
}
