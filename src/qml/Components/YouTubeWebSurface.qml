import QtQuick
import QtWebEngine
import Quorvel

// The web engine behind YouTubeWebView; only that view's Loader creates it. The engine's own
// error page (light, in English) never shows in this interface: a frame that fails stays empty,
// and a page that fails to load is hidden, leaving the card's own dark frame.
WebEngineView {
    id: view
    objectName: "youTubeWebEngineView"

    property YouTubeWebViewModel model: null
    // How many times a page was (re)loaded; the page changes only with the trimmed link.
    property int loadCount: 0
    // The page last asked for has loaded, or did not load.
    property bool pageLoaded: false
    property bool pageFailed: false

    visible: !pageFailed
    backgroundColor: "black"
    settings.playbackRequiresUserGesture: false
    settings.errorPageEnabled: false
    profile: WebEngineProfile {
        httpUserAgent: view.model ? view.model.userAgent : ""
    }

    function show() {
        if (!model)
            return
        pageLoaded = false
        pageFailed = false
        if (model.kind === YouTubeWebViewModel.EmbedPage) {
            ++loadCount
            loadHtml(model.html, model.baseUrl)
        } else if (model.kind === YouTubeWebViewModel.WebPage) {
            ++loadCount
            url = model.pageUrl
        }
    }

    onModelChanged: show()
    onLoadingChanged: loadingInfo => {
        if (loadingInfo.status === WebEngineView.LoadFailedStatus) {
            pageLoaded = false
            pageFailed = true
        } else if (loadingInfo.status === WebEngineView.LoadSucceededStatus) {
            pageLoaded = true
            pageFailed = false
        }
    }
    Connections {
        target: view.model
        function onPageChanged() {
            view.show()
        }
    }
}
