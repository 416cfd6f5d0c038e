import QtQuick

// Keeps the native player's surface for the life of the window (see VideoPlayerView), across
// lessons and sign-ins; made when a lesson first asks for it. Between lessons it holds the
// player released last, which goes when the next player takes the surface. The surface is
// named by file, so that the media stack is loaded when a lesson first opens, not with the
// window.
Item {
    id: keeper
    visible: false
    property Item surface: null
    function take() {
        if (!surface)
            surface = Qt.createComponent("AVPlayerControllerRepresentable.qml")
                .createObject(keeper)
        return surface
    }
}
