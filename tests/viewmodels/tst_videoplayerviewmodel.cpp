/*
 * Tests VideoPlayerViewModel end to end. Data tables check the pure rules: time formatting, and
 * how a lesson link is routed to a native, web, missing-link or offline outcome. The native player
 * is then driven against real media that initTestCase generates into a temporary folder and a
 * StandinServer serves over loopback HTTP. Each test builds its own model, loads a source with
 * loadVideo and reads the result through the model's getters, the underlying QMediaPlayer, a
 * LogCapture of the log and a count of page trims. After every test, cleanup resets the offline
 * root and the trim delays so neither leaks into the next test.
 */
#include "HostileServer.h"
#include "PlayerMedia.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "platform/PageTrim.h"
#include "services/LocalHTTPServer.h"
#include "services/VideoDownloadService.h"
#include "viewmodels/LessonRouting.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

using Route = VideoPlayerViewModel::LessonRoute;
using Outcome = VideoPlayerViewModel::LessonRoute::Outcome;

namespace {

// The model's native player, as the media library makes it.
QMediaPlayer* mediaPlayer(const VideoPlayerViewModel& model) {
    // qobject_cast gives nullptr when avPlayer() holds no QMediaPlayer. Tests therefore use the
    // result both as the player and as the check that a native player exists; web sources give
    // null.
    return qobject_cast<QMediaPlayer*>(model.avPlayer());
}
// Upper bound in milliseconds for every wait on real decoding or network work. QTRY macros poll
// until the condition holds, so a fast machine passes quickly while a slow one gets the full
// thirty seconds.
constexpr int kMediaTimeout = 30000;
// Default web-player marker handed to routeOnline as settings would supply it; a link containing
// it is routed to the web view.
const QString kMarker = QStringLiteral("play.gumlet.io/embed");
// Default short-link host handed to routeOnline; the row that passes another host shows the rule
// uses the argument, not a fixed name.
const QString kShortHost = QStringLiteral("youtu.be");

// The C library's trim of free pages is replaced in this program by a count of its calls.
std::atomic<int> g_trims{0};
} // namespace

// Defining this C symbol in the test executable makes calls to it link here instead of to the C
// library, so each requested trim only bumps g_trims and returns 0.
extern "C" int malloc_trim(size_t) {
    // The counter is atomic, so calls from any thread are counted without a data race; tests reset
    // it with assignment and read it with load().
    ++g_trims;
    return 0;
}

// Qt Test runs initTestCase once, then each private slot in declaration order with init before and
// cleanup after it. Members therefore live for the whole run, and the media folder and server are
// shared by every test.
class TestVideoPlayerViewModel : public QObject {
    Q_OBJECT

    TempHome m_home;
    // Created in init and dropped in cleanup, so each test's contains() checks see only lines
    // logged during that test.
    std::unique_ptr<LogCapture> m_log;
    // Holds the generated lessons and the downloads folder; it and its contents are removed when
    // the object is destroyed at the end of the run.
    QTemporaryDir m_media;
    // Serves m_media over HTTP; it is created in initTestCase, so media() and baseUrl() must not
    // be used before that runs.
    std::unique_ptr<StandinServer> m_server;

    // Builds the served address of a file under m_media: "lessons/clip.mp4" becomes the server
    // base URL followed by "/media/lessons/clip.mp4".
    QUrl media(const QString& path) const {
        return QUrl(m_server->baseUrl() + QStringLiteral("/media/") + path);
    }
    // Download root for offline tests; the server exposes it as /media/downloads, which is the
    // base those tests pass to setOfflineRootForTesting.
    QString downloads() const { return m_media.filePath(QStringLiteral("downloads")); }
    void writeFile(const QString& path, const QByteArray& bytes) {
        // Missing parent folders are made first, so a file can be written inside a lesson folder
        // that does not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed QVERIFY here returns from this helper only; the calling test is marked failed
        // but keeps running.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // QFile's destructor closes the file at the end of scope, so the bytes are on disk before
        // the model reads them.
        file.write(bytes);
    }
    // A player that has really started: its length is known and time moves.
    void waitUntilPlaying(VideoPlayerViewModel& model) {
        QTRY_VERIFY_WITH_TIMEOUT(model.isPlaying(), kMediaTimeout);
        // The generated clip is five seconds long, so duration must settle on exactly 5 after
        // whole-second rounding. A currentTime of at least 1 shows the clock moved past the first
        // second.
        QTRY_COMPARE_WITH_TIMEOUT(qint64(model.duration()), qint64(5), kMediaTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(model.currentTime() >= 1, kMediaTimeout);
        QVERIFY(!model.hasError());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_media.isValid());
        // PlayerMedia::make writes the media the tests load from lessons: clip.mp4 and
        // clip/index.m3u8. A failure in initTestCase skips every test, with this message.
        QVERIFY2(PlayerMedia::make(m_media.filePath(QStringLiteral("lessons"))),
                 "ffmpeg could not make the fixtures");
        m_server = std::make_unique<StandinServer>();
        // The server root is the whole temporary folder, so both lessons and downloads are
        // reachable below /media/.
        m_server->setMediaDir(m_media.path());
        QVERIFY(m_server->listen());
    }
    // A fresh capture per test keeps log lines of an earlier test from satisfying a later check.
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup() {
        m_log.reset();
        // Clearing the offline root stops one test's downloads folder from steering another test's
        // offline loads; the PageTrim delays are reset for the same reason.
        VideoPlayerViewModel::setOfflineRootForTesting({}, {});
        PageTrim::setDelaysForTesting(0, 0);
    }

