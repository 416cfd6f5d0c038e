/*
 * Checks the page the player builds around a web lesson link and what that page does once loaded.
 * The built HTML must hold exactly one iframe with the link escaped into its src. The injected
 * script must keep one fixed shape. The stretching style must reach a hosted page, and a frame the
 * browser refuses must show none of the engine's own page. A page that fails must bring up the
 * error card. Pages come from a StandinServer serving a temporary media folder, from a
 * HostileServer set per row, and from a port opened then closed. Each test loads the player view
 * afresh through show(), and cleanup drops the view before the warnings guard, so the view is torn
 * down while the guard is still in place.
 */
#include "HostileServer.h"
#include "NetworkState.h"
#include "QmlTestSupport.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>
#include <QTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <memory>

namespace {
// The player view alone, without the shell around it.
const QUrl kViewUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Player/VideoPlayerView.qml"));
constexpr int kPageTimeout = 30000;

// A hosted-player page of our own: once loaded it tells the wrapper page (same origin) whether
// the stretching style reached this frame.
const QByteArray kFramePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>frame</title></head>"
    "<body><div class=\"player\"><video muted></video></div><script>"
    "window.addEventListener('load', function () { setTimeout(function () {"
    " parent.document.title = 'frame-style:' +"
    " (document.getElementById('quorvel-full-stretch') ? 'yes' : 'no'); }, 300); });"
    "</script></body></html>";

// Builds the page for a placeholder link and keeps the text before the link's first appearance;
// together with closing() it gives the fixed text around the src, so each row only has to supply
// the escaped link.
QString opening() {
    return VideoPlayerViewModel::buildWebPageHtml(QUrl(QStringLiteral("http://a.b/")))
        .section(QStringLiteral("http://a.b/"), 0, 0);
}
// Everything after the placeholder's first appearance, to the end of the page.
QString closing() {
    return VideoPlayerViewModel::buildWebPageHtml(QUrl(QStringLiteral("http://a.b/")))
        .section(QStringLiteral("http://a.b/"), 1);
}
} // namespace

class TestWebPlayerSource : public QObject {
    Q_OBJECT

