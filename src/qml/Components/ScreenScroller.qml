import QtQuick
import Quorvel

// The scroll area of a signed-out screen. It fills the screen; its content (`body`, a child
// placed with `y: scroller.bodyY`) is centred vertically while it fits and scrolls
// by wheel, drag or scroll bar when it does not, so every control stays reachable in the
// smallest window. A control that the keyboard moves to is scrolled into view; one that a
// click gives the focus stays where it is, under the pointer.
// `overhang` is how far the body reaches above its top (the banners of a BannerStack): the body
// is placed as if it did not, so that a banner that shows or goes moves nothing below it, and
// what does not fit above lies in a margin above the content that scrolls into view.
Flickable {
    id: root
    property Item body: null
    property bool scrollBarAlwaysOn: false
    property real overhang: 0
    readonly property real bodyY: Math.max(0, (height - bodyHeight) / 2)
    readonly property real bodyHeight: body ? body.height : 0
    // The content's whole height, the margin above it included.
    readonly property real extent: topMargin + contentHeight
    readonly property bool scrolls: extent > height
    // Room kept between a focused control and the edge it is scrolled to.
    property real focusMargin: 16

    contentWidth: width
    contentHeight: Math.max(height, bodyHeight)
    topMargin: Math.max(0, overhang - bodyY)
    boundsBehavior: Flickable.StopAtBounds
    interactive: scrolls
    clip: true

    // The scroll bar at the trailing edge, over the content and not scrolled with it (its
    // parent is the flickable itself, not the content): a thumb while the body does not fit.
    // Drag the thumb, or press the track to bring the thumb's middle there.
    Item {
        id: bar
        objectName: "screenScrollBar"
        parent: root
        z: 1
        readonly property real padding: 2
        readonly property real size: root.extent > 0 ? Math.min(1, root.height / root.extent) : 1
        readonly property real position: root.extent > 0
                                         ? (root.contentY + root.topMargin) / root.extent : 0
        readonly property bool pressed: track.pressed
        readonly property bool hovered: track.containsMouse
        visible: root.scrollBarAlwaysOn || root.scrolls
        // Placed by hand: anchors are set before the item moves out of the content.
        x: LayoutMirroring.enabled ? 0 : root.width - width
        width: 6 + 2 * padding
        height: root.height

        MouseArea {
            id: track
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            // Where in the thumb it was taken, so that a drag does not make it jump.
            property real grabOffset: 0
            function moveThumb(pointerY) {
                const range = height - 2 * bar.padding - thumb.height
                if (range <= 0)
                    return
                const fraction = Math.max(0, Math.min(1, (pointerY - grabOffset - bar.padding) / range))
                root.contentY = fraction * (root.extent - root.height) - root.topMargin
            }
            onPressed: (mouse) => {
                const onThumb = mouse.y >= thumb.y && mouse.y <= thumb.y + thumb.height
                grabOffset = onThumb ? mouse.y - thumb.y : thumb.height / 2
                moveThumb(mouse.y)
            }
            onPositionChanged: (mouse) => {
                if (pressed)
                    moveThumb(mouse.y)
            }
        }

        Rectangle {
            id: thumb
            x: bar.padding
            y: bar.padding + bar.position * (bar.height - 2 * bar.padding)
            width: 6
            height: bar.size * (bar.height - 2 * bar.padding)
            radius: width / 2
            color: Qt.rgba(1, 1, 1, bar.pressed ? 0.45 : bar.hovered ? 0.35 : 0.22)
            visible: bar.size < 1
        }
    }

    FocusFollower {
        flickable: root
        margin: root.focusMargin
    }
}