    // ---- pure rules ----------------------------------------------------------------------

    void formatTime_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00";
        // Fractions below a minute do not round up: 59.9 s is still 00:59.
        QTest::newRow("just under a minute") << 59.9 << "00:59";
        QTest::newRow("a minute and one") << 61.0 << "01:01";
        // Minutes are not folded into hours: 3725 s is 62 minutes and 5 seconds, shown as 62:05.
        QTest::newRow("no hour field") << 3725.0 << "62:05";
        // Non-finite input, positive, negative or NaN, gives 00:00.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "00:00";
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << "00:00";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "00:00";
        // Fractions are dropped, not rounded: 125.99 s counts as 125 s, which is 2 min 5 s.
        QTest::newRow("cut toward zero") << 125.99 << "02:05";
    }
    void formatTime() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // formatTime is static, so it is checked without building a model.
        QCOMPARE(VideoPlayerViewModel::formatTime(seconds), text);
    }

    void routing_data() {
        // Each row gives routeOnline's inputs (link, connectivity, offline setting, marker, short
        // host) and the expected outcome and played URL. Played is empty where no source is
        // expected.
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("offlineMode");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("shortHost");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("played");

        // Outcomes are stored as int, so the enum needs no metatype registration for a QTest
        // column; routing() compares them as ints.
        const int native = int(Outcome::Native), web = int(Outcome::Web),
                  missing = int(Outcome::MissingLink), offline = int(Outcome::Offline);
        const QString mp4 = QStringLiteral("https://cdn.example.org/lesson.mp4");
        QTest::newRow("mp4") << mp4 << true << false << kMarker << kShortHost << native << mp4;
        QTest::newRow("hls") << "https://cdn.example.org/a/index.m3u8" << true << false
                             << kMarker << kShortHost << native
                             << "https://cdn.example.org/a/index.m3u8";
        // Both a missing network and the offline setting give Offline. The blank-link row below
        // shows that Offline is chosen ahead of MissingLink.
        QTest::newRow("no network") << mp4 << false << false << kMarker << kShortHost << offline
                                    << "";
        QTest::newRow("offline mode") << mp4 << true << true << kMarker << kShortHost << offline
                                      << "";
        QTest::newRow("offline wins over a blank link") << "  " << false << false << kMarker
                                                        << kShortHost << offline << "";
        QTest::newRow("empty") << "" << true << false << kMarker << kShortHost << missing << "";
        QTest::newRow("blanks only") << "   \n\t " << true << false << kMarker << kShortHost
                                     << missing << "";
        // Surrounding whitespace, newlines and carriage returns included, is trimmed before
        // parsing, so the played URL is the bare address.
        QTest::newRow("trimmed") << "\n  " + mp4 + "  \r\n" << true << false << kMarker
                                 << kShortHost << native << mp4;
        // Plain text and links with file, javascript or rtsp schemes each give MissingLink, not a
        // native or web source.
        QTest::newRow("not a url") << "نص عادي" << true << false << kMarker << kShortHost
                                   << missing << "";
        QTest::newRow("file scheme") << "file:///etc/passwd" << true << false << kMarker
                                     << kShortHost << missing << "";
        QTest::newRow("javascript scheme") << "javascript:alert(1)" << true << false << kMarker
                                           << kShortHost << missing << "";
        QTest::newRow("rtsp scheme") << "rtsp://cam.example.org/live" << true << false
                                     << kMarker << kShortHost << missing << "";
        // A link containing the marker goes to the web view, with the link unchanged as the page
        // URL.
        QTest::newRow("hosted player") << "https://play.gumlet.io/embed/abc123" << true << false
                                       << kMarker << kShortHost << web
                                       << "https://play.gumlet.io/embed/abc123";
        QTest::newRow("youtube") << "https://www.youtube.com/embed/xyz" << true << false
                                 << kMarker << kShortHost << web
                                 << "https://www.youtube.com/embed/xyz";
        // The word youtube is matched anywhere in the link, query included. The match is
        // case-sensitive, so the capitalised form in a path stays native.
        QTest::newRow("youtube in the query") << "https://example.org/v?from=youtube" << true
                                              << false << kMarker << kShortHost << web
                                              << "https://example.org/v?from=youtube";
        QTest::newRow("capitals do not match") << "https://example.org/YouTube/clip.mp4" << true
                                               << false << kMarker << kShortHost << native
                                               << "https://example.org/YouTube/clip.mp4";
        QTest::newRow("short link") << "https://youtu.be/xyz" << true << false << kMarker
                                    << kShortHost << web << "https://youtu.be/xyz";
        // The marker comes from the argument: a custom marker sends its own link to the web view.
        // With another marker configured, a link carrying the default one is just a native link.
        QTest::newRow("marker from the settings")
            << "http://127.0.0.1:9/media/own-player/embed/a.html" << true << false
            << "own-player/embed" << kShortHost << web
            << "http://127.0.0.1:9/media/own-player/embed/a.html";
        QTest::newRow("default marker not configured")
            << "https://play.gumlet.io/embed/abc" << true << false << "other/embed"
            << kShortHost << native << "https://play.gumlet.io/embed/abc";
        // The short host is also taken from the argument, so any host passed in routes its links
        // to the web view.
        QTest::newRow("short host from the settings") << "https://short.example/xyz" << true
                                                      << false << kMarker << "short.example"
                                                      << web << "https://short.example/xyz";
    }
    void routing() {
        QFETCH(QString, link);
        QFETCH(bool, connected);
        QFETCH(bool, offlineMode);
        QFETCH(QString, marker);
        QFETCH(QString, shortHost);
        QFETCH(int, outcome);
        QFETCH(QString, played);
        // routeOnline is static, so the routing rule is checked with no model and no network.
        const Route route =
            VideoPlayerViewModel::routeOnline(link, connected, offlineMode, marker, shortHost);
        QCOMPARE(int(route.outcome), outcome);
        // Offline and MissingLink carry a fixed error text and no source. Web and Native carry a
        // source whose kind and URL are checked against the row.
        switch (route.outcome) {
        case Outcome::Offline:
            QCOMPARE(route.errorMessage, VideoPlayerViewModel::kOfflineText);
            QVERIFY(!route.source);
            break;
        case Outcome::MissingLink:
            QCOMPARE(route.errorMessage, VideoPlayerViewModel::kMissingLinkText);
            QVERIFY(!route.source);
            break;
        case Outcome::Web:
            QVERIFY(route.source);
            QCOMPARE(route.source->kind(), VideoSourceType::Kind::WebGumletDRM);
            QCOMPARE(route.source->url(), QUrl(played));
            break;
        case Outcome::Native:
            QVERIFY(route.source);
            QCOMPARE(route.source->kind(), VideoSourceType::Kind::OnlineAVPlayer);
            QCOMPARE(route.source->url(), QUrl(played));
            break;
        }
    }

    // ---- the native player against real media --------------------------------------------

    void playsMp4AndPauses() {
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        QVERIFY(mediaPlayer(model));
        QVERIFY(!model.hasWebView());
        // The log line shows the native path was taken. Only the loopback prefix is compared,
        // because the server's port changes per run.
        QVERIFY(m_log->contains(QStringLiteral(
            "🎬 [VideoPlayerViewModel] Loading online AVPlayer URL: http://127.0.0.1:")));
        waitUntilPlaying(model);
        // -1 means no subtitle track is selected for the lesson.
        QCOMPARE(mediaPlayer(model)->activeSubtitleTrack(), -1);

        // pause updates isPlaying at once, while the player reaches PausedState asynchronously,
        // hence the polling compare.
        model.pause();
        QVERIFY(!model.isPlaying());
        QTRY_COMPARE(mediaPlayer(model)->playbackState(), QMediaPlayer::PausedState);
        const double pausedAt = model.currentTime();
        QTest::qWait(1500); // the observer keeps reporting: a paused player stays put
        // Positions are published in whole seconds, so a change under one second means the paused
        // player did not advance.
        QVERIFY(std::abs(model.currentTime() - pausedAt) < 1.0);

        // Toggling from paused resumes; the model publishes the new state before the player
        // confirms it.
        model.togglePlayPause();
        QVERIFY(model.isPlaying());
        QTRY_COMPARE(mediaPlayer(model)->playbackState(), QMediaPlayer::PlayingState);
    }

    void playsHls() {
        VideoPlayerViewModel model;
        // The HLS playlist goes through the same native route as the mp4 file and must reach the
        // same playing state.
        model.loadVideo(
            VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip/index.m3u8"))));
        waitUntilPlaying(model);
    }

    // The overlay attaches its video output when it hears of a new player, as the native
    // surface does: the player has no source yet then, so its pipeline is built with that
    // output and the first picture reaches it.
    void videoOutputIsAttachedBeforeTheSource() {
        VideoPlayerViewModel model;
        QVideoSink sink;
        // A scheme-only sentinel that differs from the empty QUrl, so the compare below fails if
        // the handler never ran.
        QUrl sourceWhenAttached(QStringLiteral("unset:"));
        bool attachedWhenSourceSet = false;
        connect(&model, &VideoPlayerViewModel::surfaceChanged, this, [&] {
            QMediaPlayer* player = mediaPlayer(model);
            // Acts only on the first surfaceChanged that brings a player without an output, so
            // later emissions neither reattach nor add connections.
            if (!player || player->videoOutput())
                return;
            sourceWhenAttached = player->source();
            player->setVideoOutput(&sink);
            // Evaluated when the source is set: true only if the sink was still the player's
            // output at that moment.
            connect(player, &QMediaPlayer::sourceChanged, &sink,
                    [&, player] { attachedWhenSourceSet = player->videoOutput() == &sink; });
        });
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        // An empty source at attach time shows surfaceChanged is emitted before loadVideo gives
        // the player its media.
        QCOMPARE(sourceWhenAttached, QUrl());
        QVERIFY(attachedWhenSourceSet);
        // A valid frame in the sink shows that pictures reach the output attached before the
        // source.
        QTRY_VERIFY_WITH_TIMEOUT(sink.videoFrame().isValid(), kMediaTimeout);
        // Releases the player while both locals still exist; sink is destroyed before model
        // because locals die in reverse order.
        model.cleanupPlayer();
    }

    // Whole seconds only: reports inside the second already shown change nothing.
    void wholeSecondRule() {
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        // Paused right away, so the values fed to observeTime below are the only ones that count.
        model.pause();
        // seek publishes its target as given (12.7); observer reports are what go through the
        // whole-second rule.
        model.seek(12.7);
        QCOMPARE(model.currentTime(), 12.7);
        // 12.9 lies in the same whole second as the 12.7 shown, so the time stays. The length 100
        // is taken as the first known duration.
        model.observeTime(12.9, 100);
        QCOMPARE(model.currentTime(), 12.7);
        QCOMPARE(model.duration(), 100.0);
        // 13.0 starts a new second and is taken. 100.6 counts as whole second 100, the length
        // already shown, so duration stays 100.
        model.observeTime(13.0, 100.6);
        QCOMPARE(model.currentTime(), 13.0);
        QCOMPARE(model.duration(), 100.0);
        // NaN and infinite reports are ignored, keeping the last good position and length.
        model.observeTime(std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity());
        QCOMPARE(model.currentTime(), 13.0);
        QCOMPARE(model.duration(), 100.0);

        VideoPlayerViewModel shortOne;
        shortOne.observeTime(0.2, 0.6); // under one second: the length stays unknown
        QCOMPARE(shortOne.duration(), 0.0);
        // 0.2 lies inside second zero, so the position stays at its start value as well.
        QCOMPARE(shortOne.currentTime(), 0.0);
    }

    void seekSteps_data() {
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("length");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<double>("landed");
        QTest::newRow("forward inside") << 20.0 << 100.0 << true << 30.0;
        // Forward steps stop at the known length: 95+10 and 97+10 both land on 100.
        QTest::newRow("forward to the end") << 95.0 << 100.0 << true << 100.0;
        QTest::newRow("forward 3 s before the end") << 97.0 << 100.0 << true << 100.0;
        // A length of 0 means unknown and sets no cap: 3+10 lands on 13.
        QTest::newRow("forward, length unknown") << 3.0 << 0.0 << true << 13.0;
        QTest::newRow("back inside") << 30.0 << 100.0 << false << 20.0;
        // Backward steps stop at zero: 4-10 lands on 0.
        QTest::newRow("back below zero") << 4.0 << 100.0 << false << 0.0;
        // An unknown length does not affect going back: 14-10 is 4.
        QTest::newRow("back, length unknown") << 14.0 << 0.0 << false << 4.0;
    }
    void seekSteps() {
        QFETCH(double, at);
        QFETCH(double, length);
        QFETCH(bool, forward);
        QFETCH(double, landed);
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        // Without a pause the real player could report times that change the starting point.
        model.pause();
        // Position and length as the observer would have reported them (no event turn between,
        // so the real player's reports cannot interfere).
        model.observeTime(at, length);
        QCOMPARE(model.currentTime(), at);
        QCOMPARE(model.duration(), length);
        if (forward)
            model.seekForward(10);
        else
            model.seekBackward(10);
        // The landing is read from the published time straight away, without waiting for the
        // player's own seek.
        QCOMPARE(model.currentTime(), landed);
    }

    void seekOnRealMedia() {
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        waitUntilPlaying(model);
        model.pause();
        // The player's position is in milliseconds; the 3.5 s seek must land within 300 ms of
        // 3500.
        model.seek(3.5);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(mediaPlayer(model)->position() - 3500) < 300,
                                 kMediaTimeout);
        // From 3.5 s a ten-second step back stops at 0, at once in the model and, by polling, in
        // the player.
        model.seekBackward(10);
        QCOMPARE(model.currentTime(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(mediaPlayer(model)->position() < 300, kMediaTimeout);
    }

    void withoutPlayerNothingMoves() {
        VideoPlayerViewModel model;
        // With no source loaded, observeTime still sets the time to 5, while seek and both steps
        // leave it there.
        model.observeTime(5, 50);
        model.seek(20);
        model.seekForward(10);
        model.seekBackward(2);
        QCOMPARE(model.currentTime(), 5.0);
        // Play state is plain model state here: toggling flips it even with no player to obey.
        model.togglePlayPause();
        QVERIFY(model.isPlaying());
        model.togglePlayPause();
        QVERIFY(!model.isPlaying());
    }

    void volumeLimits_data() {
        QTest::addColumn<float>("asked");
        QTest::addColumn<float>("published");
        // Volume is limited to 0..1; NaN becomes 0 rather than reaching the audio output.
        QTest::newRow("above one") << 1.7f << 1.0f;
        QTest::newRow("below zero") << -0.2f << 0.0f;
        QTest::newRow("inside") << 0.4f << 0.4f;
        QTest::newRow("zero") << 0.0f << 0.0f;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
    }
    void volumeLimits() {
        QFETCH(float, asked);
        QFETCH(float, published);
        VideoPlayerViewModel model;
        model.setVolume(asked); // also without a player
        QCOMPARE(model.volume(), published);
        // A volume set before loading is applied to the new player's audio output.
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        QCOMPARE(mediaPlayer(model)->audioOutput()->volume(), published);
        // Setting 0.25 first makes the next call a real change, so the limit is checked on the
        // update path as well as at creation.
        model.setVolume(0.25f);
        model.setVolume(asked);
        QCOMPARE(model.volume(), published);
        QCOMPARE(mediaPlayer(model)->audioOutput()->volume(), published);
    }

    void speed() {
        VideoPlayerViewModel model;
        // The label is the rate with two decimals and an x: 1.00x by default.
        QCOMPARE(model.speedLabel(), QStringLiteral("1.00x"));
        model.setPlaybackSpeed(0.75f); // also without a player
        // The rate is kept by the model even with no player to apply it to.
        QCOMPARE(model.playbackRate(), 0.75f);
        QCOMPARE(model.speedLabel(), QStringLiteral("0.75x"));
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        // The player takes the rate once its media is loaded (one given earlier is ignored).
        QTRY_COMPARE_WITH_TIMEOUT(mediaPlayer(model)->playbackRate(), 0.75, kMediaTimeout);
        waitUntilPlaying(model);
        model.pause();
        QTRY_COMPARE(mediaPlayer(model)->playbackState(), QMediaPlayer::PausedState);
        // A speed chosen while paused sets the rate and plays.
        model.setPlaybackSpeed(2.0f);
        QCOMPARE(model.playbackRate(), 2.0f);
        QCOMPARE(model.speedLabel(), QStringLiteral("2.00x"));
        // Unlike at load time, the rate reaches the player at once.
        QCOMPARE(mediaPlayer(model)->playbackRate(), 2.0);
        // isPlaying is polled because resuming goes through the player.
        QTRY_VERIFY_WITH_TIMEOUT(model.isPlaying(), kMediaTimeout);
    }

    void secondSourceReplacesFirst() {
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        waitUntilPlaying(model);
        // QPointer clears itself when the player is deleted, so the release can be observed
        // without touching freed memory.
        QPointer<QMediaPlayer> first = mediaPlayer(model);
        QCOMPARE(first->playbackState(), QMediaPlayer::PlayingState);

        QSignalSpy surface(&model, &VideoPlayerViewModel::surfaceChanged);
        const QUrl page(QStringLiteral("https://play.gumlet.io/embed/abc"));
        model.loadVideo(VideoSourceType::webGumletDRM(page));
        // Switching the source kind emits at least one surfaceChanged, so views can swap the video
        // output for the page.
        QVERIFY(!surface.isEmpty());
        QVERIFY(!model.avPlayer());
        QVERIFY(model.hasWebView());
        QCOMPARE(model.webBaseUrl(), page);
        // Position and length reset to 0 for the new source, and the web source starts in the
        // playing state.
        QCOMPARE(model.currentTime(), 0.0);
        QCOMPARE(model.duration(), 0.0);
        QVERIFY(model.isPlaying());
        // currentSourceType compares equal to a freshly built source of the same kind and URL.
        QVERIFY(model.currentSourceType() == VideoSourceType::webGumletDRM(page));
        // The first player was paused and is released.
        QTRY_VERIFY(!first);

        // The web source: play state only, no position.
        model.togglePlayPause();
        QVERIFY(!model.isPlaying());
        // A web source has no position, so seek leaves the time at 0.
        model.seek(30);
        QCOMPARE(model.currentTime(), 0.0);

        // And back to a media source: the page goes.
        model.loadVideo(
            VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip/index.m3u8"))));
        QVERIFY(!model.hasWebView());
        QVERIFY(mediaPlayer(model));
        // Leaving the web source clears the page HTML as well as the web view flag.
        QVERIFY(model.webPageHtml().isEmpty());
    }

    // A lesson that opens, native or web, calls off the trim that the close of the one before
    // set going (the new lesson would fault its buffers in anew while it starts); its own close
    // sets one going again.
    void anOpeningLessonCallsOffTheTrimToCome_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("next");
        // The nested loops make four rows, one for each pairing of the closing kind with the
        // opening kind.
        for (const char* before : {"native", "web"})
            for (const char* next : {"native", "web"})
                QTest::addRow("%s, then %s", before, next) << before << next;
    }
    void anOpeningLessonCallsOffTheTrimToCome() {
        QFETCH(QString, before);
        QFETCH(QString, next);
        // All free pages go back this long after a close.
        constexpr int kDelayMs = 1000;
        // Both delays are well under the two-second wait below, so a trim still scheduled from the
        // first close would fire during that wait.
        PageTrim::setDelaysForTesting(kDelayMs / 2,
                                      kDelayMs); // and none left from the tests before
        // Reset after the delays are set, so only trims from this test are counted.
        g_trims = 0;
        // Loads the same mp4 address either way; the web kind uses it only as a page URL. The
        // lambda returns whether the matching surface was made, for QVERIFY.
        const auto load = [this](VideoPlayerViewModel& model, const QString& kind) {
            const QUrl address = media(QStringLiteral("lessons/clip.mp4"));
            model.loadVideo(kind == QLatin1String("web")
                                ? VideoSourceType::webGumletDRM(address)
                                : VideoSourceType::onlineAVPlayer(address));
            return kind == QLatin1String("web") ? model.hasWebView()
                                                : mediaPlayer(model) != nullptr;
        };
        {
            // The inner scope destroys the first model right after its close, so only the trim
            // that close set going remains.
            VideoPlayerViewModel first;
            QVERIFY(load(first, before));
            // Lets the first lesson run briefly before it is closed.
            QTest::qWait(200);
            first.cleanupPlayer();
        }
        // Delivers events queued by the close before the second lesson opens.
        QCoreApplication::processEvents();
        VideoPlayerViewModel second;
        QVERIFY(load(second, next));
        // Waiting twice the longer delay lets any scheduled trim fire; a count of 0 shows the
        // opening called it off.
        QTest::qWait(kDelayMs * 2);
        QCOMPARE(g_trims.load(), 0);
        second.cleanupPlayer();
        // The second close sets one trim going, which must be counted within ten times the delay.
        QTRY_COMPARE_WITH_TIMEOUT(g_trims.load(), 1, kDelayMs * 10);
    }

    void cleanupTwice() {
        VideoPlayerViewModel model;
        // Rate and volume are set first to show that cleanup keeps these preferences while it
        // resets playback state.
        model.setPlaybackSpeed(1.25f);
        model.setVolume(0.5f);
        model.loadVideo(VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/clip.mp4"))));
        waitUntilPlaying(model);
        QPointer<QMediaPlayer> player = mediaPlayer(model);
        model.cleanupPlayer();
        QVERIFY(!model.avPlayer());
        QVERIFY(!model.isPlaying());
        QCOMPARE(model.currentTime(), 0.0);
        QCOMPARE(model.duration(), 0.0);
        // A second cleanup with no player left changes nothing.
        model.cleanupPlayer();
        QVERIFY(!model.avPlayer());
        QCOMPARE(model.playbackRate(), 1.25f);
        QCOMPARE(model.volume(), 0.5f);
        // The released player is deleted later, so its QPointer is polled until it clears.
        QTRY_VERIFY(!player);
        QTest::qWait(1200); // no observer left to report a position
        QCOMPARE(model.currentTime(), 0.0);
    }

    // ---- offline route -------------------------------------------------------------------

    void offlineRoute_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("suffix"); // empty: the missing-file message
        // When a folder holds both local.m3u8 and video.mp4, the playlist is chosen. Other names,
        // such as video.m3u8, do not count as a local copy.
        QTest::newRow("playlist wins") << QStringList{"local.m3u8", "video.mp4"}
                                       << "/local.m3u8";
        QTest::newRow("file only") << QStringList{"video.mp4"} << "/video.mp4";
        QTest::newRow("empty folder") << QStringList{} << "";
        QTest::newRow("other files only") << QStringList{"video.m3u8", "audio.m3u8"} << "";
    }
    void offlineRoute() {
        QFETCH(QStringList, files);
        QFETCH(QString, suffix);
        // Each row gets its own lesson folder named from the data tag with spaces turned into
        // dashes; "file only" becomes lesson_file-only.
        const QString id = QStringLiteral("lesson_%1").arg(QTest::currentDataTag()).replace(
            QLatin1Char(' '), QLatin1Char('-'));
        const QString folder = downloads() + QLatin1Char('/') + id;
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : files)
            writeFile(folder + QLatin1Char('/') + name, "x");
        const QString base = m_server->baseUrl() + QStringLiteral("/media/downloads");
        // The model maps a task folder under downloads() to an address under base.
        VideoPlayerViewModel::setOfflineRootForTesting(downloads(), base);

        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::offlineLocalServer(id));
        QVERIFY(m_log->contains(
            QStringLiteral("🎬 [VideoPlayerViewModel] Initializing offline playback for taskId: ") +
            id));
        // An empty suffix marks the rows where no usable file exists.
        if (suffix.isEmpty()) {
            QCOMPARE(model.errorMessage(), VideoPlayerViewModel::kLocalFileMissingText);
            QVERIFY(model.hasError());
            QVERIFY(!model.avPlayer());
            QVERIFY(m_log->contains(
                QStringLiteral("❌ [VideoPlayerViewModel] Local video file missing for taskId: ") +
                id));
            return;
        }
        // The expected address is base, task id and chosen file, for example base +
        // "/lesson_file-only/video.mp4".
        const QString address = base + QLatin1Char('/') + id + suffix;
        QVERIFY(mediaPlayer(model));
        QCOMPARE(mediaPlayer(model)->source(), QUrl(address));
        QVERIFY(m_log->contains(
            QStringLiteral("🎬 [VideoPlayerViewModel] Playing offline video via local server: ") +
            address));
    }

    void offlineMissingFolderAndUnsafeIds_data() {
        QTest::addColumn<QString>("id");
        // A folder that was never made, an empty id and ids with parent references each give the
        // missing-file message and no player.
        QTest::newRow("no folder") << "never-downloaded";
        QTest::newRow("empty id") << "";
        QTest::newRow("parent folder") << "..";
        QTest::newRow("path") << "../lessons/clip";
    }
    void offlineMissingFolderAndUnsafeIds() {
        QFETCH(QString, id);
        VideoPlayerViewModel::setOfflineRootForTesting(
            downloads(), m_server->baseUrl() + QStringLiteral("/media/downloads"));
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::offlineLocalServer(id));
        QCOMPARE(model.errorMessage(), VideoPlayerViewModel::kLocalFileMissingText);
        QVERIFY(!model.avPlayer());
    }

    // A real download played back through an HTTP server of the folder.
    void offlinePlaysRealFiles() {
        const QString id = QStringLiteral("real_q0");
        const QString folder = downloads() + QLatin1Char('/') + id;
        QVERIFY(QDir().mkpath(folder));
        // The real clip is copied under the name video.mp4, so playback goes through the served
        // downloads folder.
        QVERIFY(QFile::copy(m_media.filePath(QStringLiteral("lessons/clip.mp4")),
                            folder + QStringLiteral("/video.mp4")));
        VideoPlayerViewModel::setOfflineRootForTesting(
            downloads(), m_server->baseUrl() + QStringLiteral("/media/downloads"));
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::offlineLocalServer(id));
        waitUntilPlaying(model);
    }

    // ---- failures show -------------------------------------------------------------------

    // The web page's pre-check: only a page that cannot be reached at all, or that its host
    // says is gone (404, 410), shows the error card; any other answer to the bare request
    // leaves the page to the web view, which may well play it.
    void webPageCheck_data() {
        QTest::addColumn<QString>("kind"); // answer, redirect, refused, silent, hang-up
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("card");
        QTest::newRow("200") << "answer" << 200 << false;
        QTest::newRow("204") << "answer" << 204 << false;
        QTest::newRow("400") << "answer" << 400 << false;
        QTest::newRow("401") << "answer" << 401 << false;
        QTest::newRow("403 (bot protection)") << "answer" << 403 << false;
        QTest::newRow("405") << "answer" << 405 << false;
        QTest::newRow("429") << "answer" << 429 << false;
        QTest::newRow("500") << "answer" << 500 << false;
        QTest::newRow("503") << "answer" << 503 << false;
        QTest::newRow("404") << "answer" << 404 << true;
        QTest::newRow("410") << "answer" << 410 << true;
        // For redirects, status is what the target answers; 0 sends the redirect to a closed port
        // instead.
        QTest::newRow("redirect to a page") << "redirect" << 200 << false;
        QTest::newRow("redirect to a missing page") << "redirect" << 404 << true;
        QTest::newRow("redirect to a refusing host") << "redirect" << 0 << true;
        QTest::newRow("refused connection") << "refused" << 0 << true;
        // The silent host accepts the connection but never answers; the 1500 ms load timeout below
        // turns that into a card.
        QTest::newRow("no answer (timeout)") << "silent" << 0 << true;
        QTest::newRow("closed without an answer") << "hang-up" << 0 << true;
    }
    void webPageCheck() {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(bool, card);

        HostileServer host;
        HostileServer target; // where a redirect leads
        QUrl page;
        // Returns a loopback port that was just free and is now closed, so a connection to it is
        // refused.
        const auto closedPort = [] {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            const quint16 port = closed.serverPort();
            closed.close(); // nothing listens there now
            return port;
        };
        if (kind == QLatin1String("answer")) {
            host.status = status;
            host.contentType = "text/html";
            // A 204 answer carries no body, matching its meaning of no content.
            host.body = status == 204 ? QByteArray() : QByteArray("<html>page</html>");
        } else if (kind == QLatin1String("redirect")) {
            target.status = status;
            target.contentType = "text/html";
            target.body = "<html>page</html>";
            QVERIFY(target.listen());
            host.mode = HostileServer::Mode::redirect;
            host.status = 302;
            // A status of 0 points the redirect at a closed port; any other status points it at
            // the target's page.
            host.location = status == 0
                                ? QStringLiteral("http://127.0.0.1:%1/embed/b")
                                      .arg(closedPort())
                                      .toUtf8()
                                : (target.baseUrl() + QStringLiteral("/embed/b")).toUtf8();
        } else if (kind == QLatin1String("silent")) {
            host.mode = HostileServer::Mode::silent;
        } else if (kind == QLatin1String("hang-up")) {
            host.mode = HostileServer::Mode::hangUp;
        }
        QVERIFY(host.listen());
        // The refused case needs no host at all; it points straight at a closed port.
        page = kind == QLatin1String("refused")
                   ? QUrl(QStringLiteral("http://127.0.0.1:%1/embed/a").arg(closedPort()))
                   : QUrl(host.baseUrl() + QStringLiteral("/embed/a"));

        VideoPlayerViewModel model;
        // A short load timeout keeps the silent case from running the full media timeout.
        model.setLoadTimeout(1500);
        model.loadVideo(VideoSourceType::webGumletDRM(page));
        QVERIFY(model.hasWebView());
        // The check runs asynchronously: the web view exists at once, and isCheckingWebPage stays
        // true until the answer, or its absence, is judged.
        QVERIFY(model.isCheckingWebPage());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCheckingWebPage(), kMediaTimeout);
        QCOMPARE(model.hasError(), card);
        if (card) {
            QCOMPARE(model.errorMessage(), VideoPlayerViewModel::kPageFailedText);
            // A card also stops the play state.
            QVERIFY(!model.isPlaying());
            QVERIFY(m_log->contains(
                QStringLiteral("❌ [VideoPlayerViewModel] Web page failed to load: ")));
        } else {
            QVERIFY(model.isPlaying());
            QVERIFY(model.hasWebView());
        }
        // The network stack asks once more when a host hangs up before any answer.
        if (kind == QLatin1String("hang-up"))
            QVERIFY(host.requestCount() >= 1);
        else if (kind != QLatin1String("refused"))
            QCOMPARE(host.requestCount(), 1);
    }

    void refusedHostShowsError() {
        // Opens and closes a listener to obtain a loopback port with nothing behind it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close(); // nothing listens there now
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::onlineAVPlayer(
            QUrl(QStringLiteral("http://127.0.0.1:%1/lesson.mp4").arg(port))));
        // A refused connection is reported with the stream text once the player fails.
        QTRY_COMPARE_WITH_TIMEOUT(model.errorMessage(), VideoPlayerViewModel::kStreamFailedText,
                                  kMediaTimeout);
        QVERIFY(m_log->contains(QStringLiteral("❌ [VideoPlayerViewModel] Playback failed: ")));
        // Buffering is cleared once the failure is shown.
        QVERIFY(!model.isBuffering());
    }

    void missingFileShowsError() {
        VideoPlayerViewModel model;
        // The server has no such file; the player's failure is reported with the stream text.
        model.loadVideo(
            VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/not-there.mp4"))));
        QTRY_VERIFY_WITH_TIMEOUT(model.hasError(), kMediaTimeout);
        QCOMPARE(model.errorMessage(), VideoPlayerViewModel::kStreamFailedText);
    }

    void undecodableShowsError() {
        // 64 KiB of one repeated byte is not a valid mp4 container.
        writeFile(m_media.filePath(QStringLiteral("lessons/broken.mp4")),
                  QByteArray(64 * 1024, 'z'));
        VideoPlayerViewModel model;
        model.loadVideo(
            VideoSourceType::onlineAVPlayer(media(QStringLiteral("lessons/broken.mp4"))));
        QTRY_VERIFY_WITH_TIMEOUT(model.hasError(), kMediaTimeout);
        // The pipeline reports garbage either as a format or as a resource failure.
        QVERIFY2(model.errorMessage() == VideoPlayerViewModel::kDecodeFailedText ||
                     model.errorMessage() == VideoPlayerViewModel::kStreamFailedText,
                 qPrintable(model.errorMessage()));
    }

    // A download that the media player cannot play says that the copy is at fault, not the
    // internet connection.
    void undecodableDownloadSaysTheCopyIsDamaged() {
        const QString id = QStringLiteral("garbled_q0");
        writeFile(downloads() + QLatin1Char('/') + id + QStringLiteral("/video.mp4"),
                  QByteArray(64 * 1024, 'z'));
        VideoPlayerViewModel::setOfflineRootForTesting(
            downloads(), m_server->baseUrl() + QStringLiteral("/media/downloads"));
        VideoPlayerViewModel model;
        model.loadVideo(VideoSourceType::offlineLocalServer(id));
        QTRY_VERIFY_WITH_TIMEOUT(model.hasError(), kMediaTimeout);
        // Offline, a decode failure gets LessonRouting's offline text instead of the stream text
        // used online.
        QCOMPARE(model.errorMessage(), LessonRouting::kOfflinePlaybackFailedText);
    }

    // A real download played through the program's own loopback server that then fails: only
    // a copy that cannot be decoded may be damaged, one found shorter than stored is offered
    // again, and any other failure (here the load watchdog of a busy machine) leaves the copy
    // alone, since offline it could not be downloaded again.
    void offlinePlaybackFailureTexts_data() {
        QTest::addColumn<QString>("damage"); // "garbled", "cut" or none
        QTest::addColumn<int>("loadTimeoutMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("cannot be decoded")
            << "garbled" << kMediaTimeout << LessonRouting::kOfflinePlaybackFailedText;
        QTest::newRow("shorter than stored")
            << "cut" << kMediaTimeout << LessonRouting::kDamagedCopyText;
        QTest::newRow("no answer in time")
            << "" << 1 << LessonRouting::kOfflinePlaybackUnavailableText;
    }
    void offlinePlaybackFailureTexts() {
        QFETCH(QString, damage);
        QFETCH(int, loadTimeoutMs);
        QFETCH(QString, text);
        const QString id = QStringLiteral("stored_%1").arg(QTest::currentDataTag()).replace(
            QLatin1Char(' '), QLatin1Char('-'));
        // The shared download service and the program's own loopback server are used, so the whole
        // download-then-play path runs.
        VideoDownloadService& downloads = VideoDownloadService::shared();
        downloads.startDownload(id, id, media(QStringLiteral("lessons/clip.mp4")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(downloads.isDownloaded(id), kMediaTimeout);
        const QString file = downloads.downloadsDirectory() + QLatin1Char('/') + id +
                             QStringLiteral("/video.mp4");
        // garbled keeps the stored size but fills the file with one byte; cut leaves 2048 bytes,
        // shorter than what was stored.
        const qint64 size = QFileInfo(file).size();
        if (damage == QLatin1String("garbled"))
            writeFile(file, QByteArray(size, 'z'));
        else if (damage == QLatin1String("cut"))
            writeFile(file, QByteArray(2048, 'z'));

        VideoPlayerViewModel model;
        model.setLoadTimeout(loadTimeoutMs);
        model.loadVideo(VideoSourceType::offlineLocalServer(id));
        QVERIFY(mediaPlayer(model));
        const QUrl source = mediaPlayer(model)->source();
        // The source must point at the program's own loopback server: its port, and a path under
        // its base path.
        QCOMPARE(source.port(), int(LocalHTTPServer::shared().port()));
        QVERIFY(source.path().startsWith(LocalHTTPServer::shared().baseUrl().path() + '/'));
        QTRY_VERIFY_WITH_TIMEOUT(model.hasError(), kMediaTimeout);
        QCOMPARE(model.errorMessage(), text);
        // Only the copy found short is offered for download again.
        QCOMPARE(downloads.isDownloaded(id), damage != QLatin1String("cut"));
        // The server's secret is not logged.
        QVERIFY(!m_log->contains(LocalHTTPServer::shared().baseUrl().path().mid(1)));
        // Releases the player before the model goes, while the shared services still hold this
        // lesson's state.
        model.cleanupPlayer();
    }

    // A host that takes the connection and never answers.
    void silentHostShowsError() {
        QTcpServer silent;
        QList<QTcpSocket*> held;
        // Accepted sockets are children of the server and are kept open, so the client sees a live
        // connection that never replies.
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket* socket = silent.nextPendingConnection())
                held.append(socket);
        });
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        VideoPlayerViewModel model;
        // The load timeout is the only thing that can end this wait, since the connection itself
        // never fails.
        model.setLoadTimeout(1500);
        model.loadVideo(VideoSourceType::onlineAVPlayer(
            QUrl(QStringLiteral("http://127.0.0.1:%1/lesson.mp4").arg(silent.serverPort()))));
        // The watchdog's failure is reported with the same stream text as a refused connection.
        QTRY_COMPARE_WITH_TIMEOUT(model.errorMessage(), VideoPlayerViewModel::kStreamFailedText,
                                  kMediaTimeout);
        model.cleanupPlayer();
    }
};

// Creates the application object, then runs every private slot with the init and cleanup hooks
// around each.
QTEST_MAIN(TestVideoPlayerViewModel)
#include "tst_videoplayerviewmodel.moc"
