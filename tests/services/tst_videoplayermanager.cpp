/*
 * Tests exercise the shared VideoPlayerManager: play writes one log line, emits
 * playingVideoChanged once and exposes the lesson through several getters, a second play replaces
 * the first, and stop logs and clears. Every case uses the one shared instance, so cleanup stops
 * it after each case to keep state from leaking into the next.
 */
#include "TestSupport.h"
#include "services/VideoPlayerManager.h"

#include <QSignalSpy>
#include <QTest>

namespace {
VideoItem lesson(const QString& id, const QString& title) {
    return VideoItem(id, title, QStringLiteral("http://127.0.0.1:1/%1.m3u8").arg(id),
                     QStringLiteral("http://127.0.0.1:1/%1.mp4").arg(id), 0, 1, false, std::nullopt,
                     std::nullopt);
}
} // namespace

class TestVideoPlayerManager : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // Capturing the log keeps stop's line out of the test output.
        LogCapture quiet;
        VideoPlayerManager::shared().stop();
    }

    void sharedIsOneInstance() {
        QCOMPARE(&VideoPlayerManager::shared(), &VideoPlayerManager::shared());
        // create with null arguments hands back the same shared instance rather than a new one.
        QCOMPARE(VideoPlayerManager::create(nullptr, nullptr), &VideoPlayerManager::shared());
    }

    void playLogsAndHoldsTheLesson_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::newRow("arabic title")
            << "c1_q0"
            << "الدرس الأول - (720p)"
            << "🎬 [VideoPlayerManager] Playing video: الدرس الأول - (720p) (ID: c1_q0)";
        // With an empty title the log line holds two spaces between "video:" and "(ID".
        QTest::newRow("empty title") << "c2"
                                     << ""
                                     << "🎬 [VideoPlayerManager] Playing video:  (ID: c2)";
    }
    void playLogsAndHoldsTheLesson() {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, line);
        VideoPlayerManager& manager = VideoPlayerManager::shared();
        QSignalSpy changed(&manager, &VideoPlayerManager::playingVideoChanged);
        LogCapture log;

        manager.play(lesson(id, title));

        QCOMPARE(log.lines(), QStringList{line});
        QCOMPARE(changed.count(), 1);
        QVERIFY(manager.playingVideo().has_value());
        QCOMPARE(manager.playingVideo()->id(), id);
        QCOMPARE(manager.playingVideo()->title(), title);
        QVERIFY(manager.isPlaying());
        QCOMPARE(manager.playingTitle(), title);
        QCOMPARE(manager.playingId(), id);
    }

    void playWhilePlayingReplacesWithoutStopping() {
        VideoPlayerManager& manager = VideoPlayerManager::shared();
        LogCapture log;
        manager.play(lesson(QStringLiteral("a"), QStringLiteral("أ")));
        // Only lines from the second play are compared, so a stop line logged on replacing would
        // fail the case.
        log.clear();

        manager.play(lesson(QStringLiteral("b"), QStringLiteral("ب")));

        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("🎬 [VideoPlayerManager] Playing video: ب (ID: b)")});
        QCOMPARE(manager.playingId(), QStringLiteral("b"));
        QCOMPARE(manager.playingVideo()->videoUrl(), QStringLiteral("http://127.0.0.1:1/b.m3u8"));
    }

    void stopLogsAndClears_data() {
        QTest::addColumn<bool>("playingFirst");
        QTest::newRow("while playing") << true;
        QTest::newRow("when idle") << false;
    }
    void stopLogsAndClears() {
        QFETCH(bool, playingFirst);
        VideoPlayerManager& manager = VideoPlayerManager::shared();
        LogCapture log;
        if (playingFirst)
            manager.play(lesson(QStringLiteral("x"), QStringLiteral("س")));
        log.clear();
        // The spy is made after play, so it counts only the emission from stop.
        QSignalSpy changed(&manager, &VideoPlayerManager::playingVideoChanged);

        manager.stop();

        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("🛑 [VideoPlayerManager] Stopping video playback")});
        // When idle, stop still logs, but whether it emits is left unchecked.
        if (playingFirst)
            QCOMPARE(changed.count(), 1);
        QVERIFY(!manager.playingVideo().has_value());
        QVERIFY(!manager.isPlaying());
        QCOMPARE(manager.playingTitle(), QString());
        QCOMPARE(manager.playingId(), QString());
    }
};

QTEST_GUILESS_MAIN(TestVideoPlayerManager)
#include "tst_videoplayermanager.moc"
