#include "PlayerMedia.h"
#include "TestSupport.h"
#include "platform/AudioTempo.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>
#include <gst/gst.h>

// A machine without scaletempo: the element is taken out of this process's registry before
// anything else runs.
namespace {
// The model's native player, as the media library makes it.
QMediaPlayer* mediaPlayer(const VideoPlayerViewModel& model) {
    return qobject_cast<QMediaPlayer*>(model.avPlayer());
}
} // namespace

class TestAudioTempoFallback : public QObject {
    Q_OBJECT

    TempHome m_home;
    QTemporaryDir m_media;

private slots:
    void initTestCase() {
        gst_init(nullptr, nullptr);
        GstRegistry* registry = gst_registry_get();
        GstPluginFeature* tempo = gst_registry_lookup_feature(registry, "scaletempo");
        QVERIFY(tempo);
        gst_registry_remove_feature(registry, tempo);
        gst_object_unref(tempo);
        GstElementFactory* gone = gst_element_factory_find("scaletempo");
        QVERIFY(!gone);
        QVERIFY(m_media.isValid());
        QVERIFY2(PlayerMedia::make(m_media.path()), "ffmpeg could not make the fixtures");
    }

    // Lessons still play at 2x through the usual sink; the missing element is logged once.
    void playsTheUsualWay() {
        LogCapture log;
        for (int round = 0; round < 2; ++round) {
            VideoPlayerViewModel model;
            model.setPlaybackSpeed(2.0f);
            model.loadVideo(VideoSourceType::onlineAVPlayer(
                QUrl::fromLocalFile(m_media.filePath(QStringLiteral("clip.mp4")))));
            QVERIFY(mediaPlayer(model));
            QTRY_VERIFY_WITH_TIMEOUT(mediaPlayer(model)->position() > 1000, 30000);
            QCOMPARE(mediaPlayer(model)->playbackRate(), 2.0);
            QVERIFY(!model.hasError());
            QCOMPARE(AudioTempo::liveSinks(), 0);
        }
        QVERIFY(!AudioTempo::install());
        QVERIFY(!AudioTempo::makeSink());
        GstElementFactory* ours = gst_element_factory_find("tempoaudiosink");
        QVERIFY(!ours);
        QCOMPARE(log.count(QStringLiteral(
                     "⚠️ [AudioTempo] GStreamer element 'scaletempo' is missing: playback speed "
                     "will change the voice's pitch")),
                 1);
    }
};

QTEST_MAIN(TestAudioTempoFallback)
#include "tst_audiotempofallback.moc"
