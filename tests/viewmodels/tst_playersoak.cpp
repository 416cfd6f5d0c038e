// Players opened and closed over and over, on the three native routes (a lesson's MP4 and HLS
// stream over http, a download through the loopback server), at once, while they play, while
// the host has stopped sending and after a seek to the end. Every close must take the pipeline
// down whole: an element disposed before it reaches NULL leaves its streaming threads (the
// http source, the HLS demuxer) running against freed objects, which the sanitizer build
// reports; GStreamer says so too, with a critical line, which fails the test here. The release
// itself takes the pipeline to NULL (not the player's destruction, later, which first takes
// its outputs out of a pipeline still running), and the pipeline goes with the player.
#include "NetworkState.h"
#include "PipelineWatch.h"
#include "PlayerMedia.h"
#include "QmlTestSupport.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVideoSink>
#include <glib.h>

#include <memory>
#include <mutex>

namespace {

constexpr int kMediaTimeout = 30000;

// Critical and warning lines of GLib and GStreamer, from any thread.
class GLibLog {
public:
    GLibLog() {
        instance = this;
        m_previous = g_log_set_default_handler(&GLibLog::handle, nullptr);
    }
    ~GLibLog() {
        g_log_set_default_handler(m_previous, nullptr);
        instance = nullptr;
    }
    QStringList lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    static void handle(const gchar* domain, GLogLevelFlags level, const gchar* message,
                       gpointer data) {
        if (instance && (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) {
            std::lock_guard<std::mutex> lock(instance->m_mutex);
            instance->m_lines << QStringLiteral("%1: %2").arg(
                QString::fromUtf8(domain ? domain : ""), QString::fromUtf8(message));
        }
        g_log_default_handler(domain, level, message, data);
    }

    static inline GLibLog* instance = nullptr;
    GLogFunc m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// The overlay's native surface over a model of its own, in a window that outlives it.
const QByteArray kSurface = R"(
import QtQuick
import Quorvel
Window {
    width: 480; height: 270; visible: true
    property alias overlay: loader.active
    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: Item {
            objectName: "overlay"
            readonly property VideoPlayerViewModel model: VideoPlayerViewModel {}
            AVPlayerControllerRepresentable {
                anchors.fill: parent
                player: parent.model.avPlayer
            }
        }
    }
})";

// Overlays one after another in a window that keeps one native surface for all of them, as the
// program's window does.
const QByteArray kKeptSurface = R"(
import QtQuick
import Quorvel
Window {
    id: window
    width: 480; height: 270; visible: true
    property alias overlay: loader.active
    readonly property alias overlayItem: loader.item
    property string link: ""
    PlayerSurfaceKeeper {
        id: keeper
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: VideoPlayerView {
            surfaceKeeper: keeper
            videoId: "kept"
            videoTitle: "kept"
            videoUrl: window.link
        }
    }
})";

QMediaPlayer* mediaPlayer(const VideoPlayerViewModel& model) {
    return qobject_cast<QMediaPlayer*>(model.avPlayer());
}

} // namespace

class TestPlayerSoak : public QObject {
    Q_OBJECT

    TempHome m_home; // first: the downloads folder and the loopback server follow it
    QTemporaryDir m_media;
    std::unique_ptr<StandinServer> m_server;
    std::unique_ptr<GLibLog> m_glib;
    std::unique_ptr<PipelineWatch> m_pipelines;

    const QString kDownload = QStringLiteral("soak_download");

    VideoSourceType source(const QString& route) const {
        if (route == QLatin1String("download"))
            return VideoSourceType::offlineLocalServer(kDownload);
        const QString path = route == QLatin1String("mp4")
                                 ? QStringLiteral("lessons/clip.mp4")
                                 : QStringLiteral("lessons/clip/index.m3u8");
        return VideoSourceType::onlineAVPlayer(
            QUrl(m_server->baseUrl() + QStringLiteral("/media/") + path));
    }

