import QtQuick

// Scrolls `flickable` the least distance that shows the control the keyboard moved to, with
// `margin` to spare, when that control lies inside it. A control that a click gives the focus
// stays where it is, under the pointer. Made a child of the flickable itself, not of its
// content.
Item {
    id: root
    property Flickable flickable: null
    property real margin: 16

    parent: flickable
    z: -1
    width: flickable ? flickable.width : 0
    height: flickable ? flickable.height : 0

    // Whether a pointer is down. The control under it takes the focus before this handler
    // (beneath the content) sees the press, so a focus change is looked at once the press has
    // been delivered.
    PointHandler {
        id: pointer
        acceptedButtons: Qt.AllButtons
    }

    function holds(item) {
        for (let it = item; it; it = it.parent)
            if (it === flickable.contentItem)
                return true
        return false
    }

    function ensureVisible(item) {
        const f = flickable
        if (!f || !item)
            return
        const r = item.mapToItem(f.contentItem, 0, 0, item.width, item.height)
        const minY = f.originY - f.topMargin
        const maxY = Math.max(minY, f.originY + f.contentHeight + f.bottomMargin - f.height)
        if (r.y - margin < f.contentY)
            f.contentY = Math.max(minY, r.y - margin)
        else if (r.y + r.height + margin > f.contentY + f.height)
            f.contentY = Math.min(maxY, r.y + r.height + margin - f.height)
    }

    function revealFocused() {
        if (!pointer.active && focusedItem && flickable && holds(focusedItem))
            ensureVisible(focusedItem)
    }
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: Qt.callLater(revealFocused)
}