    TempHome m_home;
    // Served under /media/ by the StandinServer; the folder path puts the hosted player's host
    // name into each link's path.
    QTemporaryDir m_media;
    std::unique_ptr<StandinServer> m_server;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem* root() const { return m_view->rootObject(); }
    VideoPlayerViewModel* model() const {
        // Null if the root has no viewModel property of that type, so later calls on it would
        // crash rather than fail.
        return qvariant_cast<VideoPlayerViewModel*>(root()->property("viewModel"));
    }
    // Each call builds a new view for one link, given as videoUrl beside a fixed id and title.
    void show(const QString& link) {
        QVERIFY(loadModuleView(m_view, kViewUrl, QSize(800, 500),
                               {{QStringLiteral("videoId"), QStringLiteral("w1")},
                                {QStringLiteral("videoTitle"), QStringLiteral("درس")},
                                {QStringLiteral("videoUrl"), link}},
                               "surfaceKeeper")
                    .isEmpty());
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

private slots:
    void initTestCase() {
        holdNetworkState(true);
        // The folder is made first, since QFile does not create missing folders.
        const QString folder = m_media.filePath(QStringLiteral("play.gumlet.io/embed"));
        QVERIFY(QDir().mkpath(folder));
        QFile page(folder + QStringLiteral("/frame.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(kFramePage);
        page.close();
        // The server listens only after the page is written, so nothing can ask for it too early.
        m_server = std::make_unique<StandinServer>();
        m_server->setMediaDir(m_media.path());
        QVERIFY(m_server->listen());
    }
    void init() { m_warnings = std::make_unique<QmlWarningsFail>(); }
    void cleanup() {
        m_view.reset();
        m_warnings.reset();
    }

    void pageHoldsOneEscapedIframe_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("source");
        // Rows pair a link with the src expected in the page.
        QTest::newRow("plain") << "https://play.gumlet.io/embed/abc"
                               << "https://play.gumlet.io/embed/abc";
        // For example, "&" in the query becomes "&amp;" inside the attribute.
        QTest::newRow("ampersand") << "https://www.youtube.com/embed/x?a=1&autoplay=1"
                                   << "https://www.youtube.com/embed/x?a=1&amp;autoplay=1";
        QTest::newRow("markup in the query")
            << "https://play.gumlet.io/embed/a?x=\"><script>alert(1)</script>"
            << "https://play.gumlet.io/embed/a?x=%22%3E%3Cscript%3Ealert(1)%3C/script%3E";
        QTest::newRow("quote in the path") << "https://play.gumlet.io/embed/a\"b'c"
                                           << "https://play.gumlet.io/embed/a%22b'c";
        // Each Arabic letter becomes its two UTF-8 bytes; for example, the first letter gives
        // %D8%AF.
        QTest::newRow("arabic path") << "https://play.gumlet.io/embed/درس"
                                     << "https://play.gumlet.io/embed/%D8%AF%D8%B1%D8%B3";
    }
    void pageHoldsOneEscapedIframe() {
        QFETCH(QString, link);
        QFETCH(QString, source);
        const QString html = VideoPlayerViewModel::buildWebPageHtml(QUrl(link));
        // The link may change only the src; the text around it must stay byte for byte.
        QCOMPARE(html, opening() + source + closing());
        QCOMPARE(html.count(QStringLiteral("<iframe")), 1);
        // Holds even for the row whose query carries a script tag, since it arrives encoded.
        QVERIFY(!html.contains(QStringLiteral("<script")));
        QVERIFY(opening().endsWith(QStringLiteral("<body>\n    <iframe src=\"")));
        QVERIFY(closing().startsWith(
            QStringLiteral("\" allow=\"autoplay; fullscreen; encrypted-media\" "
                           "allowfullscreen></iframe>\n</body>\n</html>")));
        QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n")));
    }

    void userScriptKeepsItsOneStyle() {
        const QString script = VideoPlayerViewModel::userScriptSource();
        QVERIFY(script.startsWith(QStringLiteral("(function() {\n")));
        QVERIFY(script.endsWith(QStringLiteral("})();")));
        // The line count pins the script's shape, so any added or removed line fails here.
        QCOMPARE(script.count(QLatin1Char('\n')), 55);
        QVERIFY(script.contains(QStringLiteral("'quorvel-full-stretch'")));
    }

    void scriptRunsInTheFrame() {
        const QString link =
            m_server->baseUrl() + QStringLiteral("/media/play.gumlet.io/embed/frame.html");
        show(link);
        // A web link goes straight to the web state and counts as playing, with the bottom panel
        // hidden.
        QCOMPARE(root()->property("contentState").toString(), QStringLiteral("web"));
        QVERIFY(model()->isPlaying());
        QVERIFY(!requireItem(root(), QStringLiteral("bottomPanel"))->isVisible());
        QQuickItem* web = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((web = findItem(root(), QStringLiteral("webSurface"))),
                                 kPageTimeout);
        QCOMPARE(web->property("url").toUrl(), QUrl(link));
        // The frame page reports through the document title 300 ms after load; "yes" means the
        // element with id quorvel-full-stretch was present in its document.
        QTRY_COMPARE_WITH_TIMEOUT(web->property("title").toString(),
                                  QStringLiteral("frame-style:yes"), kPageTimeout);
        QVERIFY(!model()->hasError());
    }


    // The web engine's own error page never shows in the player: a frame that the browser
    // refuses to show (its host forbids framing, or answers an error and nothing else) stays
    // empty, while the pre-check leaves such a page to the web view. A light page that loads
    // shows, so the engine's light page would be seen.
    void aFrameThatFailsShowsNoEnginePage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("light");
        // The stretching script makes html, body and div see-through, so the light page is a span.
        const QByteArray lightPage("<!DOCTYPE html><html><body><span style=\"display:block;"
                                   "width:100vw;height:100vh;background:#fff\"></span></body>"
                                   "</html>");
        QTest::newRow("light page") << 200 << QByteArray() << lightPage << true;
        QTest::newRow("framing forbidden")
            << 200 << QByteArray("X-Frame-Options: DENY\r\n") << lightPage << false;
        QTest::newRow("403 without a body") << 403 << QByteArray() << QByteArray() << false;
        QTest::newRow("500 without a body") << 500 << QByteArray() << QByteArray() << false;
    }
    // Each row sets what the HostileServer answers for one lesson link.
    void aFrameThatFailsShowsNoEnginePage() {
        QFETCH(int, status);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(bool, light);
        HostileServer host;
        host.status = status;
        host.contentType = "text/html";
        host.headers = headers;
        host.body = body;
        QVERIFY(host.listen());
        show(host.baseUrl() + QStringLiteral("/youtube/embed/a"));
        // State is read only after the pre-check ends, since it may still change until then.
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isCheckingWebPage(), kPageTimeout);
        QCOMPARE(root()->property("contentState").toString(), QStringLiteral("web"));
        QQuickItem* web = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((web = findItem(root(), QStringLiteral("webSurface"))),
                                 kPageTimeout);
        QVERIFY(waitForWebPaint(web));
        QVERIFY(!model()->hasError());
        // Below the top bar, which lies over the page.
        const QRect page = sceneRectOf(web).adjusted(
            0, int(requireItem(root(), QStringLiteral("topBar"))->height()) + 1, 0, 0);
        // The light row waits for the white span to fill most of the area. Refused frames must
        // show no pixel past the lower threshold, so an engine page drawn there fails the test.
        if (light)
            QTRY_VERIFY(shareAbove(m_view->grabWindow(), page, 150) > 0.5);
        else
            QCOMPARE(shareAbove(m_view->grabWindow(), page, 40), 0.0);
    }

    void pageThatFailsShowsTheCard() {
        // Opening then closing a listener gives a local port with, most likely, nothing on it, so
        // the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        show(QStringLiteral("http://127.0.0.1:%1/youtube/embed/x").arg(port));
        QTRY_COMPARE_WITH_TIMEOUT(root()->property("contentState").toString(),
                                  QStringLiteral("error"), kPageTimeout);
        // The card carries the shared failure text, not the engine's own message.
        QCOMPARE(model()->errorMessage(), VideoPlayerViewModel::kPageFailedText);
    }

    void pageAnsweringNotFoundShowsTheCard() {
        // The path is absent from the media folder, so the server has no page to send.
        show(m_server->baseUrl() + QStringLiteral("/media/youtube/missing.html"));
        QTRY_COMPARE_WITH_TIMEOUT(model()->errorMessage(), VideoPlayerViewModel::kPageFailedText,
                                  kPageTimeout);
    }
};

int main(int argc, char* argv[]) {
    // QtWebEngineQuick must be initialised before the application object is made.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    TestWebPlayerSource test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webplayersource.moc"