    // One lesson opened as the overlay opens it, its pictures drawn in a window, and closed at
    // `moment` as the overlay closes: the model lets go of its player, then the surface goes.
    void openAndClose(const QString& route, const QString& moment) {
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<QObject> root;
        QString error;
        QQuickWindow* window =
            createModuleWindow(engine, root, kSurface, QUrl(QStringLiteral("soak.qml")), &error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* overlay = window->findChild<QQuickItem*>(QStringLiteral("overlay"));
        QVERIFY(overlay);
        auto* model = qvariant_cast<VideoPlayerViewModel*>(overlay->property("model"));
        QVERIFY(model);
        auto* output = overlay->findChild<QObject*>(QStringLiteral("videoOutput"));
        QVERIFY(output);
        auto* sink = qvariant_cast<QVideoSink*>(output->property("videoSink"));
        QVERIFY(sink);
        int frames = 0;
        connect(sink, &QVideoSink::videoFrameChanged, this, [&frames] { ++frames; });

        model->loadVideo(source(route));
        QPointer<QMediaPlayer> player = mediaPlayer(*model);
        QVERIFY(player);
        if (moment == QLatin1String("playing")) {
            QVERIFY(QTest::qWaitFor([&] { return frames > 0 && player->position() > 500; },
                                    kMediaTimeout));
        } else if (moment == QLatin1String("stalled")) {
            // The host stops sending partway: the player waits for bytes that do not come.
            QVERIFY(QTest::qWaitFor([&] { return frames > 0; }, kMediaTimeout));
            qint64 last = -1;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const qint64 now = player->position();
                    const bool still = now == last && now > 0;
                    last = now;
                    return still;
                },
                kMediaTimeout));
            QVERIFY(player->position() < 4000);
        } else if (moment == QLatin1String("replaced")) {
            // Another lesson in the same overlay: the surface shows the new player, and the
            // one it showed goes.
            QVERIFY(QTest::qWaitFor([&] { return frames > 0; }, kMediaTimeout));
            model->loadVideo(source(route));
            QVERIFY(QTest::qWaitFor([&] { return player.isNull(); }, kMediaTimeout));
            player = mediaPlayer(*model);
            QVERIFY(player);
            const int before = frames;
            QVERIFY(QTest::qWaitFor([&] { return frames > before; }, kMediaTimeout));
        } else if (moment == QLatin1String("after seek to the end")) {
            QVERIFY(QTest::qWaitFor([&] { return model->duration() > 0 && frames > 0; },
                                    kMediaTimeout));
            model->seekForward(10);
            QTest::qWait(300);
        }
        // As the overlay closes: the model lets go of its player, then the overlay goes.
        model->cleanupPlayer();
        verifyPipelinesDown();
        if (QTest::currentTestFailed())
            return;
        window->setProperty("overlay", false);
        // Released players go with the next turns of the event loop, and their pipelines too.
        QVERIFY(QTest::qWaitFor([&] { return player.isNull(); }, kMediaTimeout));
        QVERIFY(QTest::qWaitFor([&] { return m_pipelines->alive() == 0; }, kMediaTimeout));
    }

    // Every pipeline still alive, the released player's among them, is at rest in NULL.
    // It is called while the released player still exists (it goes with a later turn of the
    // event loop), so its pipeline is among them.
    void verifyPipelinesDown() {
        QVERIFY2(m_pipelines->alive() > 0, "the player's pipeline was not found");
        const QStringList up = m_pipelines->notDown();
        QVERIFY2(up.isEmpty(), qPrintable(QStringLiteral("released, but %1 elements still up: %2")
                                              .arg(up.size())
                                              .arg(up.mid(0, 3).join(QStringLiteral(", ")))));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_media.isValid());
        QVERIFY2(PlayerMedia::make(m_media.filePath(QStringLiteral("lessons"))),
                 "ffmpeg could not make the fixtures");
        const QString download = QDir(AppPaths::downloadsDir()).filePath(kDownload);
        QVERIFY(QDir().mkpath(download));
        QVERIFY(QFile::copy(m_media.filePath(QStringLiteral("lessons/clip.mp4")),
                            download + QStringLiteral("/video.mp4")));
        m_server = std::make_unique<StandinServer>();
        m_server->setMediaDir(m_media.path());
        QVERIFY(m_server->listen());
        m_glib = std::make_unique<GLibLog>();
        m_pipelines = std::make_unique<PipelineWatch>();
    }
    void cleanupTestCase() {
        m_pipelines.reset();
        m_glib.reset();
    }
    void init() { m_glib->clear(); }
    void cleanup() { m_server->clearMediaFaults(); }

    void openAndCloseRepeatedly_data() {
        QTest::addColumn<QString>("route");
        // at once, playing, replaced, stalled, after seek to the end
        QTest::addColumn<QString>("moment");
        QTest::addColumn<int>("times");
        for (const char* route : {"mp4", "hls", "download"}) {
            QTest::addRow("%s, at once", route) << route << "at once" << 6;
            QTest::addRow("%s, playing", route) << route << "playing" << 3;
            QTest::addRow("%s, replaced", route) << route << "replaced" << 2;
            QTest::addRow("%s, after seek to the end", route)
                << route << "after seek to the end" << 2;
        }
        for (const char* route : {"mp4", "hls"})
            QTest::addRow("%s, stalled", route) << route << "stalled" << 2;
    }
    void openAndCloseRepeatedly() {
        QFETCH(QString, route);
        QFETCH(QString, moment);
        QFETCH(int, times);
        if (moment == QLatin1String("stalled")) {
            StandinMediaFault fault;
            fault.stallAfterBytes = 60 * 1024;
            // The MP4's bytes stop partway through; the stream's third segment stops short.
            m_server->setMediaFault(route == QLatin1String("mp4") ? QStringLiteral("clip.mp4")
                                                                  : QStringLiteral("segment-002"),
                                    fault);
        }
        for (int i = 0; i < times; ++i) {
            openAndClose(route, moment);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(m_glib->lines().isEmpty(), qPrintable(m_glib->lines().join(QLatin1Char('\n'))));
    }

    // Lessons one after another on a kept surface: each plays on the same video output, the
    // player released before goes as the next one takes the surface, and the window going with
    // a released player still on the surface (the program's exit) takes it down whole. The
    // second overlay goes without its close button, as when the shell around it goes (the
    // student's sign-in lost while a lesson plays): the surface leaves the window with it.
    void keptSurfaceServesLessonAfterLesson() {
        holdNetworkState(true);
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<QObject> root;
        QString error;
        QQuickWindow* window = createModuleWindow(engine, root, kKeptSurface,
                                                  QUrl(QStringLiteral("kept.qml")), &error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QPointer<QObject> output;
        QPointer<QMediaPlayer> previous;
        const struct {
            const char* route;
            bool closed;
        } lessons[] = {{"mp4", true}, {"hls", false}, {"mp4", true}};
        for (const auto& [route, closed] : lessons) {
            window->setProperty("link", source(QLatin1String(route)).url().toString());
            window->setProperty("overlay", true);
            auto* overlay = qvariant_cast<QQuickItem*>(window->property("overlayItem"));
            QVERIFY(overlay);
            auto* model = qvariant_cast<VideoPlayerViewModel*>(overlay->property("viewModel"));
            QVERIFY(model);
            QPointer<QMediaPlayer> player = mediaPlayer(*model);
            QVERIFY(player);
            const QList<QObject*> outputs =
                window->findChildren<QObject*>(QStringLiteral("videoOutput"));
            QCOMPARE(outputs.size(), 1);
            if (output)
                QCOMPARE(outputs.first(), output.data());
            output = outputs.first();
            auto* sink = qvariant_cast<QVideoSink*>(output->property("videoSink"));
            QVERIFY(sink);
            QCOMPARE(player->videoSink(), sink);
            QVERIFY(QTest::qWaitFor([&] { return previous.isNull(); }, kMediaTimeout));
            int frames = 0;
            const QMetaObject::Connection counting = connect(
                sink, &QVideoSink::videoFrameChanged, this, [&frames] { ++frames; });
            const bool shown = QTest::qWaitFor([&] { return frames > 0; }, kMediaTimeout);
            disconnect(counting);
            QVERIFY2(shown, route);
            if (closed)
                QVERIFY(QMetaObject::invokeMethod(overlay, "closePlayer"));
            window->setProperty("overlay", false);
            // Closed or not, the overlay's end released the player; its picture sink stays in
            // the stopped pipeline while the kept surface shows it.
            verifyPipelinesDown();
            if (QTest::currentTestFailed())
                return;
            previous = player;
        }
        root.reset();
        QVERIFY(QTest::qWaitFor([&] { return previous.isNull(); }, kMediaTimeout));
        QVERIFY(QTest::qWaitFor([&] { return m_pipelines->alive() == 0; }, kMediaTimeout));
        QVERIFY2(m_glib->lines().isEmpty(), qPrintable(m_glib->lines().join(QLatin1Char('\n'))));
    }

    // In its last moments an HLS stream's time runs on past the length its playlist gives. A seek
    // or a change of speed there used to reach GStreamer as a seek starting past its stop, which
    // it refuses (and the HLS demuxer may stall on); the stream now plays to its end, and a speed
    // chosen there holds once the lesson plays again from the start.
    void hlsEndTakesSeeksAndSpeed_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("seek past the length") << "seek";
        QTest::newRow("speed past the length") << "speed";
    }
    void hlsEndTakesSeeksAndSpeed() {
        QFETCH(QString, action);
        VideoPlayerViewModel model;
        QVideoSink sink;
        model.loadVideo(source(QStringLiteral("hls")));
        QMediaPlayer* player = mediaPlayer(model);
        QVERIFY(player);
        player->setVideoSink(&sink);
        if (action == QLatin1String("seek")) {
            QVERIFY(QTest::qWaitFor([&] { return player->position() > 3000; }, kMediaTimeout));
            model.seek((player->duration() + 1) / 1000.0);
        } else {
            QVERIFY(QTest::qWaitFor(
                [&] { return player->duration() > 0 && player->position() > player->duration(); },
                kMediaTimeout));
            model.setPlaybackSpeed(1.5f);
        }
        QVERIFY(QTest::qWaitFor([&] { return player->mediaStatus() == QMediaPlayer::EndOfMedia; },
                                kMediaTimeout));
        QVERIFY2(m_glib->lines().isEmpty(), qPrintable(m_glib->lines().join(QLatin1Char('\n'))));
        if (action == QLatin1String("speed")) {
            model.seek(0);
            model.play();
            QTRY_COMPARE_WITH_TIMEOUT(player->playbackRate(), 1.5, kMediaTimeout);
            QVERIFY(QTest::qWaitFor([&] { return player->position() > 500; }, kMediaTimeout));
            QVERIFY(m_glib->lines().isEmpty());
        }
    }
};

QTEST_MAIN(TestPlayerSoak)
#include "tst_playersoak.moc"
