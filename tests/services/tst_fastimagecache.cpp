/*
 * Drives the shared FastImageCacheManager against a StandinServer that serves four files written
 * into a temporary directory. It checks that loads are cached, that failures and timeouts answer
 * with no image and are not stored, that non-web schemes are never fetched, that the store is
 * capped, that answers stop once their context object is destroyed, and that image ids round-trip
 * to links. Each test loads through the callback-based image() call and waits for the answer by
 * polling. init() clears the cache's entries, timeout, faults and request log, because the manager
 * is one process-wide instance that outlives every test.
 */
#include "services/FastImageCacheManager.h"
#include "MediaFixtures.h"
#include "StandinServer.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

using Answer = std::shared_ptr<std::optional<std::optional<QImage>>>;

} // namespace

// The media directory and server last for the whole run, while m_context is rebuilt before each
// test so callbacks are tied to a fresh owner.
class TestFastImageCache : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    StandinServer m_server;
    std::unique_ptr<QObject> m_context;
    // A reference to the shared instance. Nothing here is torn down between tests, so init() must
    // clear it or entries and failure marks would carry over.
    FastImageCacheManager& m_cache = FastImageCacheManager::shared();

    QUrl media(const QString& path) const {
        // Every test address sits under /media/, the same prefix the faults below are keyed on.
        return QUrl(m_server.baseUrl() + QStringLiteral("/media/") + path);
    }
    // Counts logged requests whose path ends with the suffix. Callers pass a leading slash so that
    // "/banner.png" cannot also match a longer file name ending the same way.
    int requestsFor(const QString& path) const {
        int n = 0;
        for (const StandinRequest& r : m_server.requests())
            if (r.path.endsWith(path))
                ++n;
        return n;
    }
    // The answer of one load: absent when none came.
    std::optional<std::optional<QImage>> load(const QUrl& url) {
        // Shared so the callback may still write to it after load() returns. The outer optional
        // records whether any answer came; the inner one records whether it carried an image.
        Answer answer = std::make_shared<std::optional<std::optional<QImage>>>();
        m_cache.image(url, m_context.get(),
                      [answer](std::optional<QImage> image) { answer->emplace(image); });
        (void)QTest::qWaitFor([&] { return answer->has_value(); }, 10000);
        return *answer;
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(m_media.path()).filePath(name));
        // A failed QVERIFY returns from write() only: it marks the running test failed, but
        // initTestCase carries on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_media.isValid());
        write(QStringLiteral("banner.png"), MediaFixtures::pngBytes(QSize(120, 40), Qt::blue));
        write(QStringLiteral("other.png"), MediaFixtures::pngBytes(QSize(30, 20), Qt::red));
        // Begins with the PNG signature and then turns into text, which gives the "bytes that do
        // not decode" case.
        write(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\n this is not an image"));
        write(QStringLiteral("notes.txt"), QByteArray("plain text"));
        // Only the key and project are seeded; no collections are needed because every request
        // here targets the media directory.
        m_server.loadSeed(QJsonObject{{"apiKey", "k"}, {"projectId", "p"}});
        m_server.setMediaDir(m_media.path());
        QVERIFY(m_server.listen());
    }
    // Runs before every test. aSlowHostEndsAfterTheTimeOut shortens the timeout, so it is restored
    // to the default here.
    void init() {
        m_context = std::make_unique<QObject>();
        m_cache.clear();
        m_cache.setRequestTimeoutForTesting(FastImageCacheManager::kRequestTimeoutMs);
        m_server.clearFaults();
        m_server.clearRequests();
    }
    // Destroying the context after each test stops late answers from a test that gave up waiting.
    void cleanup() { m_context.reset(); }

    // The second load must be served from memory: the request count stays at 1 and only one entry
    // is held.
    void aCachedImageNeedsNoSecondRequest() {
        const QUrl url = media(QStringLiteral("banner.png"));
        const auto first = load(url);
        QVERIFY(first && first->has_value());
        QCOMPARE((*first)->size(), QSize(120, 40));
        QCOMPARE((*first)->pixelColor(5, 5), QColor(Qt::blue));
        QCOMPARE(requestsFor(QStringLiteral("/banner.png")), 1);
        QVERIFY(m_cache.cachedImage(url).has_value());

        const auto second = load(url);
        QVERIFY(second && second->has_value());
        QCOMPARE((*second)->size(), QSize(120, 40));
        QCOMPARE(requestsFor(QStringLiteral("/banner.png")), 1);
        QCOMPARE(m_cache.count(), 1);
    }

    // No image, nothing stored, and the next load asks again.
    void failuresGiveNoImageAndAreNotCached_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("drop");
        // Status 0 with no drop installs no fault, so the server answers from the files on disk;
        // missing.png simply does not exist there.
        QTest::newRow("missing file, text body") << "missing.png" << 0 << QByteArray() << QByteArray()
                                                 << false;
        QTest::newRow("error status with a text body")
            << "banner.png" << 503 << QByteArray("Service Unavailable") << QByteArray("text/plain")
            << false;
        // An image body under an error status still counts as a failure: the status decides, not
        // whether the bytes would decode.
        QTest::newRow("error status with an image body")
            << "banner.png" << 404 << MediaFixtures::pngBytes(QSize(4, 4), Qt::green)
            << QByteArray("image/png") << false;
        QTest::newRow("bytes that do not decode") << "broken.png" << 0 << QByteArray() << QByteArray()
                                                  << false;
        QTest::newRow("a text file") << "notes.txt" << 0 << QByteArray() << QByteArray() << false;
        // A 200 reply with an empty image/png body fails because there is nothing to decode.
        QTest::newRow("empty body") << "banner.png" << 200 << QByteArray() << QByteArray("image/png")
                                    << false;
        QTest::newRow("dropped connection") << "banner.png" << 0 << QByteArray() << QByteArray()
                                            << true;
    }
    void failuresGiveNoImageAndAreNotCached() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, drop);
        // A fault is set only when the row asks for a status or a drop; the other rows rely on
        // what the media directory serves.
        if (status || drop) {
            StandinFault fault;
            fault.status = status;
            fault.body = body;
            fault.contentType = contentType;
            fault.drop = drop;
            m_server.setFault(QStringLiteral("/media/") + path, fault);
        }
        const QUrl url = media(path);
        // Two attempts show that a failure is not remembered as a result: each load sends its own
        // request and both answer with no image.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const int before = requestsFor(QStringLiteral("/") + path);
            const auto answer = load(url);
            QVERIFY2(answer.has_value(), "no answer");
            QVERIFY(!answer->has_value());
            QVERIFY(!m_cache.cachedImage(url).has_value());
            // lastLoadFailed takes the URL string, while cachedImage takes the QUrl.
            QVERIFY(m_cache.lastLoadFailed(url.toString()));
            // The network layer sends a GET once more when the connection drops before the
            // answer, so a dropped load may count two requests; every load asks again.
            const int sent = requestsFor(QStringLiteral("/") + path) - before;
            if (drop)
                QVERIFY2(sent >= 1 && sent <= 2, qPrintable(QString::number(sent)));
            else
                QCOMPARE(sent, 1);
        }
        QCOMPARE(m_cache.count(), 0);

        // Once the link answers, it is no longer marked as failed.
        m_server.clearFaults();
        const QUrl good = media(QStringLiteral("banner.png"));
        (void)load(good);
        // Only the rows that failed on banner.png can show the failed mark being cleared; for
        // other paths the good load just runs.
        if (url == good) {
            QVERIFY(!m_cache.lastLoadFailed(good.toString()));
            QVERIFY(m_cache.cachedImage(good).has_value());
        }
    }

    void aSlowHostEndsAfterTheTimeOut() {
        // A 200 ms limit against a 3000 ms server delay: the manager must give up and answer empty
        // long before the server replies and within load()'s 10 s wait.
        m_cache.setRequestTimeoutForTesting(200);
        StandinFault slow;
        slow.delayMs = 3000;
        m_server.setFault(QStringLiteral("/media/other.png"), slow);
        const auto answer = load(media(QStringLiteral("other.png")));
        QVERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
        QCOMPARE(m_cache.count(), 0);
    }

    // Only web addresses are fetched: no request, no file read.
    void otherSchemesAreNotFetched_data() {
        QTest::addColumn<QUrl>("url");
        // Points at a real file, so a read would succeed if one were attempted.
        QTest::newRow("file") << QUrl::fromLocalFile(m_media.filePath(QStringLiteral("banner.png")));
        QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/resources/icons/photo.fill.svg"));
        QTest::newRow("relative") << QUrl(QStringLiteral("media/banner.png"));
        // Carries its bytes inline, yet still gets no image.
        QTest::newRow("data") << QUrl(QStringLiteral("data:image/png;base64,AAAA"));
    }
    void otherSchemesAreNotFetched() {
        QFETCH(QUrl, url);
        const auto answer = load(url);
        QVERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
        QCOMPARE(m_cache.count(), 0);
    }

    void holdsAtMostFiftyImages() {
        // One more distinct URL than the limit. The query part makes each URL its own entry while
        // the server returns the same file, so exactly one eviction must happen.
        const int total = FastImageCacheManager::kCountLimit + 1;
        for (int i = 0; i < total; ++i) {
            const auto answer =
                load(QUrl(media(QStringLiteral("other.png")).toString() + "?n=" + QString::number(i)));
            QVERIFY(answer && answer->has_value());
        }
        // Every load was a miss, so the request count equals the number of loads.
        QCOMPARE(requestsFor(QStringLiteral("/other.png")), total);
        QCOMPARE(m_cache.count(), FastImageCacheManager::kCountLimit);
        // The oldest entry made room for the newest.
        QVERIFY(!m_cache.cachedImage(QUrl(media(QStringLiteral("other.png")).toString() + "?n=0")));
        QVERIFY(m_cache.cachedImage(
            QUrl(media(QStringLiteral("other.png")).toString() + "?n=" + QString::number(total - 1))));
    }

    void noAnswerAfterTheContextIsGone() {
        bool answered = false;
        StandinFault slow;
        // The delay keeps the reply pending while the context is destroyed on the next lines.
        slow.delayMs = 200;
        m_server.setFault(QStringLiteral("/media/banner.png"), slow);
        m_cache.image(media(QStringLiteral("banner.png")), m_context.get(),
                      [&answered](std::optional<QImage>) { answered = true; });
        m_context.reset();
        // The fetch still completes and fills the cache; only the answer is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(m_cache.cachedImage(media(QStringLiteral("banner.png"))), 5000);
        // One more event pass lets any queued callback run before answered is checked.
        QCoreApplication::processEvents();
        QVERIFY(!answered);
    }

    void imageSourcesRoundTrip_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("plain") << "http://127.0.0.1:8/media/images/banner-1.png";
        QTest::newRow("query and fragment") << "https://cdn.example.org/a/b.png?x=1&y=%2F#f";
        QTest::newRow("non-ASCII path") << "https://cdn.example.org/صور/بانر.png";
    }
    // The source must be an image: URL whose host is the provider id and whose path is a single
    // segment with no slash or percent sign. The id must decode back to the exact URL, including
    // query, fragment and non-ASCII path, and the string overload must agree with the QUrl one.
    void imageSourcesRoundTrip() {
        QFETCH(QString, link);
        const QUrl url(link);
        const QUrl source = FastImageCacheManager::imageSourceFor(url);
        QCOMPARE(source.scheme(), QStringLiteral("image"));
        QCOMPARE(source.host(), FastImageCacheManager::providerId());
        // mid(1) drops the path's leading slash.
        const QString id = source.path().mid(1);
        QVERIFY(!id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('%')));
        QCOMPARE(FastImageCacheManager::urlFromImageId(id), std::optional<QUrl>(url));
        QCOMPARE(m_cache.imageSource(link), source);
    }

    // An empty id, an id that cannot be decoded, an empty link and text that is not a valid URL
    // all give nothing.
    void badImageIdsGiveNoLink() {
        QVERIFY(!FastImageCacheManager::urlFromImageId(QString()));
        QVERIFY(!FastImageCacheManager::urlFromImageId(QStringLiteral("**not base64**")));
        QVERIFY(m_cache.imageSource(QString()).isEmpty());
        QVERIFY(m_cache.imageSource(QStringLiteral("a link with blanks")).isEmpty());
    }
};

// Runs under a QCoreApplication, so everything above works without a GUI application.
QTEST_GUILESS_MAIN(TestFastImageCache)
#include "tst_fastimagecache.moc"
