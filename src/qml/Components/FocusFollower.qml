import QtQuick

// Scrolls `flickable` the least distance that shows the control the keyboard moved to, with
// `margin` to spare, when that control lies inside it. A control that a click gives the focus
// stays where it is, under the pointer. Made a child of the flickable itself, over its content.
Item {
    id: root
    property Flickable flickable: null
    property real margin: 16

    parent: flickable
    z: 1000
    width: flickable ? flickable.width : 0
    height: flickable ? flickable.height : 0

    // Over the content, it sees each press first and lets it go on to the control under it,
    // which may take the focus: a focus change during a press asks for no scrolling.
    property bool pressing: false
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => {
            root.pressing = true
            Qt.callLater(() => root.pressing = false)
            mouse.accepted = false
        }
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

    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        if (!pressing && focusedItem && flickable && holds(focusedItem))
            ensureVisible(focusedItem)
    }
}
