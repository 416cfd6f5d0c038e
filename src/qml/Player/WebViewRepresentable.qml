import QtQuick
import QtWebEngine
import Quorvel

// The web surface: the one-iframe page of the model, with the stretching script at document
// end in every frame, media playing without a gesture and full screen granted to the page.
// Loaded only while a web lesson is shown, so the web engine starts only then. The engine's own
// error page never shows: a frame that fails stays empty, and the model's error card covers a
// page that cannot be reached.
WebEngineView {
    id: web
    objectName: "webSurface"
    property VideoPlayerViewModel viewModel: null
    property bool started: false
    // The wrapper page has loaded, its frame too.
    property bool pageLoaded: false

    backgroundColor: "black"
    settings.playbackRequiresUserGesture: false
    settings.fullScreenSupportEnabled: true
    settings.focusOnNavigationEnabled: false
    settings.errorPageEnabled: false

    function start() {
        if (started || !viewModel || viewModel.webPageHtml.length === 0)
            return
        started = true
        const script = WebEngine.script()
        script.name = "quorvel-full-stretch"
        script.sourceCode = viewModel.webUserScript
        script.injectionPoint = WebEngineScript.DocumentReady
        script.worldId = WebEngineScript.MainWorld
        script.runsOnSubFrames = true
        userScripts.insert(script)
        loadHtml(viewModel.webPageHtml, viewModel.webBaseUrl)
    }
    onViewModelChanged: start()
    Component.onCompleted: start()

    onLoadingChanged: loadingInfo => {
        pageLoaded = loadingInfo.status === WebEngineView.LoadSucceededStatus
        if (loadingInfo.status === WebEngineView.LoadFailedStatus && viewModel)
            viewModel.webPageLoadFailed(loadingInfo.errorString)
    }
    onFullScreenRequested: request => {
        request.accept()
        if (viewModel)
            viewModel.webPageFullScreenChanged(request.toggleOn)
    }

    Connections {
        target: web.viewModel
        function onRunWebScriptRequested(script) {
            web.runJavaScript(script)
        }
    }
}
