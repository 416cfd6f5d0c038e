import QtQuick
import Quorvel

// The intro video's web view. The web engine is loaded (from a file of its own) only when the
// link gives a page to show; until then, and for a link that gives none, the frame stays
// empty. The page is loaded again only when the trimmed link changes.
Item {
    id: root
    objectName: "youTubeWebView"

    property string urlString: ""
    readonly property YouTubeWebViewModel model: YouTubeWebViewModel {
        urlString: root.urlString
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    Loader {
        id: surface
        objectName: "youTubeSurfaceLoader"
        anchors.fill: parent
        active: root.model.hasPage
        source: "YouTubeWebSurface.qml"
        onLoaded: item.model = root.model
    }
}
