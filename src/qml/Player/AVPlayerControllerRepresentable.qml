import QtQuick
import QtMultimedia

// The native surface: the model's media player shown whole (letterboxed, never cropped),
// without controls of its own. A new player handed in is attached to the same output.
Item {
    id: root
    objectName: "nativeSurface"
    property QtObject player: null

    VideoOutput {
        id: output
        objectName: "videoOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    function attach() {
        if (root.player)
            root.player.videoOutput = output
    }
    onPlayerChanged: attach()
    Component.onCompleted: attach()
}
