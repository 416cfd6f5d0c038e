/*
 * Tests how YouTubeWebViewModel turns a typed link into one of three results: an embed page, a
 * plain web page address, or nothing. An embed page is HTML holding one iframe served from the
 * configured embed origin. initTestCase installs a ClientConfig with a test embed origin and
 * short-link host, and every expected iframe source below depends on those values. The data-driven
 * slots feed raw links through setUrlString and compare kind, html, baseUrl and pageUrl. Other
 * slots check the fixed page skeleton, attribute escaping, when pageChanged fires, and the user
 * agent.
 */
#include "platform/ClientConfig.h"
#include "viewmodels/YouTubeWebViewModel.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Same origin that initTestCase puts into the config, so each embed expectation builds its iframe
// source from it.
const QString kOrigin = QStringLiteral("https://embed.example.test");
// Fixed query the model appends to every iframe source; as the rows show, any query in the typed
// link (such as ?start=30&t=1) is dropped and replaced by this one.
const QString kQuery = QStringLiteral("?autoplay=0&rel=0&playsinline=1");

// Counts non-overlapping matches; used to assert exactly one iframe and no script tag in the
// generated page.
int occurrences(const QString& text, const QString& what) {
    return int(text.count(what));
}

// The iframe's src attribute as written in the page.
QString iframeSource(const QString& html) {
    // Static so it is compiled once; the capture stops at the first double quote, so an unescaped
    // quote in the source would cut it short.
    static const QRegularExpression re(QStringLiteral("<iframe src=\"([^\"]*)\""));
    // Yields an empty string when the page has no iframe.
    return re.match(html).captured(1);
}

} // namespace

