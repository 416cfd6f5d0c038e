// Lessons played one after another leave no memory behind. The media player's pipeline decodes
// in threads of its own, whose whole-picture buffers come from per-thread arenas of the C
// library; those keep their pages after the threads end unless they are handed back, and the
// program then grew by several MiB with every lesson opened and closed. A closed player that
// stayed alive, or a pipeline that kept its buffers, grows the program the same way.
// Builds with AddressSanitizer bring an allocator of their own, whose resident pages say little:
// there the guard counts the bytes still allocated instead, which is what a player or pipeline
// left behind holds; elsewhere it reads the resident memory.
#include "platform/PageTrim.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoSink>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int kMediaTimeout = 30000;

#if defined(__SANITIZE_ADDRESS__)
// Twelve lessons leave about 100 KiB more allocated (log lines, caches); each closed player
// left alive holds about 85 KiB, each pipeline that kept its buffers far more.
const char* const kMeasure = "allocated memory";
constexpr qint64 kBoundKib = 512;
qint64 measuredKib() {
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
}
#else
// What a lesson or two of buffers come to.
const char* const kMeasure = "resident memory";
constexpr qint64 kBoundKib = 24 * 1024;
qint64 measuredKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
#endif

} // namespace

class TestPlayerMemory : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    QUrl m_lesson;

    // One lesson as the overlay plays it: loaded, its pictures drawn for a second, closed.
    bool playAndClose() {
        auto model = std::make_unique<VideoPlayerViewModel>();
        model->loadVideo(VideoSourceType::onlineAVPlayer(m_lesson));
        QPointer<QMediaPlayer> player = qobject_cast<QMediaPlayer*>(model->avPlayer());
        if (!player)
            return false;
        bool played = false;
        {
            QVideoSink sink;
            int frames = 0;
            connect(&sink, &QVideoSink::videoFrameChanged, this, [&frames] { ++frames; });
            player->setVideoSink(&sink);
            played = QTest::qWaitFor([&] { return frames > 0 && player->position() > 1000; },
                                     kMediaTimeout);
            model->cleanupPlayer();
            model.reset();
        }
        // The released player goes with the next turns of the event loop.
        const bool gone = QTest::qWaitFor([&] { return player.isNull(); }, kMediaTimeout);
        QTest::qWait(300);
        return played && gone;
    }
    // The free pages of the closed lessons are kept for the next one for a while, then handed
    // back: the resident memory left after that is what the lessons left behind. (Allocated
    // bytes do not wait for it.)
    qint64 measuredKibOnceIdle() {
#if !defined(__SANITIZE_ADDRESS__)
        QTest::qWait(PageTrim::kIdleDelayMs + 500);
#endif
        return measuredKib();
    }

private slots:
    void initTestCase() {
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
    // memory where it was.
    void lessonsOneAfterAnotherLeaveNoMemoryBehind() {
        for (int i = 0; i < 2; ++i)
            QVERIFY(playAndClose());
        const qint64 before = measuredKibOnceIdle();
        QVERIFY(before > 0);
        for (int i = 0; i < 12; ++i)
            QVERIFY(playAndClose());
        const qint64 growth = measuredKibOnceIdle() - before;
        qInfo("%s: %lld KiB, then %lld KiB after 12 lessons", kMeasure, before, before + growth);
        QVERIFY2(growth < kBoundKib,
                 qPrintable(QStringLiteral("%1 grew by %2 KiB over 12 lessons")
                                .arg(QLatin1String(kMeasure))
                                .arg(growth)));
    }
};

QTEST_MAIN(TestPlayerMemory)
#include "tst_playermemory.moc"
