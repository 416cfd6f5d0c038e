import QtQuick
import Quorvel

// The shell's player: the lesson the player manager holds; closing it stops the manager.
VideoPlayerView {
    videoId: VideoPlayerManager.playingId
    videoTitle: VideoPlayerManager.playingTitle
    videoUrl: VideoPlayerManager.playingVideoUrl
    // The window's keeper of the native surface (RootView's), when the shell stands in one.
    surfaceKeeper: typeof playerSurfaceKeeper !== "undefined" ? playerSurfaceKeeper : null
    onDismiss: VideoPlayerManager.stop()
}
