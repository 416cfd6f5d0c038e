import QtQuick
import QtWebEngine
import Quorvel

// The web engine behind YouTubeWebView; only that view's Loader creates it.
WebEngineView {
    id: view
    objectName: "youTubeWebEngineView"

    property YouTubeWebViewModel model: null
    // How many times a page was (re)loaded; the page changes only with the trimmed link.
    property int loadCount: 0

    backgroundColor: "black"
    settings.playbackRequiresUserGesture: false
    profile: WebEngineProfile {
        httpUserAgent: view.model ? view.model.userAgent : ""
    }

    function show() {
        if (!model)
            return
        if (model.kind === YouTubeWebViewModel.EmbedPage) {
            ++loadCount
            loadHtml(model.html, model.baseUrl)
        } else if (model.kind === YouTubeWebViewModel.WebPage) {
            ++loadCount
            url = model.pageUrl
        }
    }

    onModelChanged: show()
    Connections {
        target: view.model
        function onPageChanged() {
            view.show()
        }
    }
}
