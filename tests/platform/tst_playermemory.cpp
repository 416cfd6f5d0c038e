// Lessons played one after another leave no memory behind. The media player's pipeline decodes
// in threads of its own, whose whole-picture buffers come from per-thread arenas of the C
// library; those keep their pages after the threads end unless they are handed back, and the
// program then grew by several MiB with every lesson opened and closed. Builds with
// AddressSanitizer bring an allocator of their own, which this is not about: the test says so
// and skips there; a Release build with the tests runs it.
#include "viewmodels/VideoPlayerViewModel.h"

#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoSink>

#include <memory>

namespace {

constexpr int kMediaTimeout = 30000;

qint64 residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

class TestPlayerMemory : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    QUrl m_lesson;

    // One lesson as the overlay plays it: loaded, its pictures drawn for a second, closed.
    bool playAndClose() {
        auto model = std::make_unique<VideoPlayerViewModel>();
        model->loadVideo(VideoSourceType::onlineAVPlayer(m_lesson));
        auto* player = qobject_cast<QMediaPlayer*>(model->avPlayer());
        if (!player)
            return false;
        QVideoSink sink;
        int frames = 0;
        connect(&sink, &QVideoSink::videoFrameChanged, this, [&frames] { ++frames; });
        player->setVideoSink(&sink);
        const bool played = QTest::qWaitFor(
            [&] { return frames > 0 && player->position() > 1000; }, kMediaTimeout);
        model->cleanupPlayer();
        model.reset();
        // The released player goes with the next turns of the event loop.
        QTest::qWait(300);
        return played;
    }

private slots:
    void initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's allocator stands in for the C library's here");
#endif
        QVERIFY(m_media.isValid());
        // Pictures the size of a real lesson's, so that each one is a large allocation.
        const QString file = m_media.filePath(QStringLiteral("lesson.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=1280x720:rate=24:duration=4", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags",
                      "+faststart", file});
        QVERIFY(ffmpeg.waitForFinished(120000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        m_lesson = QUrl::fromLocalFile(file);
    }

    // After two lessons (the media stack loaded, its caches filled) twelve more leave the
    // resident memory where it was, give or take what a lesson or two of buffers come to.
    void lessonsOneAfterAnotherLeaveNoMemoryBehind() {
        for (int i = 0; i < 2; ++i)
            QVERIFY(playAndClose());
        const qint64 before = residentKib();
        QVERIFY(before > 0);
        for (int i = 0; i < 12; ++i)
            QVERIFY(playAndClose());
        const qint64 growth = residentKib() - before;
        qInfo("resident memory: %lld MiB, then %lld MiB after 12 lessons", before / 1024,
              (before + growth) / 1024);
        QVERIFY2(growth < 24 * 1024,
                 qPrintable(QStringLiteral("resident memory grew by %1 MiB over 12 lessons")
                                .arg(growth / 1024.0, 0, 'f', 1)));
    }
};

QTEST_MAIN(TestPlayerMemory)
#include "tst_playermemory.moc"