class TestYouTubeWebViewModel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before any other slot; setCurrent replaces the process-wide config, which
    // is how yt.example becomes a recognised short-link host here.
    void initTestCase() {
        ClientConfig config = ClientConfig::builtIn();
        config.youTubeEmbedOrigin = kOrigin;
        config.youTubeShortLinkHost = QStringLiteral("yt.example");
        ClientConfig::setCurrent(config);
    }

    void linkToPage_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("source"); // iframe source (embed) or page address (web)
        const int embed = int(YouTubeWebViewModel::Kind::EmbedPage);
        const int web = int(YouTubeWebViewModel::Kind::WebPage);
        const int none = int(YouTubeWebViewModel::Kind::None);
        // Example: the id runs from /embed/ up to '?', giving AbC_12-x, and the source becomes
        // kOrigin + "/embed/AbC_12-x" + kQuery.
        QTest::newRow("embed path with a query")
            << "https://www.youtube.com/embed/AbC_12-x?start=30&t=1" << "AbC_12-x" << embed
            << kOrigin + "/embed/AbC_12-x" + kQuery;
        // An '&' also ends the id, just as '?' does.
        QTest::newRow("embed path cut at &") << "https://www.youtube.com/embed/Q1&list=9"
                                             << "Q1" << embed << kOrigin + "/embed/Q1" + kQuery;
        QTest::newRow("watch link with more parameters")
            << "https://www.youtube.com/watch?v=Zy9_k&list=PL1&index=2" << "Zy9_k" << embed
            << kOrigin + "/embed/Zy9_k" + kQuery;
        QTest::newRow("short link with a query") << "https://yt.example/sh0rt?si=abc" << "sh0rt"
                                                 << embed << kOrigin + "/embed/sh0rt" + kQuery;
        QTest::newRow("blanks and line breaks around")
            << "  \n\thttps://yt.example/sh0rt\r\n " << "sh0rt" << embed
            << kOrigin + "/embed/sh0rt" + kQuery;
        // No id is found, yet the kind is still embed; the iframe source is the link itself plus
        // kQuery rather than a path under kOrigin.
        QTest::newRow("channel page embeds the link itself")
            << "https://www.youtube.com/@quorvel" << "" << embed
            << "https://www.youtube.com/@quorvel" + kQuery;
        // extractYouTubeId still finds abc, but the capitalised host is not matched, so the link
        // is shown unchanged as a web page.
        QTest::newRow("capitals are not recognised") << "https://www.YouTube.com/watch?v=abc"
                                                      << "abc" << web
                                                      << "https://www.YouTube.com/watch?v=abc";
        QTest::newRow("another site unchanged") << "http://127.0.0.1:8/media/pages/intro.html"
                                                << "" << web
                                                << "http://127.0.0.1:8/media/pages/intro.html";
        // These rows cover inputs that give no page: blanks, text that is not an absolute address,
        // other schemes, and a relative link.
        QTest::newRow("blanks only") << " \n  " << "" << none << "";
        QTest::newRow("not a valid address") << "intro video" << "" << none << "";
        QTest::newRow("another scheme") << "file:///etc/passwd" << "" << none << "";
        QTest::newRow("script address naming youtube")
            << "javascript:alert(1)//youtube" << "" << none << "";
        QTest::newRow("relative youtube link") << "youtube/channel" << "" << none << "";
    }
    void linkToPage() {
        QFETCH(QString, link);
        QFETCH(QString, id);
        QFETCH(int, kind);
        QFETCH(QString, source);
        // The id is checked on the pre-trimmed link while setUrlString gets the raw one, so the
        // blanks row proves the model trims by itself.
        const QString trimmed = YouTubeWebViewModel::trimmedLink(link);
        QCOMPARE(YouTubeWebViewModel::extractYouTubeId(trimmed), id);

        YouTubeWebViewModel model;
        model.setUrlString(link);
        QCOMPARE(int(model.kind()), kind);
        QCOMPARE(model.hasPage(), kind != int(YouTubeWebViewModel::Kind::None));
        if (kind == int(YouTubeWebViewModel::Kind::EmbedPage)) {
            // Embed pages are loaded with the embed origin as their base address.
            QCOMPARE(model.baseUrl(), QUrl(kOrigin));
            QCOMPARE(occurrences(model.html(), QStringLiteral("<iframe")), 1);
            QCOMPARE(iframeSource(model.html()), source);
            // For each kind, at most one of html and pageUrl is filled.
            QVERIFY(model.pageUrl().isEmpty());
        } else if (kind == int(YouTubeWebViewModel::Kind::WebPage)) {
            QCOMPARE(model.pageUrl(), QUrl(source));
            QVERIFY(model.html().isEmpty());
        } else {
            QVERIFY(model.html().isEmpty());
            QVERIFY(model.pageUrl().isEmpty());
        }
    }

    void theEmbedPage() {
        // Checks the fixed skeleton: doctype, viewport, a full-size black body without scrollbars,
        // and the iframe's permission list.
        const QString html = YouTubeWebViewModel::embedPageHtml(kOrigin + "/embed/x1");
        QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(html.contains(QStringLiteral(
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
            "maximum-scale=1.0\">")));
        QVERIFY(html.contains(QStringLiteral(
            "body, html { margin:0; padding:0; width:100%; height:100%; background-color:#000; "
            "overflow:hidden; }")));
        QVERIFY(html.contains(QStringLiteral("iframe { width:100%; height:100%; border:none; }")));
        QVERIFY(html.contains(QStringLiteral(
            "allow=\"accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; "
            "picture-in-picture; web-share\" allowfullscreen></iframe>")));
    }

    void escaping_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("source");
        // Example: the quote in the id becomes &quot;, so the src attribute stays closed and the
        // script tags end up as text.
        QTest::newRow("quote and angle brackets in the id")
            << "https://www.youtube.com/watch?v=a\"><script>x</script>"
            << kOrigin + "/embed/a&quot;&gt;&lt;script&gt;x&lt;/script&gt;" + kQuery;
        QTest::newRow("quote and angle brackets in a channel link")
            << "https://www.youtube.com/@a\"b<i>" << "https://www.youtube.com/@a&quot;b&lt;i&gt;" + kQuery;
        QTest::newRow("single quote and ampersand in a channel link")
            << "https://www.youtube.com/c/it's&more" << "https://www.youtube.com/c/it&#39;s&amp;more" + kQuery;
    }
    void escaping() {
        QFETCH(QString, link);
        QFETCH(QString, source);
        YouTubeWebViewModel model;
        model.setUrlString(link);
        QCOMPARE(model.kind(), YouTubeWebViewModel::Kind::EmbedPage);
        QCOMPARE(occurrences(model.html(), QStringLiteral("<iframe")), 1);
        QCOMPARE(occurrences(model.html(), QStringLiteral("<script")), 0);
        QCOMPARE(iframeSource(model.html()), source);
    }

    // Each of the five characters & < > " ' maps to its entity.
    void escapeAttribute() {
        QCOMPARE(YouTubeWebViewModel::escapeAttribute(QStringLiteral("a&b<c>d\"e'f")),
                 QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&#39;f"));
    }

    // Only a change of the trimmed link gives a new page.
    void reloadsOnlyWhenTheTrimmedLinkChanges() {
        YouTubeWebViewModel model;
        QSignalSpy page(&model, &YouTubeWebViewModel::pageChanged);
        // The first link always counts as a change and emits pageChanged once.
        model.setUrlString(QStringLiteral("https://yt.example/one"));
        QCOMPARE(page.count(), 1);
        // Both calls trim to the current link, so neither emits pageChanged.
        model.setUrlString(QStringLiteral("  https://yt.example/one\n"));
        model.setUrlString(QStringLiteral("https://yt.example/one"));
        QCOMPARE(page.count(), 1);
        model.setUrlString(QStringLiteral("https://yt.example/two"));
        QCOMPARE(page.count(), 2);
        QCOMPARE(iframeSource(model.html()), kOrigin + "/embed/two" + kQuery);
        // An empty link clears the page and still emits pageChanged.
        model.setUrlString(QString());
        QCOMPARE(page.count(), 3);
        QVERIFY(!model.hasPage());
    }

    void userAgent() {
        // Pins both the exact length and the Safari suffix of the user agent.
        QCOMPARE(YouTubeWebViewModel::userAgent().size(), 117);
        QVERIFY(YouTubeWebViewModel::userAgent().endsWith(QStringLiteral("Safari/605.1.15")));
    }
};

// Runs without a GUI application object; the model needs no widgets.
QTEST_GUILESS_MAIN(TestYouTubeWebViewModel)
#include "tst_youtubewebviewmodel.moc"
