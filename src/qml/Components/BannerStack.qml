import QtQuick

// A signed-out screen's header with the banners under it. In the screen's column it takes the
// height of the header alone: a banner that shows lifts the header instead of pushing the card
// down, so the fields stay under the pointer while banners come and go. `overhang` is how far
// it reaches above its own top; the screen's scroller keeps that much room above its content.
// The first child is the header; the banners follow it.
Item {
    id: root
    default property alias content: stack.data
    property alias spacing: stack.spacing
    readonly property real overhang: Math.max(0, stack.height - height)

    height: stack.children.length > 0 ? stack.children[0].height : 0

    Column {
        id: stack
        width: parent.width
        anchors.bottom: parent.bottom
    }
}
