import QtQuick
import Quorvel

// The shell's player: the lesson the player manager holds; closing it stops the manager. The
// shell gives it the window's surface keeper (`surfaceKeeper`) as it loads it.
VideoPlayerView {
    videoId: VideoPlayerManager.playingId
    videoTitle: VideoPlayerManager.playingTitle
    videoUrl: VideoPlayerManager.playingVideoUrl
    onDismiss: VideoPlayerManager.stop()
}
